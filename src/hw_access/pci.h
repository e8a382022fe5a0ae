// Configuration-space access through the memory-mapped window. This is the
// only code that turns a bus/device/function/register into an address.
#pragma once

#include "flow/records.h"

namespace linkinit {

// Encoded access: width in bits 31:28, bus 27:20, device 19:15,
// function 14:12, register 11:0.
using PciAddress = u32;

// One configuration function: a port's register block or a fixed function.
struct PciFunction {
  u8 bus;
  u8 device;
  u8 function;
};

PciAddress MakePciAddress(u8 width, u8 bus, u8 device, u8 function, u32 reg);
void PciAccess(const LinkContext& ctx, PciAddress address, u32* destination);  // read form
void PciAccess(const LinkContext& ctx, PciAddress address, u32 value);         // write form

u8 PciRead8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg);
u16 PciRead16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg);
u32 PciRead32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg);
u64 PciRead64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg);
void PciWrite8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u8 value);
void PciWrite16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u16 value);
void PciWrite32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u32 value);
void PciWrite64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u32 low, u32 high);

// The same operations on a PciFunction; always folded into the caller, so
// they add no call level of their own.
#define LINKINIT_FORWARD inline __attribute__((always_inline))
LINKINIT_FORWARD u8 PciRead8(const LinkContext& ctx, PciFunction f, u32 reg) {
  return PciRead8(ctx, f.bus, f.device, f.function, reg);
}
LINKINIT_FORWARD u16 PciRead16(const LinkContext& ctx, PciFunction f, u32 reg) {
  return PciRead16(ctx, f.bus, f.device, f.function, reg);
}
LINKINIT_FORWARD u32 PciRead32(const LinkContext& ctx, PciFunction f, u32 reg) {
  return PciRead32(ctx, f.bus, f.device, f.function, reg);
}
LINKINIT_FORWARD u64 PciRead64(const LinkContext& ctx, PciFunction f, u32 reg) {
  return PciRead64(ctx, f.bus, f.device, f.function, reg);
}
LINKINIT_FORWARD void PciWrite8(const LinkContext& ctx, PciFunction f, u32 reg, u8 value) {
  PciWrite8(ctx, f.bus, f.device, f.function, reg, value);
}
LINKINIT_FORWARD void PciWrite16(const LinkContext& ctx, PciFunction f, u32 reg, u16 value) {
  PciWrite16(ctx, f.bus, f.device, f.function, reg, value);
}
LINKINIT_FORWARD void PciWrite32(const LinkContext& ctx, PciFunction f, u32 reg, u32 value) {
  PciWrite32(ctx, f.bus, f.device, f.function, reg, value);
}
LINKINIT_FORWARD void PciWrite64(const LinkContext& ctx, PciFunction f, u32 reg, u32 low,
                                 u32 high) {
  PciWrite64(ctx, f.bus, f.device, f.function, reg, low, high);
}

// Read-change-write of one register: read once, apply `change` to the value,
// write the result back once (also when nothing changed). Returns it.
template <typename Change>
u32 Modify32(const LinkContext& ctx, PciFunction f, u32 reg, Change change) {
  const u32 value = change(PciRead32(ctx, f, reg));
  PciWrite32(ctx, f, reg, value);
  return value;
}

template <typename Change>
u8 Modify8(const LinkContext& ctx, PciFunction f, u32 reg, Change change) {
  const u8 value = static_cast<u8>(change(PciRead8(ctx, f, reg)));
  PciWrite8(ctx, f, reg, value);
  return value;
}

// The literal AND/OR form of a read-change-write.
inline u32 AndOr32(const LinkContext& ctx, PciFunction f, u32 reg, u32 and_mask, u32 or_mask) {
  return Modify32(ctx, f, reg, [=](u32 v) { return (v & and_mask) | or_mask; });
}

inline u32 Or32(const LinkContext& ctx, PciFunction f, u32 reg, u32 or_mask) {
  return AndOr32(ctx, f, reg, 0xFFFFFFFFu, or_mask);
}

inline u32 And32(const LinkContext& ctx, PciFunction f, u32 reg, u32 and_mask) {
  return AndOr32(ctx, f, reg, and_mask, 0);
}

// Replace one field, Bits<Hi, Lo>, by read-change-write.
template <typename Field>
u32 ModifyField32(const LinkContext& ctx, PciFunction f, u32 reg, u32 field_value) {
  return Modify32(ctx, f, reg, [=](u32 v) { return Field::Replace(v, field_value); });
}

}  // namespace linkinit
