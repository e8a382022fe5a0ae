#include "hub_port_config/field_setters.h"

namespace linkinit {

// Out of line: each walk over field rows would otherwise carry its own copy.
__attribute__((noinline)) void RunFieldChange(const LinkContext& ctx, RegAddr function,
                                              const FieldChange& change) {
  if (change.reg == 0) return;
  const u32 mask = u32{change.max} << change.lo;
  AndOr32(ctx, function | change.reg, ~mask, u32{change.value} << change.lo);
}

void FillFieldWhenClear(const LinkContext& ctx, RegAddr at, u32 mask) {
  const u32 old = Read32(ctx, at);
  if ((old & mask) == 0) Write32(ctx, at, old | mask);
}

void SetSizeCodeField(const LinkContext& ctx, RegAddr at, u8 k, u8 value) {
  if (k > 9) return;
  const u32 shift = 3u * k;
  AndOr32(ctx, at, ~(7u << shift), (value & 7u) << shift);
}

void SetNodeBit(const LinkContext& ctx, RegAddr at, u8 bit, bool skip_bit0) {
  if (bit > 63) return;
  if (skip_bit0 && bit == 0) return;
  const u64 value = Read64(ctx, at);
  u32 low = static_cast<u32>(value);
  u32 high = static_cast<u32>(value >> 32);
  const u32 mask = 1u << (bit & 31);
  if (bit < 32) {
    low |= mask;
  } else {
    high |= mask;
  }
  Write64(ctx, at, low, high);
}

}  // namespace linkinit
