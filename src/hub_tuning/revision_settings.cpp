#include "ground/context.h"
#include "hub_tuning/hub_tuning.h"
#include "hw_access/bits.h"
#include "hw_access/register_program.h"

namespace linkinit {
namespace {

// Whole values written at the hub's bus on a revision-16 hub, in this order.
// Function 13.0 is hub port 0's block 0 in the default layout; it is named
// here by its place, whatever the layout says.
constexpr RegWrite kRev16HubWrites[] = {
    {HUB_CLEARED_A, 0x0},
    {RegAt(0, 13, 0, HUB_REV16_CLEARED_REG), 0x0},
    {HUB_CLEARED_B, 0x0},
    {HUB_REV16_SETTING_10, 0x3},
    {HUB_REV16_SETTING_1, 0x8000},
    {HUB_REV16_SETTING_2, 0x8000},
    {HUB_REV16_SETTING_8, 0x800000},
    {HUB_REV16_SETTING_9, 0x800000},
    {HUB_REV16_SETTING_5, 0x2F},
    {HUB_REV16_SETTING_4, 0x2F},
    {HUB_REV16_SETTING_3, 0x3233},
    {HUB_REV16_SETTING_6, 0x7F},
    {HUB_REV16_SETTING_7, 0x77},
};

// The port constants, block 0 of every active hub port.
constexpr RegWrite kHubPortConstants[] = {
    {HUB_PORT_CONSTANT_B_REG, 0xA4000660},
    {HUB_PORT_CONSTANT_C_REG, 0x8},
    {HUB_PORT_CONSTANT_A_REG, 0x0555438C},
};

}  // namespace

// Only a change of bit 23 counts: it needs a reset, though not one that
// stops the call. A hub without ports has none to visit and changes nothing.
u8 SetHubPortMode(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision < HUB_REV_19) return 0;
  // Bit 23 is cleared when the caller selects the mode, set otherwise; the
  // selection also sets bit 18 of the companion register.
  const u32 mode_bit = HostOf(ctx).hub_mode_select != 0 ? 0 : Bit<23>::kMask;
  u8 changed = 0;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    changed |=
        PortUpdateIfChanged32(port, InBlock(0, HUB_PORT_MODE_REG), ~Bit<23>::kMask, mode_bit);
    if (mode_bit == 0) PortOr32(port, InBlock(0, HUB_PORT_MODE_AUX_REG), Bit<18>::kMask);
  });
  return changed;
}

void ApplyHubRev19PortSetting(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision != HUB_REV_19) return;
  PortOr32OnActivePorts(hub, InBlock(0, HUB_PORT_SETTING_REG), 0x280000);
}

void ApplyHubLateSetting(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || hub.revision < HUB_REV_19) return;
  PortOr32OnActivePorts(hub, InBlock(0, HUB_PORT_SETTING_REG), 0x4000);
}

void ApplyHubPortConstants(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    RunProgram(ctx, PortBlock(port, 0).base, kHubPortConstants);
  });
}

void ApplyHubRev16Settings(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0 || HostOf(ctx).hub_settings.rev16_settings == 0 ||
      hub.revision != HUB_REV_16) {
    return;
  }
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const WindowAddr block = PortBlockInWindow(port, 0);
    Write32At(block + HUB_REV16_PORT_B_REG, 0x0C);
    // A hub port's index is 0 or 1.
    Write32At(block + HUB_REV16_PORT_A_REG, port.index == 0 ? 0x18 : 0x1C0000);
    Write32At(block + HUB_REV16_PORT_D_REG, 0);
  });
  RunProgram(ctx, OnBus(hub.bus, 0), kRev16HubWrites);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    // Bit 8 is set on port 1 only: it carries the port's index.
    PortAndOr32(port, InBlock(0, HUB_REV16_PORT_C_REG), ~Bits<13, 8>::kMask,
                Bits<15, 14>::kMask | Bit<8>::Replace(0, port.index));
    const WindowAddr block = PortBlockInWindow(port, 1);
    Write8At(block + HUB_BLOCK_MODE_REG, 0x0C);
    Write16At(block + HUB_BLOCK_WORD_A_REG, 0x0080);
    Write8At(block + HUB_BLOCK_PROFILE_REG, 0x0F);
    Write16At(block + HUB_BLOCK_WORD_B_REG, 0x802F);
    Write8At(block + HUB_BLOCK_BYTE_REG, 0x20);
    Write8At(block + HUB_BLOCK_MODE_REG, 0x04);
  });
}

}  // namespace linkinit
