#include "hub_port_config/field_setters.h"

#include "hw_access/bits.h"
#include "hw_access/pci.h"

namespace linkinit {
namespace {

// How a member makes the new contents of its field.
enum class Rule : u8 {
  kValue,          // the value, cut to the field's width
  kNonzero,        // 1 when the value is nonzero, else 0
  kSet,            // every bit of the field set
  kClear,          // every bit of the field cleared
  kFillWhenClear,  // every bit set, and written only when the whole field reads 0
};

template <typename Field, Rule R>
constexpr u32 NewContents(u32 old, u32 value) {
  if constexpr (R == Rule::kValue) return Field::Replace(old, value);
  if constexpr (R == Rule::kNonzero) return Field::Replace(old, value != 0 ? 1 : 0);
  if constexpr (R == Rule::kClear) return Field::Clear(old);
  return Field::Set(old);
}

// The one read-change-write of the family. The register is written back even
// when it already holds the new contents; only the fill rule may skip it.
template <typename Field, Rule R>
void ChangeField(const LinkContext& ctx, PciFunction f, u32 reg, u32 value) {
  if constexpr (R == Rule::kFillWhenClear) {
    const u32 old = PciRead32(ctx, f, reg);
    if (!Field::IsSet(old)) PciWrite32(ctx, f, reg, Field::Set(old));
  } else {
    Modify32(ctx, f, reg, [=](u32 old) { return NewContents<Field, R>(old, value); });
  }
}

// A member with a fixed register.
template <u32 Reg, typename Field, Rule R>
void HubFieldSetter(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 value = 0) {
  ChangeField<Field, R>(ctx, PciFunction{bus, device, function}, Reg, value);
}

using SizeCodeField = FieldArray<3>;

// Field index k names bits 3k+2:3k; an index past the ten whole 3-bit
// fields of the register makes no access.
void ChangeSizeCodeField(const LinkContext& ctx, PciFunction f, u32 reg, u8 k, u8 value) {
  if (k > 9) return;
  Modify32(ctx, f, reg, [=](u32 old) { return SizeCodeField::Replace(old, k, value); });
}

enum class BitZero : u8 { kSets, kSkipped };

// The node-bit registers are 64 bits wide: low dword at Reg, high at Reg + 4.
template <u32 Reg, BitZero Zero>
void NodeBitSetter(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  if (bit > 63) return;
  if (Zero == BitZero::kSkipped && bit == 0) return;
  const PciFunction f{bus, device, function};
  const u64 value = PciRead64(ctx, f, Reg) | (u64{1} << bit);
  PciWrite64(ctx, f, Reg, static_cast<u32>(value), static_cast<u32>(value >> 32));
}

}  // namespace

void Set4CBit0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bit<0>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set4CBit1(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bit<1>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set4CBit2(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bit<2>, Rule::kNonzero>(ctx, bus, device, function, value);
}
void Clear4CBit3(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0x4C, Bit<3>, Rule::kClear>(ctx, bus, device, function);
}
void Clear4CBit4(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0x4C, Bit<4>, Rule::kClear>(ctx, bus, device, function);
}
void Fill4CBits7_6(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0x4C, Bits<7, 6>, Rule::kFillWhenClear>(ctx, bus, device, function);
}
void Clear4CBit8(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0x4C, Bit<8>, Rule::kClear>(ctx, bus, device, function);
}
void Set4CBit9(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0x4C, Bit<9>, Rule::kSet>(ctx, bus, device, function);
}
void Set4CBits11_10(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bits<11, 10>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set4CBits14_13(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bits<14, 13>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set4CBits24_22(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bits<24, 22>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set4CBits29_28(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bits<29, 28>, Rule::kValue>(ctx, bus, device, function, value);
}
// The value shifted left by 30: its bits above bit 1 fall off the register.
void Set4CBits31_30(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x4C, Bits<31, 30>, Rule::kValue>(ctx, bus, device, function, value);
}

void Set50Bits11_8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x50, Bits<11, 8>, Rule::kValue>(ctx, bus, device, function, value);
}
void Set50Bits19_16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0x50, Bits<19, 16>, Rule::kValue>(ctx, bus, device, function, value);
}

void SetB8Bits3_0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0xB8, Bits<3, 0>, Rule::kValue>(ctx, bus, device, function, value);
}
void SetB8Bits7_4(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0xB8, Bits<7, 4>, Rule::kValue>(ctx, bus, device, function, value);
}
void SetB8Bits11_8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0xB8, Bits<11, 8>, Rule::kValue>(ctx, bus, device, function, value);
}
void SetB8Bits15_12(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0xB8, Bits<15, 12>, Rule::kValue>(ctx, bus, device, function, value);
}
void SetB8Bit16(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0xB8, Bit<16>, Rule::kSet>(ctx, bus, device, function);
}

void SetPortSizeHigh(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                     u8 port_index) {
  ChangeField<Bits<15, 12>, Rule::kValue>(ctx, PciFunction{bus, device, function},
                                          PortSizeReg(port_index), value);
}
void SetPortSizeCode(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                     u8 port_index, u8 field_index) {
  ChangeSizeCodeField(ctx, PciFunction{bus, device, function}, PortSizeReg(port_index), field_index,
                      value);
}

void ClearC0Bit0(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  HubFieldSetter<0xC0, Bit<0>, Rule::kClear>(ctx, bus, device, function);
}
void SetC0Bits3_1(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value) {
  HubFieldSetter<0xC0, Bits<3, 1>, Rule::kValue>(ctx, bus, device, function, value);
}

void SetNodeBit58(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  NodeBitSetter<0x058, BitZero::kSets>(ctx, bus, device, function, bit);
}
void SetNodeBitC4(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  NodeBitSetter<0xC4, BitZero::kSkipped>(ctx, bus, device, function, bit);
}
void SetNodeBitD0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  NodeBitSetter<0xD0, BitZero::kSkipped>(ctx, bus, device, function, bit);
}
void SetNodeBitD8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit) {
  NodeBitSetter<0xD8, BitZero::kSkipped>(ctx, bus, device, function, bit);
}

}  // namespace linkinit
