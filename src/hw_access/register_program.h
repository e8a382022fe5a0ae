// Register programs: fixed sequences of register steps, kept as tables and
// run in order by one small loop. A step's place is ORed onto the base the
// caller gives: a port block's place for block offsets, the bus for the
// places of the register map.
#pragma once

#include "hw_access/pci.h"

namespace linkinit {

// The whole value written, nothing read.
struct RegWrite {
  RegAddr place;
  u32 value;
};

// One read, the masks applied, one write.
struct RegChange {
  RegAddr place;
  u32 and_mask;
  u32 or_mask;
};

void RunRegWrites(const LinkContext& ctx, RegAddr base, const RegWrite* steps, u32 count);
void RunRegChanges(const LinkContext& ctx, RegAddr base, const RegChange* steps, u32 count);

template <usize N>
void RunProgram(const LinkContext& ctx, RegAddr base, const RegWrite (&steps)[N]) {
  RunRegWrites(ctx, base, steps, N);
}
template <usize N>
void RunProgram(const LinkContext& ctx, RegAddr base, const RegChange (&steps)[N]) {
  RunRegChanges(ctx, base, steps, N);
}

}  // namespace linkinit
