#include "ground/context.h"
#include "ground/outcome.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"
#include "status/progress.h"

namespace linkinit {
namespace {

// Tuning registers A, B, C and bit 7 pick the hub variant by the bus the
// port is addressed on; the rate and bit 13 steps go by the node.
u32 ByNode(const PortRecord& port, u32 processor_reg, u32 hub_reg) {
  return IsProcessorPort(port) != 0 ? processor_reg : hub_reg;
}

// The three fields a tuning register's overrides replace, as (low bit,
// largest value); an override's value is cut to its field's width.
struct TuningFields {
  u8 lo[3];
  u8 max[3];
};

// A tuning register on either kind of port: its offsets, the AND and OR
// masks applied before the overrides, then the fields they replace.
// The offsets and the fields by kind of port: the processor's, then the hub's.
struct TuningRegister {
  u16 reg[2];
  u32 and_mask;
  u32 or_mask;
  TuningFields fields[2];
};

constexpr TuningFields kFieldsA = {{14, 10, 0}, {0xFF, 0xF, 0xFF}};         // 21:14, 13:10, 7:0
constexpr TuningFields kFieldsB = {{16, 8, 0}, {0xF, 0xF, 0xF}};            // 19:16, 11:8, 3:0
constexpr TuningFields kProcessorFieldsC = {{16, 8, 0}, {0xFF, 0xF, 0xF}};  // 23:16, 11:8, 3:0
constexpr TuningFields kHubFieldsC = {{16, 8, 0}, {0xFF, 0x3F, 0x3F}};      // 23:16, 13:8, 5:0

// Register B's bits 19:16 are set to 1 before the overrides.
constexpr TuningRegister kTuningA = {
    {PROCESSOR_TUNING_A_REG, HUB_TUNING_A_REG}, 0xFFFFFFFF, 0, {kFieldsA, kFieldsA}};
constexpr TuningRegister kTuningB = {
    {PROCESSOR_TUNING_B_REG, HUB_TUNING_B_REG}, 0xFFF0FFFF, 0x00010000, {kFieldsB, kFieldsB}};
constexpr TuningRegister kTuningC = {
    {PROCESSOR_TUNING_C_REG, HUB_TUNING_C_REG}, 0xFFFFFFFF, 0, {kProcessorFieldsC, kHubFieldsC}};

u32 Overrides(u32 value, const FieldOverride (&o)[3], const TuningFields& fields) {
  for (u8 k = 0; k < 3; ++k) {
    if (o[k].enable == 0) continue;
    const u32 mask = static_cast<u32>(fields.max[k]) << fields.lo[k];
    value = (value & ~mask) | ((static_cast<u32>(o[k].value) << fields.lo[k]) & mask);
  }
  return value;
}

// One read and one write, also when no override is enabled.
void ApplyTuning(const PortRecord& port, const FieldOverride (&overrides)[3],
                 const TuningRegister& tuning) {
  const u8 kind = OnHubBus(ContextOf(port), port.bus) ? 1 : 0;
  const WindowAddr reg = PortRegInWindow(port, InBlock(0, tuning.reg[kind]));
  const u32 value = (Read32At(reg) & tuning.and_mask) | tuning.or_mask;
  Write32At(reg, Overrides(value, overrides, tuning.fields[kind]));
}

}  // namespace

// A hub port off bus 0 would select an area past the hub's, which the
// HostBlock does not have; such a port gets no record.
// cppcheck-suppress constParameter ; the record handed back is changed by the caller
RateSettings* FindRateSettings(const PortRecord& port, u8 index, HostBlock& host) {
  const u8 code = ContextOf(port).link_rate;
  if (index >= PORTS_PER_NODE || code < 1 || code > 3) return nullptr;
  PortSettings* area = host.hub_settings.ports;
  if (IsProcessorPort(port) != 0) {
    if (SocketSlot(OwnerOf(port).socket) != 0) return nullptr;
    area = host.processor_settings.ports;
  } else if (IsBusZeroPort(port) == 0) {
    return nullptr;
  }
  return &area[index].rate_settings[code - 1];
}

// The caller sees these defaults in its own settings afterwards.
void DefaultProcessorTuningB(FieldOverride (&overrides)[3]) {
  if (overrides[0].enable == 0) overrides[0] = FieldOverride{1, 1};
  overrides[1] = FieldOverride{1, 2};
}

void ApplyTuningA(const PortRecord& port, const FieldOverride (&overrides)[3]) {
  ApplyTuning(port, overrides, kTuningA);
}

void ApplyTuningB(const PortRecord& port, const FieldOverride (&overrides)[3]) {
  ApplyTuning(port, overrides, kTuningB);
}

void ApplyTuningC(const PortRecord& port, const FieldOverride (&overrides)[3]) {
  ApplyTuning(port, overrides, kTuningC);
}

// Bit 23 is cleared and, at the two higher rates, set again before the
// single write.
u32 LinkControlByNode(const PortRecord& port) {
  return InBlock(0, ByNode(port, PROCESSOR_LINK_CONTROL_REG, HUB_LINK_CONTROL_REG));
}

void SetRateControlBit(const PortRecord& port, u32 link_control) {
  const LinkContext& ctx = ContextOf(port);
  if (HostOf(ctx).link_program_mode == 0) return;
  const bool high_rate = ctx.link_rate == 2 || ctx.link_rate == 3;
  PortAndOr32(port, link_control, ~Bit<23>::kMask, high_rate ? Bit<23>::kMask : 0);
}

void SetLinkControlBit13(const PortRecord& port, u32 link_control) {
  PortOr32(port, link_control, Bit<13>::kMask);
}

void SetLinkControlBit7(const LinkContext& ctx, PciFunction f) {
  Or32(ctx, f, LinkControlReg(ctx, BusOf(f.base)), Bit<7>::kMask);
}

void ApplyHubPortB48(const NodeRecord& hub) {
  const u32 bits = hub.revision >= 0x13 ? 0x12 : 0x10;
  PortOr32OnActivePorts(hub, InBlock(0, HUB_PORT_B48_REG), bits);
}

namespace {

// Without a settings record for link_rate, a port is programmed from an
// all-zero record of its own, so the defaults never reach the HostBlock.
// Out of the node walk, the port's steps get the registers to themselves.
__attribute__((noinline)) void ProgramPort(const PortRecord& port, HostBlock& host) {
  const LinkContext& ctx = ContextOf(port);
  const u8 i = port.index;
  SetStatusByte1(ctx, i);
  SetStatusByte0(ctx, PORT_PARAMS_LOOKUP);
  RateSettings own{};
  RateSettings* found = FindRateSettings(port, i, host);
  RateSettings& rs = found != nullptr ? *found : own;
  SetStatusByte0(ctx, PORT_PARAMS_SEQUENCE);
  if (IsProcessorPort(port) != 0) {
    ProgramPortSequence(port, rs);
  } else {
    ProgramHubPortSequence(port, rs);
  }
  SetStatusByte0(ctx, PORT_PARAMS_TUNING);
  ApplyTuningA(port, rs.tuning_a);
  if (IsProcessorPort(port) != 0) DefaultProcessorTuningB(rs.tuning_b);
  ApplyTuningB(port, rs.tuning_b);
  ApplyTuningC(port, rs.tuning_c);
  SetStatusByte0(ctx, PORT_PARAMS_LINK_CONTROL);
  const u32 link_control = LinkControlByNode(port);
  SetRateControlBit(port, link_control);
  SetLinkControlBit13(port, link_control);
  if (host.link_program_mode != 0) {
    PortOr32(port, InBlock(0, LinkControlReg(ctx, port.bus)), Bit<7>::kMask);
  }
}

}  // namespace

void ProgramNodePorts(const NodeRecord& node, HostBlock& host) {
  ForEachActivePort(node, [&](const PortRecord& port) { ProgramPort(port, host); });
}

// The values programmed here take effect through the reset it asks for.
void ProgramPortParameters(LinkContext& ctx) {
  HostBlock& host = HostOf(ctx);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  if (ProcessorNode(ctx).present != 0) ProgramNodePorts(ProcessorNode(ctx), host);
  SetPhaseStatus(ctx, PORT_PARAMS_HUB_PORTS);
  if (HubNode(ctx).present != 0) {
    ProgramNodePorts(HubNode(ctx), host);
    ApplyHubPortB48(HubNode(ctx));
  }
  ApplyFeature22(ctx);
  ReportProgress(ctx, PROGRESS_PORT_PARAMS_DONE);
  RecordOutcome(ctx, OUTCOME_PORT_PARAMS);
}

}  // namespace linkinit
