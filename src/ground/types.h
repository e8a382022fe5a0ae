// Fixed-width integer types for both builds. The target is freestanding and
// has no C library headers, so the compiler's own type macros are used.
#pragma once

namespace linkinit {

using u8 = __UINT8_TYPE__;
using u16 = __UINT16_TYPE__;
using u32 = __UINT32_TYPE__;
using u64 = __UINT64_TYPE__;
using i32 = __INT32_TYPE__;
using usize = __SIZE_TYPE__;

}  // namespace linkinit

// A phase or step whose frame must not be added to its caller's: the
// target's whole-program optimisation would otherwise fold the phases into
// the entry and stack their frames.
#define LINKINIT_PHASE __attribute__((noinline))
