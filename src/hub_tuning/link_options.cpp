#include "ground/context.h"
#include "hub_tuning/hub_tuning.h"
#include "hw_access/bits.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

// Capability bits as ReadLinkCapabilities returns them (register bits 14:12).
using CanOption0 = Bit<0>;
using CanOption2 = Bit<2>;

// Out of line: each end of every link asks for it.
[[gnu::noinline]] u32 OptionReg(const PortRecord& port) {
  return InBlock(1, IsProcessorPort(port) != 0 ? PROCESSOR_OPTION_REG : HUB_OPTION_REG);
}

u32 Option0FieldReg(const PortRecord& port) {
  return IsProcessorPort(port) != 0 ? PROCESSOR_OPTION0_FIELD_REG : HUB_OPTION0_FIELD_REG;
}

// The processor end also gets bit 21; the far end only bit 20.
__attribute__((noinline)) u8 NegotiateOption2(const PortRecord& port, const PortRecord& peer) {
  if (SettingsOf(port).option2_enable == 0) {
    const u8 near_end = DisableLinkOption2(port);
    const u8 far_end = DisableLinkOption2(peer);
    return near_end | far_end;
  }
  if (SettingsOf(peer).option2_enable == 0) return 0;
  // The peer's capabilities are read only when the processor end has the option.
  if (!CanOption2::IsSet(ReadLinkCapabilities(port)) ||
      !CanOption2::IsSet(ReadLinkCapabilities(peer)))
    return 0;
  u8 changed = 0;
  const WindowAddr option_reg = PortRegInWindow(port, InBlock(1, PROCESSOR_OPTION_REG));
  const u32 near_end = Read32At(option_reg);
  if (!Bit<20>::IsSet(near_end)) {
    Write32At(option_reg, near_end | 0x300000);
    changed = 1;
  }
  changed |= PortUpdateIfChanged32(peer, OptionReg(peer), 0xFFFFFFFF, 0x100000);
  return changed;
}

__attribute__((noinline)) u8 NegotiateOption0(const PortRecord& port, const PortRecord& peer) {
  const PortSettings& near_settings = SettingsOf(port);
  if (near_settings.option0_enable == 0) {
    const u8 near_end = DisableLinkOption0(port);
    const u8 far_end = DisableLinkOption0(peer);
    return near_end | far_end;
  }
  const PortSettings& far_settings = SettingsOf(peer);
  if (far_settings.option0_enable == 0) return 0;
  if (!CanOption0::IsSet(ReadLinkCapabilities(port)) ||
      !CanOption0::IsSet(ReadLinkCapabilities(peer)))
    return 0;
  const u8 near_end = EnableLinkOption0(port, near_settings);
  const u8 far_end = EnableLinkOption0(peer, far_settings);
  return near_end | far_end;
}

// The wanted values are compared as whole bytes, so a value that does not
// fit its 3-bit field is written, masked, on every boot. The write sets
// bit 1; it does not ask for a reset.
__attribute__((noinline)) void TuneHubD54(const PortRecord& port) {
  const WindowAddr levels = PortRegInWindow(port, InBlock(0, HUB_D54_REG));
  const PortSettings& settings = SettingsOf(port);
  u8 a = 7;
  u8 b = 7;
  if (settings.d54_override != 0) {
    a = settings.d54_value_a;
    b = settings.d54_value_b;
  }
  const u32 fields = Bits<8, 6>::Replace(0, a) | Bits<5, 3>::Replace(0, b);
  const u32 value = Read32At(levels);
  // Held as wanted: both values fit their fields, the fields hold them and
  // bit 1 is clear.
  if ((a | b) <= 7 && (value & (Bits<8, 3>::kMask | Bit<1>::kMask)) == fields) return;
  Write32At(levels, fields | Bit<1>::kMask);
}

// The hub port block profiles by the caller's block mode (1, 2, any
// other): bits 3:0 of 0x81, the word at 0x82 and bits 4:0 of 0x84; packed,
// as the table is read a member at a time.
struct __attribute__((packed)) HubBlockProfile {
  u8 profile_low;
  u16 word_a;
  u8 mode_bits;
};
constexpr HubBlockProfile kHubBlockProfiles[] = {
    {0x2, 0x0200, 0},  // mode 0 and any other mode
    {0xF, 0x0080, 4},  // mode 1, which also writes 0x1000 to 0x8E
    {0xF, 0xA000, 3},  // mode 2
};
// The values are ORed in after their fields are cleared.
constexpr bool ProfilesFitTheirFields() {
  for (const HubBlockProfile& profile : kHubBlockProfiles) {
    if (profile.profile_low > Bits<3, 0>::kMax || profile.mode_bits > Bits<4, 0>::kMax)
      return false;
  }
  return true;
}
static_assert(ProfilesFitTheirFields());

}  // namespace

// An option goes on only where both ends want it and both advertise it,
// and off at both ends where the processor end does not want it. Returns 1
// when an option or option-0 field register was written.
u8 NegotiateLinkOptions(LinkContext& ctx) {
  u8 changed = 0;
  SetStatusByte1(ctx, OPTIONS_OPTION2_PASS);
  ApplyHubRev19PortSetting(ctx);
  NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0) {
    ForEachActivePort(processor, [&](const PortRecord& port) {
      if (const PortRecord* peer = PeerOf(port)) changed |= NegotiateOption2(port, *peer);
    });
  }
  SetStatusByte1(ctx, OPTIONS_OPTION0_PASS);
  if (processor.present != 0) {
    ForEachActivePort(processor, [&](const PortRecord& port) {
      if (const PortRecord* peer = PeerOf(port)) changed |= NegotiateOption0(port, *peer);
    });
  }
  SetStatusByte1(ctx, OPTIONS_HUB_PASS);
  NodeRecord& hub = HubNode(ctx);
  if (hub.present != 0) {
    ForEachActivePort(hub, [](const PortRecord& port) { TuneHubD54(port); });
    ForEachActivePort(hub,
                      [](const PortRecord& port) { TuneHubPortBlock(port, SettingsOf(port)); });
  }
  return changed;
}

// Register bits 14:12 of the link parameter register: bit 12 option 0,
// bit 14 option 2.
u8 ReadLinkCapabilities(const PortRecord& port) {
  const u32 params = PortRead32(port, InBlock(0, LinkParamReg(ContextOf(port), port.bus)));
  return static_cast<u8>(Bits<14, 12>::Get(params));
}

u8 DisableLinkOption2(const PortRecord& port) {
  const WindowAddr option_reg = PortRegInWindow(port, OptionReg(port));
  const u32 options = Read32At(option_reg);
  if (!Bit<20>::IsSet(options)) return 0;
  Write32At(option_reg, Bits<21, 20>::Clear(options));
  return 1;
}

// Out of line: both ends of a link ask for it.
[[gnu::noinline]] u8 DisableLinkOption0(const PortRecord& port) {
  return PortUpdateIfChanged32(port, OptionReg(port), ~Bit<18>::kMask, 0);
}

// The fields are compared with the whole settings bytes: a value too wide
// for its field never matches and is written, masked, on every boot.
u8 EnableLinkOption0(const PortRecord& port, const PortSettings& settings) {
  u8 wrote = 0;
  if (settings.option0_fields != 0) {
    const WindowAddr field_reg = PortRegInWindow(port, InBlock(0, Option0FieldReg(port)));
    // The two bytes placed as the register holds the fields: a byte too wide
    // for its field sets bits outside both fields (bits 17:12 or 7:6).
    static_assert(sizeof settings.option0_field_a == 1 && sizeof settings.option0_field_b == 1);
    constexpr u32 kFields = Bits<11, 10>::kMask | Bits<5, 0>::kMask;
    const u32 wanted =
        (u32{settings.option0_field_a} << Bits<11, 10>::kLo) | settings.option0_field_b;
    const u32 fields = Read32At(field_reg);
    if ((fields & kFields) != wanted) {
      Write32At(field_reg, (fields & ~kFields) | (wanted & kFields));
      wrote = 1;
    }
  }
  wrote |= PortUpdateIfChanged32(port, OptionReg(port), 0xFFFFFFFF, Bit<18>::kMask);
  return wrote;
}

// Bits 7:5 of 0x84 are kept; with the block left at its default only bit 3
// of it is set, and nothing else is written. Only a hub of revision 16 or
// later has the block.
void TuneHubPortBlock(const PortRecord& port, const PortSettings& settings) {
  if (HubNode(ContextOf(port)).revision < HUB_REV_16) return;
  const WindowAddr block = PortBlockInWindow(port, 1);
  const WindowAddr mode_reg = block + HUB_BLOCK_MODE_REG;
  if (settings.block_default != 0) {
    Write8At(mode_reg, static_cast<u8>(Bit<3>::Set(Read8At(mode_reg))));
    return;
  }
  const u8 mode = settings.block_mode;
  const HubBlockProfile& profile = kHubBlockProfiles[mode <= 2 ? mode : 0];
  Write8At(block + HUB_BLOCK_LEVEL_REG, 0x07);
  const WindowAddr profile_reg = block + HUB_BLOCK_PROFILE_REG;
  Write8At(profile_reg,
           static_cast<u8>(Bits<3, 0>::Clear(Read8At(profile_reg)) | profile.profile_low));
  Write16At(block + HUB_BLOCK_WORD_A_REG, profile.word_a);
  if (mode == 1) Write16At(block + HUB_BLOCK_WORD_B_REG, 0x1000);
  Write8At(block + HUB_BLOCK_BYTE_REG, 0x20);
  Write8At(mode_reg, static_cast<u8>(Bits<4, 0>::Clear(Read8At(mode_reg)) | profile.mode_bits));
}

}  // namespace linkinit
