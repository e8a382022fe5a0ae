#include "flow/context.h"
#include "hub_tuning/hub_tuning.h"
#include "hw_access/bits.h"

namespace linkinit {
namespace {

constexpr u32 kPortModeReg = 0xFE4;     // bit 23
constexpr u32 kPortModeAuxReg = 0xF9C;  // bit 18
constexpr u32 kPortSettingReg = 0xF8C;  // bits 21 and 19 on revision 19, bit 14 from 19 on
constexpr u32 kRev16PortReg = 0xD58;    // bits 15:8

// Whole values written at the hub's bus on a revision-16 hub, in this order.
struct FixedWrite {
  u8 device;
  u8 function;
  u16 reg;
  u32 value;
};

constexpr FixedWrite kRev16HubWrites[] = {
    {13, 3, 0x280, 0x0},      {13, 0, 0x280, 0x0},      {14, 0, 0x280, 0x0},
    {13, 7, 0x1D4, 0x3},      {13, 7, 0x110, 0x8000},   {13, 7, 0x118, 0x8000},
    {13, 7, 0x194, 0x800000}, {13, 7, 0x19C, 0x800000}, {13, 7, 0x134, 0x2F},
    {13, 7, 0x130, 0x2F},     {13, 7, 0x128, 0x3233},   {13, 7, 0x140, 0x7F},
    {13, 7, 0x144, 0x77},
};

}  // namespace

// Only a change of bit 23 counts: it needs a reset, though not one that
// stops the call.
u8 SetHubPortMode(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision < HUB_REV_19 || hub.port_count == 0) return 0;
  const u8 select = HostOf(ctx).hub_mode_select;
  u8 changed = 0;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const PciFunction block0 = PortBlock(port, 0);
    const u32 mode = PciRead32(ctx, block0, kPortModeReg);
    if (select != 0) {
      if (Bit<23>::IsSet(mode)) {
        PciWrite32(ctx, block0, kPortModeReg, Bit<23>::Clear(mode));
        changed = 1;
      }
      Or32(ctx, block0, kPortModeAuxReg, Bit<18>::kMask);
    } else if (!Bit<23>::IsSet(mode)) {
      PciWrite32(ctx, block0, kPortModeReg, Bit<23>::Set(mode));
      changed = 1;
    }
  });
  return changed;
}

void ApplyHubRev19PortSetting(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision != HUB_REV_19) return;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    Or32(ctx, PortBlock(port, 0), kPortSettingReg, 0x280000);
  });
}

void ApplyHubLateSetting(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision < HUB_REV_19) return;
  ForEachActivePort(
      hub, [&](const PortRecord& port) { Or32(ctx, PortBlock(port, 0), kPortSettingReg, 0x4000); });
}

void ApplyHubPortConstants(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const PciFunction block0 = PortBlock(port, 0);
    PciWrite32(ctx, block0, 0xB34, 0xA4000660);
    PciWrite32(ctx, block0, 0xB40, 0x8);
    PciWrite32(ctx, block0, 0xB30, 0x0555438C);
  });
}

void ApplyHubRev16Settings(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || HostOf(ctx).hub_settings.rev16_settings == 0 ||
      hub.revision != HUB_REV_16) {
    return;
  }
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const PciFunction block0 = PortBlock(port, 0);
    PciWrite32(ctx, block0, 0xBE4, 0x0C);
    if (port.index == 0) PciWrite32(ctx, block0, 0xBE0, 0x18);
    if (port.index == 1) PciWrite32(ctx, block0, 0xBE0, 0x1C0000);
    PciWrite32(ctx, block0, 0xF00, 0);
  });
  for (const FixedWrite& w : kRev16HubWrites) {
    PciWrite32(ctx, hub.bus, w.device, w.function, w.reg, w.value);
  }
  ForEachActivePort(hub, [&](const PortRecord& port) {
    Modify32(ctx, PortBlock(port, 0), kRev16PortReg, [&](u32 v) {
      v = Bits<15, 14>::Set(Bits<13, 8>::Clear(v));
      return port.index == 1 ? Bit<8>::Set(v) : v;
    });
    const PciFunction block1 = PortBlock(port, 1);
    PciWrite8(ctx, block1, 0x84, 0x0C);
    PciWrite16(ctx, block1, 0x82, 0x0080);
    PciWrite8(ctx, block1, 0x81, 0x0F);
    PciWrite16(ctx, block1, 0x8E, 0x802F);
    PciWrite8(ctx, block1, 0x85, 0x20);
    PciWrite8(ctx, block1, 0x84, 0x04);
  });
}

}  // namespace linkinit
