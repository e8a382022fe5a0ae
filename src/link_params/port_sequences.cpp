#include "flow/context.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"

namespace linkinit {
namespace {

constexpr u32 kProcessorSelectReg = 0xE0;
constexpr u32 kProcessorDataReg = 0xF4;
constexpr u32 kHubSelectReg = 0x8A0;
constexpr u32 kHubDataReg = 0x8B4;
constexpr u32 kHubLinkStatusByte = 0x840;

using SelectCode = Bits<23, 16>;

// Each select is its own read of the select register.
void Select(const PortRecord& port, u32 select_reg, u8 code) {
  ModifyField32<SelectCode>(ContextOf(port), PortBlock(port, 0), select_reg, code);
}

}  // namespace

// Bit 10 instead of bit 11 at the lowest rate, then the processor identity's
// adjustments of the low bits.
u32 PortSeqConstant(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  u32 value = ctx.link_rate == 1 ? PORT_SEQ_CONSTANT_RATE1 : PORT_SEQ_CONSTANT;
  if (NodeFamilyIs(processor, 0x2C40, 4) != 0 && ctx.host_variant == 2) {
    value = (value & ~2u) | 0xD;
  }
  if (NodeFamilyAtLeast(processor, 0x2C40, 5) != 0 ||
      NodeFamilyAtLeast(processor, 0x2C70, 0) != 0) {
    value = (value & ~7u) | 8;
  }
  return value;
}

void ProgramPortSequence(const PortRecord& port, const RateSettings& rs) {
  const LinkContext& ctx = ContextOf(port);
  const PciFunction block0 = PortBlock(port, 0);
  const u32 select = PciRead32(ctx, block0, kProcessorSelectReg);
  if (rs.seq_enable != 0) {
    PciWrite32(ctx, block0, kProcessorSelectReg, SelectCode::Replace(select, 6));
    const u32 seq_value = rs.seq_value;
    Modify32(ctx, block0, kProcessorDataReg,
             [=](u32 v) { return Bit<2>::Set(Bits<7, 3>::Replace(v, seq_value)); });
  }
  Select(port, kProcessorSelectReg, 0);
  PciWrite32(ctx, block0, kProcessorDataReg, PortSeqConstant(ctx));
  Select(port, kProcessorSelectReg, 2);
  PciWrite32(ctx, block0, kProcessorDataReg, 0x142);
}

void ProgramHubPortSequence(const PortRecord& port, const RateSettings& rs) {
  const LinkContext& ctx = ContextOf(port);
  const PciFunction block0 = PortBlock(port, 0);
  const u32 select = PciRead32(ctx, block0, kHubSelectReg);
  if (rs.seq_enable != 0) {
    PciWrite32(ctx, block0, kHubSelectReg, SelectCode::Replace(select, 5));
    const u32 seq_value = rs.seq_value;
    Modify32(ctx, block0, kHubDataReg,
             [=](u32 v) { return Bit<20>::Clear(Bits<4, 0>::Replace(v, seq_value)); });
  }
  Select(port, kHubSelectReg, 2);
  Modify32(ctx, block0, kHubDataReg, [](u32 v) { return Bit<16>::Clear(v); });
  Modify32(ctx, block0, kHubDataReg, [](u32 v) { return Bit<6>::Set(v); });
  Modify8(ctx, block0, kHubLinkStatusByte, [](u8 v) { return Bit<1>::Set(v); });
  if (HubNode(ctx).revision >= 0x10) ApplyHubRev16PortSet(port);
}

// A step of several writes reads once; each stage starts from the one before.
void ApplyHubRev16PortSet(const PortRecord& port) {
  const LinkContext& ctx = ContextOf(port);
  const PciFunction block0 = PortBlock(port, 0);

  Modify32(ctx, block0, 0xA00, [](u32 v) {
    return Bit<27>::Set(Bits<23, 21>::Replace(Bits<15, 8>::Replace(v, 0x74), 5));
  });

  const u32 a08 = PciRead32(ctx, block0, 0xA08);
  PciWrite32(ctx, block0, 0xA08, Bits<7, 4>::Replace(a08, 8));
  PciWrite32(ctx, block0, 0xA08, Bits<7, 4>::Replace(a08, 4));
  PciWrite32(ctx, block0, 0xA08, Bits<7, 4>::Replace(a08, 0));

  ModifyField32<Bits<19, 16>>(ctx, block0, 0x984, 0xC);

  const u32 r900 = PciRead32(ctx, block0, 0x900);
  PciWrite32(ctx, block0, 0x900, Bits<25, 24>::Replace(r900, 1));
  PciWrite32(ctx, block0, 0x900, Bits<25, 24>::Replace(r900, 2));
  PciWrite32(ctx, block0, 0x900, Bits<25, 24>::Replace(r900, 3));

  Or32(ctx, block0, 0xA40, 0x1C);
  ModifyField32<Bits<29, 19>>(ctx, block0, 0xA44, 0x10C);
}

}  // namespace linkinit
