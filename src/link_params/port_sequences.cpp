#include "ground/context.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"

namespace linkinit {
namespace {

using SelectCode = Bits<23, 16>;

// The revision-16 port set, block 0: each step reads its register once,
// applies its AND mask and writes the value ORed with each of its stages in
// turn; the stages follow each other in kRev16Stages.
struct __attribute__((packed)) StagedStep {
  u16 reg;
  u8 stage_count;
  u32 and_mask;
};

constexpr StagedStep kRev16PortSet[] = {
    {HUB_PORT_STAGE_A_REG, 1, 0xFF1F00FF}, {HUB_PORT_STAGE_B_REG, 3, 0xFFFFFF0F},
    {HUB_PORT_STAGE_D_REG, 1, 0xFFF0FFFF}, {HUB_PORT_STAGE_C_REG, 3, 0xFCFFFFFF},
    {HUB_PORT_STAGE_E_REG, 1, 0xFFFFFFFF}, {HUB_PORT_STAGE_F_REG, 1, 0xC007FFFF},
};
constexpr u32 kRev16Stages[] = {
    0x08A07400,                           // A: 15:8 = 0x74, 23:21 = 5, bit 27
    0x80,        0x40,       0x00,        // B: 7:4 = 8, 4, 0
    0x000C0000,                           // D: 19:16 = 0xC
    0x01000000,  0x02000000, 0x03000000,  // C: 25:24 = 1, 2, 3
    0x0000001C,                           // E: bits 4:2 set
    0x10C << 19,                          // F: 29:19 = 0x10C
};
// Every stage belongs to one step.
static_assert([] {
  u32 stages = 0;
  for (const StagedStep& step : kRev16PortSet) stages += step.stage_count;
  return stages;
}() == sizeof kRev16Stages / sizeof kRev16Stages[0]);

// Each select is its own read of the select register.
void SelectAt(WindowAddr select, u8 code) {
  AndOr32At(select, ~SelectCode::kMask, SelectCode::Replace(0, code));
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
  const WindowAddr select = PortRegInWindow(port, InBlock(0, PROCESSOR_SELECT_REG));
  const WindowAddr data = PortRegInWindow(port, InBlock(0, PROCESSOR_DATA_REG));
  const u32 selected = Read32At(select);
  if (rs.seq_enable != 0) {
    Write32At(select, SelectCode::Replace(selected, 6));
    AndOr32At(data, ~(Bits<7, 3>::kMask | Bit<2>::kMask),
              Bits<7, 3>::Replace(0, rs.seq_value) | Bit<2>::kMask);
  }
  SelectAt(select, 0);
  Write32At(data, PortSeqConstant(ctx));
  SelectAt(select, 2);
  Write32At(data, 0x142);
}

// After the port's own value: select code 2 (its own read of the select
// register), data bit 16 cleared, data bit 6 set.
void ProgramHubPortSequence(const PortRecord& port, const RateSettings& rs) {
  const LinkContext& ctx = ContextOf(port);
  const WindowAddr select = PortRegInWindow(port, InBlock(0, HUB_SELECT_REG));
  const WindowAddr data = PortRegInWindow(port, InBlock(0, HUB_DATA_REG));
  const u32 selected = Read32At(select);
  if (rs.seq_enable != 0) {
    Write32At(select, SelectCode::Replace(selected, 5));
    AndOr32At(data, ~(Bits<4, 0>::kMask | Bit<20>::kMask), Bits<4, 0>::Replace(0, rs.seq_value));
  }
  SelectAt(select, 2);
  And32At(data, ~Bit<16>::kMask);
  Or32At(data, Bit<6>::kMask);
  const WindowAddr link_status = PortRegInWindow(port, InBlock(0, HUB_LINK_STATUS_PORT_REG));
  Write8At(link_status, static_cast<u8>(Bit<1>::Set(Read8At(link_status))));
  if (HubNode(ctx).revision >= 0x10) ApplyHubRev16PortSet(port);
}

void ApplyHubRev16PortSet(const PortRecord& port) {
  const WindowAddr block = PortBlockInWindow(port, 0);
  const u32* stage = kRev16Stages;
  for (const StagedStep& step : kRev16PortSet) {
    const WindowAddr reg = block + step.reg;
    const u32 value = Read32At(reg) & step.and_mask;
    for (const u32* const last = stage + step.stage_count; stage != last; ++stage) {
      Write32At(reg, value | *stage);
    }
  }
}

}  // namespace linkinit
