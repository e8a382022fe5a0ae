#include "ground/context.h"
#include "hub_port_config/hub_port_config.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"

namespace linkinit {
namespace {

constexpr u16 FAMILY_2C70 = 0x2C70;
constexpr u16 FAMILY_2C40 = 0x2C40;

// A row as one word, each size in the byte where the processor's split
// register keeps its field: alloc_a from bit 16, alloc_b from bit 8, alloc_c
// from bit 0.
constexpr u32 Row(u8 alloc_a, u8 alloc_b, u8 alloc_c) {
  return (u32{alloc_a} << 16) | (u32{alloc_b} << 8) | alloc_c;
}

// On family 0x2C70 the three sizes add up to 88 or 80, on the others to 64.
u32 SplitRowFor(bool family_2c70, u8 profile) {
  if (family_2c70) {
    if (profile == 3) return Row(40, 16, 32);
    if (profile == 4) return Row(32, 16, 40);
    return Row(40, 0, 40);
  }
  if (profile == 1) return Row(24, 16, 24);
  if (profile == 2) return Row(32, 8, 24);
  return Row(32, 0, 32);
}

AllocationSplit SplitFor(bool family_2c70, u8 profile) {
  const u32 row = SplitRowFor(family_2c70, profile);
  return {static_cast<u8>(row >> 16), static_cast<u8>(row >> 8), static_cast<u8>(row)};
}

// PORT_SIZE_CODES by code; the unused codes 3, 4 and 5 read as 16.
constexpr u8 kPortSizeOfCode[8] = {16, 24, 32, 16, 16, 16, 4, 8};

}  // namespace

// The family is tested on the processor's device ID even when the node is
// absent: the hub ports still take the row's third size.
void ChooseAllocationSplit(const LinkContext& ctx, AllocationSplit& split,
                           u8 (&port_sizes)[PORTS_PER_NODE]) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  const AllocationSplit row =
      SplitFor(NodeFamilyAtLeast(processor, FAMILY_2C70, 0) != 0, HostOf(ctx).split_profile);
  if (hub.present != 0) {
    ForEachActivePort(hub,
                      [&](const PortRecord& port) { port_sizes[port.index & 1] = row.alloc_c; });
  }
  if (processor.present != 0) split = row;
}

namespace {

void WriteSplitRegisterAt(WindowAddr node, const AllocationSplit& split) {
  const u32 sizes = Bits<21, 16>::Replace(0, split.alloc_a) |
                    Bits<13, 8>::Replace(0, split.alloc_b) | Bits<5, 0>::Replace(0, split.alloc_c);
  AndOr32At(node + RegisterOf(PROCESSOR_ALLOCATION_SPLIT), 0xFFC0C0C0, sizes);
}

}  // namespace

void WriteProcessorSplitRegister(const LinkContext& ctx, PciFunction f,
                                 const AllocationSplit& split) {
  WriteSplitRegisterAt(InWindow(ctx, f.base), split);
}

// Stepping 0 of family 0x2C40 takes only the combined register 0x60. All
// four registers lie in the processor's node function, taken once.
void WriteProcessorAllocation(const LinkContext& ctx, const AllocationSplit& split) {
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return;
  const WindowAddr node = InWindow(ctx, OnBus(processor.bus, PROCESSOR_NODE_FN));
  if (NodeFamilyIs(processor, FAMILY_2C40, 0) == 0) {
    SetField<Bits<5, 0>>(node + RegisterOf(PROCESSOR_ALLOCATION_C), split.alloc_c);
    SetField<Bits<5, 0>>(node + RegisterOf(PROCESSOR_ALLOCATION_B), split.alloc_b);
    SetField<Bits<5, 0>>(node + RegisterOf(PROCESSOR_ALLOCATION_A), split.alloc_a);
  }
  WriteSplitRegisterAt(node, split);
}

// The first code whose size matches: 16 takes code 0, not the unused ones,
// and a size the hub has no code for takes 0 as well.
u8 EncodePortSize(u8 size) {
  for (u8 code = 0; code < 8; ++code) {
    if (kPortSizeOfCode[code] == size) return code;
  }
  return 0;
}

u8 DecodePortSize(u8 code) {
  return kPortSizeOfCode[code & 7];
}

// Every size first clears bits 15:12; a size up to 32 then takes its 3-bit
// code in a second cycle. A larger one (only 40 occurs) has no code: the
// same first cycle sets bit 16 with bits 5:3 and bit 1, and keeps bits 2
// and 0.
void WriteHubPortSizes(const LinkContext& ctx, const NodeRecord& hub,
                       const u8 (&port_sizes)[PORTS_PER_NODE]) {
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const u8 i = port.index & 1;
    const WindowAddr at = InWindow(ctx, RegAt(PortBlock(port, 3), PortSizeReg(i)));
    const u8 size = port_sizes[i];
    const bool coded = size <= 32;
    AndOr32At(at, ~Bits<15, 12>::kMask, coded ? 0 : 0x10002 | 0x38);
    if (coded) SetField<Bits<2, 0>>(at, EncodePortSize(size));
  });
}

void WriteHubPortSizes(const LinkContext& ctx, const u8 (&port_sizes)[PORTS_PER_NODE]) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present != 0) WriteHubPortSizes(ctx, hub, port_sizes);
}

// The limit is worked out in 8-bit arithmetic, as the hub does: a small port
// with large adjustments wraps below zero and ends clamped to 15.
void DeriveHubSizeLimit(const LinkContext& ctx, const NodeRecord& hub) {
  // All its registers lie on the hub's bus, whose window address is taken once.
  const WindowAddr bus = InWindow(ctx, OnBus(hub.bus, 0));
  const u32 adjust = Read32At(bus + HUB_SIZE_ADJUSTMENT);
  u8 smallest = 255;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const RegAddr size_reg = port.index == 0 ? HUB_PORT0_SIZE : HUB_PORT1_SIZE;
    const u32 code = Bits<2, 0>::Get(Read32At(bus + size_reg));
    const u8 size = DecodePortSize(static_cast<u8>(code));
    if (size < smallest) smallest = size;
  });
  u8 limit = smallest;
  if (Bit<16>::IsSet(adjust)) {
    limit = static_cast<u8>(limit - Bits<7, 4>::Get(adjust) - Bits<15, 12>::Get(adjust));
  }
  limit = static_cast<u8>(limit - 3);
  if (limit > 15) limit = 15;
  SetField<Bits<3, 0>>(bus + HUB_SIZE_LIMIT, limit);
}

void DeriveHubSizeLimit(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present != 0) DeriveHubSizeLimit(ctx, hub);
}

}  // namespace linkinit
