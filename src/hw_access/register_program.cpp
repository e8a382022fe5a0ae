/*
 * Runs register steps in table order; each place is ORed onto the base, so the two must not share
 * bits, and a count of 0 touches nothing.
 */
#include "hw_access/register_program.h"

namespace linkinit {

void RunRegWrites(const LinkContext& ctx, RegAddr base, const RegWrite* steps, u32 count) {
  for (u32 i = 0; i < count; ++i) Write32(ctx, base | steps[i].place, steps[i].value);
}

void RunRegChanges(const LinkContext& ctx, RegAddr base, const RegChange* steps, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    AndOr32(ctx, base | steps[i].place, steps[i].and_mask, steps[i].or_mask);
  }
}

}  // namespace linkinit
