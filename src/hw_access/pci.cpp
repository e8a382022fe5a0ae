/*
 * Turns register places into memory-mapped addresses and carries out the loads and stores there.
 * The calls that take a context and a place first add the window base through InWindow; the At
 * forms take an address already resolved that way, so the base must not be added twice. The
 * read-change-write calls are a separate load and store with no locking here. PciAccess unpacks
 * the encoded form and hands it to the same width-specific calls.
 */
#include "hw_access/pci.h"

#include "platform/platform.h"

namespace linkinit {

WindowAddr InWindow(const LinkContext& ctx, RegAddr at) {
  return ctx.window_base + at;
}

u8 Read8(const LinkContext& ctx, RegAddr at) {
  return platform::Load8(InWindow(ctx, at));
}
u16 Read16(const LinkContext& ctx, RegAddr at) {
  return platform::Load16(InWindow(ctx, at));
}
u32 Read32(const LinkContext& ctx, RegAddr at) {
  return platform::Load32(InWindow(ctx, at));
}
// The halves come from separate loads, so a register that changes between them can give a mixed
// value.
u64 Read64(const LinkContext& ctx, RegAddr at) {
  const WindowAddr phys = InWindow(ctx, at);
  const u32 low = platform::Load32(phys);
  const u32 high = platform::Load32(phys + 4);
  return (static_cast<u64>(high) << 32) | low;
}

void Write8(const LinkContext& ctx, RegAddr at, u8 value) {
  platform::Store8(InWindow(ctx, at), value);
}
void Write16(const LinkContext& ctx, RegAddr at, u16 value) {
  platform::Store16(InWindow(ctx, at), value);
}
void Write32(const LinkContext& ctx, RegAddr at, u32 value) {
  platform::Store32(InWindow(ctx, at), value);
}
void Write64(const LinkContext& ctx, RegAddr at, u32 low, u32 high) {
  const WindowAddr phys = InWindow(ctx, at);
  platform::Store32(phys, low);
  platform::Store32(phys + 4, high);
}

// The OR comes after the AND, so a bit in both masks' reach ends up set: 0x12345678 with masks
// 0xFFFFFF00 and 0x0F becomes 0x1234560F.
u32 AndOr32At(WindowAddr phys, u32 and_mask, u32 or_mask) {
  const u32 value = (platform::Load32(phys) & and_mask) | or_mask;
  platform::Store32(phys, value);
  return value;
}

u32 Or32At(WindowAddr phys, u32 or_mask) {
  const u32 value = platform::Load32(phys) | or_mask;
  platform::Store32(phys, value);
  return value;
}

u32 And32At(WindowAddr phys, u32 and_mask) {
  const u32 value = platform::Load32(phys) & and_mask;
  platform::Store32(phys, value);
  return value;
}

// The whole register is compared, not just the masked bits. ORing in 0x40000 when that bit is
// already held returns 0 with no store, which lets callers ask for a reset only after a real
// change.
u8 UpdateIfChanged32At(WindowAddr phys, u32 and_mask, u32 or_mask) {
  const u32 held = platform::Load32(phys);
  const u32 value = (held & and_mask) | or_mask;
  if (value == held) return 0;
  platform::Store32(phys, value);
  return 1;
}

u8 Read8At(WindowAddr phys) {
  return platform::Load8(phys);
}
u16 Read16At(WindowAddr phys) {
  return platform::Load16(phys);
}
u32 Read32At(WindowAddr phys) {
  return platform::Load32(phys);
}
void Write8At(WindowAddr phys, u8 value) {
  platform::Store8(phys, value);
}
void Write16At(WindowAddr phys, u16 value) {
  platform::Store16(phys, value);
}
void Write32At(WindowAddr phys, u32 value) {
  platform::Store32(phys, value);
}

u32 AndOr32(const LinkContext& ctx, RegAddr at, u32 and_mask, u32 or_mask) {
  return AndOr32At(InWindow(ctx, at), and_mask, or_mask);
}

__attribute__((noinline)) u32 Or32(const LinkContext& ctx, RegAddr at, u32 or_mask) {
  return Or32At(InWindow(ctx, at), or_mask);
}

u32 And32(const LinkContext& ctx, RegAddr at, u32 and_mask) {
  return And32At(InWindow(ctx, at), and_mask);
}

u8 UpdateIfChanged32(const LinkContext& ctx, RegAddr at, u32 and_mask, u32 or_mask) {
  return UpdateIfChanged32At(InWindow(ctx, at), and_mask, or_mask);
}

// The place stays below bit 28, so adding the width cannot carry: width 4, bus 0, device 13,
// function 0, register 0xF8 gives 0x400680F8.
PciAddress MakePciAddress(u8 width, u8 bus, u8 device, u8 function, u32 reg) {
  return (static_cast<u32>(width) << 28) + RegAt(bus, device, function, reg);
}

void PciAccess(const LinkContext& ctx, PciAddress address, u32* destination) {
  const RegAddr at = address & 0x0FFFFFFFu;
  switch (address >> 28) {
    case 1:
      *destination = Read8(ctx, at);
      break;
    case 2:
      *destination = Read16(ctx, at);
      break;
    case 4:
      *destination = Read32(ctx, at);
      break;
    // The destination keeps its old contents here, and the caller gets no sign of it.
    default:
      break;
  }
}

// The value is cut to the width: 0x1234 at width 1 stores 0x34.
void PciAccess(const LinkContext& ctx, PciAddress address, u32 value) {
  const RegAddr at = address & 0x0FFFFFFFu;
  switch (address >> 28) {
    case 1:
      Write8(ctx, at, static_cast<u8>(value));
      break;
    case 2:
      Write16(ctx, at, static_cast<u16>(value));
      break;
    case 4:
      Write32(ctx, at, value);
      break;
    default:
      break;
  }
}

}  // namespace linkinit
