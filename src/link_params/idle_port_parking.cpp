#include "ground/context.h"
#include "hw_access/register_program.h"
#include "link_params/link_params.h"

namespace linkinit {
namespace {

// Idle-port parking, block 0 of a hub port without link. Register 0xB3C
// takes two values in turn.
constexpr RegWrite kIdlePortParking[] = {
    {HUB_PARK_C_REG, 0x0FFF0000},          {HUB_PARK_B_REG, 0x00000444},
    {HUB_PORT_STAGE_C_REG, 0x00000003},    {HUB_PARK_A_REG, 0x07FFFFFF},
    {HUB_PARK_E_REG, 0x07C00000},          {HUB_PARK_F_REG, 0x01000001},
    {HUB_PORT_CONSTANT_A_REG, 0x0555438C}, {HUB_PORT_CONSTANT_B_REG, 0xA4000660},
    {HUB_PARK_D_REG, 0x02400000},          {HUB_PARK_D_REG, 0x02D10000},
    {HUB_PORT_CONSTANT_C_REG, 0x00000008},
};

}  // namespace

// A port without link is left in one defined configuration; nothing is read.
void ParkHubPort(const PortRecord& port) {
  RunProgram(ContextOf(port), PortBlock(port, 0).base, kIdlePortParking);
}

void ParkIdleHubPorts(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (HostOf(ctx).park_idle_hub_ports == 0 || hub.present == 0) return;
  for (const PortRecord& port : hub.ports) {
    if (port.index >= hub.port_count) break;
    if (port.active == 0) ParkHubPort(port);
  }
}

}  // namespace linkinit
