// Configuration-space access through the memory-mapped window. This is the
// only code that turns a bus/device/function/register into an address.
#pragma once

#include "ground/records.h"

namespace linkinit {

// A register's place in the window, as an offset from its base: bus 27:20,
// device 19:15, function 14:12, register 11:0. A register of a function on
// a fixed bus is one such constant; on a node's bus it is OnBus(bus, place
// below the bus).
using RegAddr = u32;

__attribute__((noinline)) constexpr RegAddr RegAt(u8 bus, u8 device, u8 function, u32 reg) {
  return (static_cast<u32>(bus) << 20) | ((device & 0x1Fu) << 15) | ((function & 7u) << 12) |
         (reg & 0xFFFu);
}
constexpr RegAddr OnBus(u8 bus, RegAddr below_bus) {
  return (static_cast<u32>(bus) << 20) | below_bus;
}

// A register's address in the window. Where one register is reached
// several ways (a port's helpers), the address is taken once and the
// changes below run on it.
using WindowAddr = u32;
WindowAddr InWindow(const LinkContext& ctx, RegAddr at);
u32 AndOr32At(WindowAddr phys, u32 and_mask, u32 or_mask);
u32 Or32At(WindowAddr phys, u32 or_mask);
u32 And32At(WindowAddr phys, u32 and_mask);
u8 UpdateIfChanged32At(WindowAddr phys, u32 and_mask, u32 or_mask);
// One access of each width at a window address: a run of accesses to one
// block takes the block's address once and adds each register to it.
u8 Read8At(WindowAddr phys);
u16 Read16At(WindowAddr phys);
u32 Read32At(WindowAddr phys);
void Write8At(WindowAddr phys, u8 value);
void Write16At(WindowAddr phys, u16 value);
void Write32At(WindowAddr phys, u32 value);

// One access of each width; 64 bits are two dword accesses, low first, the
// high one at the place + 4 (at register 0xFFC, the next function's first).
u8 Read8(const LinkContext& ctx, RegAddr at);
u16 Read16(const LinkContext& ctx, RegAddr at);
u32 Read32(const LinkContext& ctx, RegAddr at);
u64 Read64(const LinkContext& ctx, RegAddr at);
void Write8(const LinkContext& ctx, RegAddr at, u8 value);
void Write16(const LinkContext& ctx, RegAddr at, u16 value);
void Write32(const LinkContext& ctx, RegAddr at, u32 value);
void Write64(const LinkContext& ctx, RegAddr at, u32 low, u32 high);

// Read-change-write with literal masks: one read, one write (also when
// nothing changed). Returns the value written.
u32 AndOr32(const LinkContext& ctx, RegAddr at, u32 and_mask, u32 or_mask);

// Read, change, and write only when the changed value differs from the one
// read. Returns 1 when it wrote.
u8 UpdateIfChanged32(const LinkContext& ctx, RegAddr at, u32 and_mask, u32 or_mask);

// The encoded form of an access, width in bits 31:28 above a place: kept
// for the tools that replay encoded accesses; widths other than 1, 2 and 4
// make no access.
using PciAddress = u32;
PciAddress MakePciAddress(u8 width, u8 bus, u8 device, u8 function, u32 reg);
void PciAccess(const LinkContext& ctx, PciAddress address, u32* destination);  // read form
void PciAccess(const LinkContext& ctx, PciAddress address, u32 value);         // write form

// One configuration function, a port's register block or a fixed one, as
// the place of its register 0.
struct PciFunction {
  constexpr PciFunction(u8 bus, u8 device, u8 function) : base(RegAt(bus, device, function, 0)) {}
  constexpr explicit PciFunction(RegAddr place) : base(place) {}
  RegAddr base;
};

constexpr RegAddr RegAt(PciFunction f, u32 reg) {
  return f.base | (reg & 0xFFFu);
}
constexpr u8 BusOf(RegAddr at) {
  return static_cast<u8>(at >> 20);
}

// The same operations by bus, device, function and register, or by a
// PciFunction; always folded into the caller, so they add no call level.
#define LINKINIT_FORWARD inline __attribute__((always_inline))
LINKINIT_FORWARD u8 PciRead8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  return Read8(ctx, RegAt(bus, device, function, reg));
}
LINKINIT_FORWARD u16 PciRead16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  return Read16(ctx, RegAt(bus, device, function, reg));
}
LINKINIT_FORWARD u32 PciRead32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  return Read32(ctx, RegAt(bus, device, function, reg));
}
LINKINIT_FORWARD u64 PciRead64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  return Read64(ctx, RegAt(bus, device, function, reg));
}
LINKINIT_FORWARD void PciWrite8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg,
                                u8 value) {
  Write8(ctx, RegAt(bus, device, function, reg), value);
}
LINKINIT_FORWARD void PciWrite16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg,
                                 u16 value) {
  Write16(ctx, RegAt(bus, device, function, reg), value);
}
LINKINIT_FORWARD void PciWrite32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg,
                                 u32 value) {
  Write32(ctx, RegAt(bus, device, function, reg), value);
}
LINKINIT_FORWARD void PciWrite64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg,
                                 u32 low, u32 high) {
  Write64(ctx, RegAt(bus, device, function, reg), low, high);
}
LINKINIT_FORWARD u8 PciRead8(const LinkContext& ctx, PciFunction f, u32 reg) {
  return Read8(ctx, RegAt(f, reg));
}
LINKINIT_FORWARD u16 PciRead16(const LinkContext& ctx, PciFunction f, u32 reg) {
  return Read16(ctx, RegAt(f, reg));
}
LINKINIT_FORWARD u32 PciRead32(const LinkContext& ctx, PciFunction f, u32 reg) {
  return Read32(ctx, RegAt(f, reg));
}
LINKINIT_FORWARD u64 PciRead64(const LinkContext& ctx, PciFunction f, u32 reg) {
  return Read64(ctx, RegAt(f, reg));
}
LINKINIT_FORWARD void PciWrite8(const LinkContext& ctx, PciFunction f, u32 reg, u8 value) {
  Write8(ctx, RegAt(f, reg), value);
}
LINKINIT_FORWARD void PciWrite16(const LinkContext& ctx, PciFunction f, u32 reg, u16 value) {
  Write16(ctx, RegAt(f, reg), value);
}
LINKINIT_FORWARD void PciWrite32(const LinkContext& ctx, PciFunction f, u32 reg, u32 value) {
  Write32(ctx, RegAt(f, reg), value);
}
LINKINIT_FORWARD void PciWrite64(const LinkContext& ctx, PciFunction f, u32 reg, u32 low,
                                 u32 high) {
  Write64(ctx, RegAt(f, reg), low, high);
}

// Read-change-write of one register: read once, apply `change` to the value,
// write the result back once (also when nothing changed). Returns it.
template <typename Change>
u32 Modify32(const LinkContext& ctx, RegAddr at, Change change) {
  const u32 value = change(Read32(ctx, at));
  Write32(ctx, at, value);
  return value;
}
template <typename Change>
u8 Modify8(const LinkContext& ctx, RegAddr at, Change change) {
  const u8 value = static_cast<u8>(change(Read8(ctx, at)));
  Write8(ctx, at, value);
  return value;
}
template <typename Change>
u32 Modify32(const LinkContext& ctx, PciFunction f, u32 reg, Change change) {
  return Modify32(ctx, RegAt(f, reg), change);
}
template <typename Change>
u8 Modify8(const LinkContext& ctx, PciFunction f, u32 reg, Change change) {
  return Modify8(ctx, RegAt(f, reg), change);
}

LINKINIT_FORWARD u32 AndOr32(const LinkContext& ctx, PciFunction f, u32 reg, u32 and_mask,
                             u32 or_mask) {
  return AndOr32(ctx, RegAt(f, reg), and_mask, or_mask);
}
// The OR-only and AND-only forms, with their three arguments in registers.
u32 Or32(const LinkContext& ctx, RegAddr at, u32 or_mask);
u32 And32(const LinkContext& ctx, RegAddr at, u32 and_mask);
LINKINIT_FORWARD u32 Or32(const LinkContext& ctx, PciFunction f, u32 reg, u32 or_mask) {
  return Or32(ctx, RegAt(f, reg), or_mask);
}
LINKINIT_FORWARD u32 And32(const LinkContext& ctx, PciFunction f, u32 reg, u32 and_mask) {
  return And32(ctx, RegAt(f, reg), and_mask);
}

// Replace one field, Bits<Hi, Lo>, by read-change-write.
template <typename Field>
u32 ModifyField32(const LinkContext& ctx, RegAddr at, u32 field_value) {
  return AndOr32(ctx, at, ~Field::kMask, (field_value & Field::kMax) << Field::kLo);
}
template <typename Field>
u32 ModifyField32(const LinkContext& ctx, PciFunction f, u32 reg, u32 field_value) {
  return ModifyField32<Field>(ctx, RegAt(f, reg), field_value);
}

}  // namespace linkinit
