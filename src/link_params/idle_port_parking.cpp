#include "flow/context.h"
#include "link_params/link_params.h"

namespace linkinit {

// A port without link is left in one defined configuration; nothing is read.
void ParkHubPort(const PortRecord& port) {
  const LinkContext& ctx = ContextOf(port);
  const PciFunction block0 = PortBlock(port, 0);
  PciWrite32(ctx, block0, 0xB0C, 0x0FFF0000);
  PciWrite32(ctx, block0, 0xB08, 0x00000444);
  PciWrite32(ctx, block0, 0x900, 0x00000003);
  PciWrite32(ctx, block0, 0xB00, 0x07FFFFFF);
  PciWrite32(ctx, block0, 0xB8C, 0x07C00000);
  PciWrite32(ctx, block0, 0x998, 0x01000001);
  PciWrite32(ctx, block0, 0xB30, 0x0555438C);
  PciWrite32(ctx, block0, 0xB34, 0xA4000660);
  PciWrite32(ctx, block0, 0xB3C, 0x02400000);
  PciWrite32(ctx, block0, 0xB3C, 0x02D10000);
  PciWrite32(ctx, block0, 0xB40, 0x00000008);
}

void ParkIdleHubPorts(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (HostOf(ctx).park_idle_hub_ports == 0 || hub.present == 0) return;
  for (u8 i = 0; i < hub.port_count && i < PORTS_PER_NODE; ++i) {
    if (hub.ports[i].active == 0) ParkHubPort(hub.ports[i]);
  }
}

}  // namespace linkinit
