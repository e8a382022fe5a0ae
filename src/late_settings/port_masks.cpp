#include "flow/context.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"
#include "late_settings/late_settings.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

// Device 20, function 2: a port's first mask register lies 4 above its
// control register (0x204 or 0x284), the second 0x30 above the first.
PciFunction HubPortControl(const NodeRecord& hub) {
  return PciFunction{hub.bus, HUB_CONTROL_DEVICE, 2};
}
u32 FirstMaskReg(u8 index) {
  return HubPortControlReg(index) + 0x04;
}
u32 SecondMaskReg(u8 index) {
  return FirstMaskReg(index) + 0x30;
}

}  // namespace

void SetHubPortFE4Bit22(const PortRecord& port) {
  const u8 revision = OwnerOf(port).revision;
  if (revision != 18 && revision != 19) return;
  Or32(ContextOf(port), PortBlock(port, 0), 0xFE4, 0x400000);
}

// Whatever the caller chose, bit 0 and a few revision-dependent bits end clear.
void ClearMaskABits(const NodeRecord& hub, u32& value) {
  value = Bit<0>::Clear(value);
  if (hub.revision <= 18) value &= 0xFFFFF75B;
  if (hub.revision >= 19) value &= 0xFFFFFFF3;
}

void ClearHubReg80Bits9_8(const NodeRecord& hub) {
  And32(ContextOf(hub), HubPortControl(hub), 0x80, 0xFFFFFCFF);
}

void ConfigureHubPortMasks(const LinkContext& ctx, const NodeRecord& hub) {
  const bool set = HostOf(ctx).hub_port_mask_set != 0;
  const PciFunction control = HubPortControl(hub);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    SetHubPortFE4Bit22(port);
    Modify32(ctx, control, FirstMaskReg(port.index), [&](u32 x) {
      x = set ? Bits<12, 0>::Set(x) : Bits<12, 0>::Clear(x);
      ClearMaskABits(hub, x);
      return x;
    });
    if (set) {
      Or32(ctx, control, SecondMaskReg(port.index), 0xEFF1F);
    } else {
      And32(ctx, control, SecondMaskReg(port.index), 0xFFF100E0);
    }
    ClearHubReg80Bits9_8(hub);
  });
}

}  // namespace linkinit
