// The hub's field registers, device 16 function 1 (and the same layout in a
// hub port's block 3): one generic read-change-write of a field, and the
// named forms the tests and the hub's datasheet use, each a register and a
// field of it.
#pragma once

#include "ground/records.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"
#include "hw_access/register_map.h"

namespace linkinit {

// Field of the register at `at` takes `value`, cut to the field's width; the
// register is written back even when it already holds it.
template <typename Field>
inline void SetField(const LinkContext& ctx, RegAddr at, u32 value) {
  AndOr32(ctx, at, ~Field::kMask, (value & Field::kMax) << Field::kLo);
}
template <typename Field>
inline void SetField(WindowAddr at, u32 value) {
  AndOr32At(at, ~Field::kMask, (value & Field::kMax) << Field::kLo);
}
template <typename Field>
inline void SetFieldOnes(const LinkContext& ctx, RegAddr at) {
  SetField<Field>(ctx, at, Field::kMax);
}

// One field change of a register of the hub's field function: four bytes
// a row instead of two full masks.
struct FieldChange {
  u8 reg;    // 0: no register
  u8 lo;     // the field's lowest bit
  u8 max;    // the field's all-ones value
  u8 value;  // already cut to the field's width
};
template <typename Field>
constexpr FieldChange ChangeField(u8 reg, u32 value) {
  static_assert(Field::kMax <= 0xFF, "field wider than a row keeps");
  return {reg, Field::kLo, Field::kMax, static_cast<u8>(value & Field::kMax)};
}

// Read-change-write of the row's field in `function`; a row without a
// register makes no access.
void RunFieldChange(WindowAddr function, const FieldChange& change);

// Every bit of the field set, written only when the whole field reads 0.
void FillFieldWhenClear(WindowAddr at, u32 mask);
inline void FillFieldWhenClear(const LinkContext& ctx, RegAddr at, u32 mask) {
  FillFieldWhenClear(InWindow(ctx, at), mask);
}

// Bits 3k+2:3k for field index k; an index past the last whole field of
// the register (k above 9) names no field and makes no access.
void SetSizeCodeField(const LinkContext& ctx, RegAddr at, u8 k, u8 value);

// The 64-bit node-bit registers, low dword at `at`, high at `at` + 4: set
// bit number `bit`. A bit number above 63 names no bit and makes no access;
// with skip_bit0, neither does bit 0.
void SetNodeBit(WindowAddr at, u8 bit, bool skip_bit0);
inline void SetNodeBit(const LinkContext& ctx, RegAddr at, u8 bit, bool skip_bit0) {
  SetNodeBit(InWindow(ctx, at), bit, skip_bit0);
}

// Port size registers: 0xB0 for port index 0, 0xB4 for any other.
inline u32 PortSizeReg(u8 port_index) {
  return port_index == 0 ? 0xB0 : 0xB4;
}

#define LINKINIT_FIELD_SETTER(name, reg, ...)                                          \
  inline void name(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) { \
    SetField<__VA_ARGS__>(ctx, RegAt(bus, device, function, reg), value);              \
  }
#define LINKINIT_FIELD_ONES(name, reg, ...)                                  \
  inline void name(const LinkContext& ctx, u8 bus, u8 device, u8 function) { \
    SetFieldOnes<__VA_ARGS__>(ctx, RegAt(bus, device, function, reg));       \
  }
#define LINKINIT_FIELD_CLEAR(name, reg, ...)                                 \
  inline void name(const LinkContext& ctx, u8 bus, u8 device, u8 function) { \
    SetField<__VA_ARGS__>(ctx, RegAt(bus, device, function, reg), 0);        \
  }

// Register 0x4C.
LINKINIT_FIELD_SETTER(Set4CBit0, 0x4C, Bit<0>)
LINKINIT_FIELD_SETTER(Set4CBit1, 0x4C, Bit<1>)
// Any nonzero value sets the bit.
inline void Set4CBit2(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  SetField<Bit<2>>(ctx, RegAt(bus, device, function, 0x4C), value != 0 ? 1 : 0);
}
LINKINIT_FIELD_CLEAR(Clear4CBit3, 0x4C, Bit<3>)
LINKINIT_FIELD_CLEAR(Clear4CBit4, 0x4C, Bit<4>)
inline void Fill4CBits7_6(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  FillFieldWhenClear(ctx, RegAt(bus, device, function, 0x4C), Bits<7, 6>::kMask);
}
LINKINIT_FIELD_CLEAR(Clear4CBit8, 0x4C, Bit<8>)
LINKINIT_FIELD_ONES(Set4CBit9, 0x4C, Bit<9>)
LINKINIT_FIELD_SETTER(Set4CBits11_10, 0x4C, Bits<11, 10>)
LINKINIT_FIELD_SETTER(Set4CBits14_13, 0x4C, Bits<14, 13>)
LINKINIT_FIELD_SETTER(Set4CBits24_22, 0x4C, Bits<24, 22>)
LINKINIT_FIELD_SETTER(Set4CBits29_28, 0x4C, Bits<29, 28>)
// The value shifted left by 30: its bits above bit 1 fall off the register.
LINKINIT_FIELD_SETTER(Set4CBits31_30, 0x4C, Bits<31, 30>)

// Register 0x50.
LINKINIT_FIELD_SETTER(Set50Bits11_8, 0x50, Bits<11, 8>)
LINKINIT_FIELD_SETTER(Set50Bits19_16, 0x50, Bits<19, 16>)

// Register 0xB8.
LINKINIT_FIELD_SETTER(SetB8Bits3_0, 0xB8, Bits<3, 0>)
LINKINIT_FIELD_SETTER(SetB8Bits7_4, 0xB8, Bits<7, 4>)
LINKINIT_FIELD_SETTER(SetB8Bits11_8, 0xB8, Bits<11, 8>)
LINKINIT_FIELD_SETTER(SetB8Bits15_12, 0xB8, Bits<15, 12>)
LINKINIT_FIELD_ONES(SetB8Bit16, 0xB8, Bit<16>)

inline void SetPortSizeHigh(const LinkContext& ctx, PciFunction f, u8 value, u8 port_index) {
  SetField<Bits<15, 12>>(ctx, RegAt(f, PortSizeReg(port_index)), value);
}
inline void SetPortSizeHigh(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                            u8 port_index) {
  SetPortSizeHigh(ctx, PciFunction{bus, device, function}, value, port_index);
}
inline void SetPortSizeCode(const LinkContext& ctx, PciFunction f, u8 value, u8 port_index,
                            u8 field_index) {
  SetSizeCodeField(ctx, RegAt(f, PortSizeReg(port_index)), field_index, value);
}
inline void SetPortSizeCode(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                            u8 port_index, u8 field_index) {
  SetPortSizeCode(ctx, PciFunction{bus, device, function}, value, port_index, field_index);
}

// Register 0xC0.
LINKINIT_FIELD_CLEAR(ClearC0Bit0, 0xC0, Bit<0>)
LINKINIT_FIELD_SETTER(SetC0Bits3_1, 0xC0, Bits<3, 1>)

// The node-bit registers; all but register 0x58 skip bit 0.
inline void SetNodeBit58(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  SetNodeBit(ctx, RegAt(bus, device, function, 0x58), bit, false);
}
inline void SetNodeBitC4(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  SetNodeBit(ctx, RegAt(bus, device, function, 0xC4), bit, true);
}
inline void SetNodeBitD0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  SetNodeBit(ctx, RegAt(bus, device, function, 0xD0), bit, true);
}
inline void SetNodeBitD8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  SetNodeBit(ctx, RegAt(bus, device, function, 0xD8), bit, true);
}

#undef LINKINIT_FIELD_SETTER
#undef LINKINIT_FIELD_ONES
#undef LINKINIT_FIELD_CLEAR

}  // namespace linkinit
