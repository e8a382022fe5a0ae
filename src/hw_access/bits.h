// Bit fields of a 32-bit register value, named by their bit range as the
// hardware documents them: Bits<24, 22>::Replace(value, 5).
#pragma once

#include "ground/types.h"

namespace linkinit {

template <unsigned Hi, unsigned Lo>
struct Bits {
  static_assert(Hi >= Lo && Hi < 32, "bit range");
  static constexpr unsigned kLo = Lo;
  static constexpr unsigned kWidth = Hi - Lo + 1;
  static constexpr u32 kMax = kWidth == 32 ? 0xFFFFFFFFu : (1u << kWidth) - 1;
  static constexpr u32 kMask = kMax << Lo;

  static constexpr u32 Get(u32 value) { return (value & kMask) >> Lo; }
  static constexpr u32 Set(u32 value) { return value | kMask; }
  static constexpr u32 Clear(u32 value) { return value & ~kMask; }
  // The field is cut to its width; every other bit keeps its value.
  static constexpr u32 Replace(u32 value, u32 field) {
    return (value & ~kMask) | ((field & kMax) << Lo);
  }
  static constexpr bool IsSet(u32 value) { return (value & kMask) != 0; }
};

template <unsigned N>
using Bit = Bits<N, N>;

// A run of equal fields whose position is chosen at run time: field k of
// Width bits lies at bits Width·k + Width - 1 : Width·k.
template <unsigned Width>
struct FieldArray {
  static constexpr u32 kMax = (1u << Width) - 1;
  static constexpr u32 Get(u32 value, unsigned k) { return (value >> (Width * k)) & kMax; }
  static constexpr u32 Replace(u32 value, unsigned k, u32 field) {
    return (value & ~(kMax << (Width * k))) | ((field & kMax) << (Width * k));
  }
};

}  // namespace linkinit
