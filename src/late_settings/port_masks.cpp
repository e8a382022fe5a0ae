#include "ground/context.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"
#include "late_settings/late_settings.h"
#include "topology/topology.h"

namespace linkinit {
// The port is one of the hub's: the hub's revision decides.
void SetHubPortFE4Bit22(const NodeRecord& hub, const PortRecord& port) {
  if (hub.revision != 18 && hub.revision != 19) return;
  PortOr32(port, InBlock(0, HUB_PORT_MODE_REG), 0x400000);
}

// Whatever the caller chose, bit 0 and a few revision-dependent bits end clear.
void ClearMaskABits(const NodeRecord& hub, u32& value) {
  value = Bit<0>::Clear(value);
  if (hub.revision <= 18)
    value &= 0xFFFFF75B;
  else
    value &= 0xFFFFFFF3;
}

void ClearHubReg80Bits9_8(const LinkContext& ctx, const NodeRecord& hub) {
  And32(ctx, OnBus(hub.bus, HUB_SHARED_PORT_MASK), 0xFFFFFCFF);
}

// The second mask register of a port lies 0x30 above its first.
// Each hub port's second mask lies the same distance past its first.
static_assert(HUB_PORT1_SECOND_MASK - HUB_PORT1_MASK == HUB_PORT0_SECOND_MASK - HUB_PORT0_MASK);

void ConfigureHubPortMasks(const LinkContext& ctx, const NodeRecord& hub) {
  const bool set = HostOf(ctx).hub_port_mask_set != 0;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    SetHubPortFE4Bit22(hub, port);
    const RegAddr first = OnBus(hub.bus, HubPortMask(port.index));
    Modify32(ctx, first, [&](u32 x) {
      x = set ? Bits<12, 0>::Set(x) : Bits<12, 0>::Clear(x);
      ClearMaskABits(hub, x);
      return x;
    });
    AndOr32(ctx, first + (HUB_PORT0_SECOND_MASK - HUB_PORT0_MASK), set ? 0xFFFFFFFF : 0xFFF100E0,
            set ? 0xEFF1F : 0);
    ClearHubReg80Bits9_8(ctx, hub);
  });
}

}  // namespace linkinit
