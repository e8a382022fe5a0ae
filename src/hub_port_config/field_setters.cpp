/*
 * Changes chosen bits of 32-bit registers by reading, masking and writing back, so neighbouring
 * bits keep the values read. Arguments that name no field return before any access.
 */
#include "hub_port_config/field_setters.h"

namespace linkinit {

// Out of line: each walk over field rows would otherwise carry its own copy.
__attribute__((noinline)) void RunFieldChange(WindowAddr function, const FieldChange& change) {
  if (change.reg == 0) return;
  const u32 mask = u32{change.max} << change.lo;
  AndOr32At(function + change.reg, ~mask, u32{change.value} << change.lo);
}

void FillFieldWhenClear(WindowAddr at, u32 mask) {
  const u32 old = Read32At(at);
  // A partly set field stays as it is: with mask 0xC0, a read of 0x40 writes nothing.
  if ((old & mask) == 0) Write32At(at, old | mask);
}

void SetSizeCodeField(const LinkContext& ctx, RegAddr at, u8 k, u8 value) {
  if (k > 9) return;
  // For k = 9 the shift is 27, covering bits 29:27.
  const u32 shift = 3u * k;
  AndOr32(ctx, at, ~(7u << shift), (value & 7u) << shift);
}

void SetNodeBit(WindowAddr at, u8 bit, bool skip_bit0) {
  if (bit > 63) return;
  if (skip_bit0 && bit == 0) return;
  u32 low = Read32At(at);
  u32 high = Read32At(at + 4);
  const u32 mask = 1u << (bit & 31);
  if (bit < 32) {
    low |= mask;
  } else {
    high |= mask;
  }
  Write32At(at, low);
  Write32At(at + 4, high);
}

}  // namespace linkinit
