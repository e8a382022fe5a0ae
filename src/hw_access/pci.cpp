#include "hw_access/pci.h"

#include "platform/platform.h"

namespace linkinit {
namespace {

constexpr u32 kOffsetMask = 0x0FFFFFFF;

u32 WindowAddress(const LinkContext& ctx, u32 offset) {
  return ctx.window_base + offset;
}

// The 64-bit operations address the window without a width nibble; the
// register + 4 is not masked, so offset 0xFFC reaches the next function.
u32 Window64Address(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  return WindowAddress(ctx, MakePciAddress(0, bus, device, function, reg));
}

}  // namespace

PciAddress MakePciAddress(u8 width, u8 bus, u8 device, u8 function, u32 reg) {
  return ((((static_cast<u32>(width) * 256 + bus) * 32 + (device & 0x1Fu)) * 8 + (function & 7u)) *
          4096) +
         (reg & 0xFFFu);
}

void PciAccess(const LinkContext& ctx, PciAddress address, u32* destination) {
  const u32 phys = WindowAddress(ctx, address & kOffsetMask);
  switch (address >> 28) {
    case 1:
      *destination = platform::Load8(phys);
      break;
    case 2:
      *destination = platform::Load16(phys);
      break;
    case 4:
      *destination = platform::Load32(phys);
      break;
    default:
      break;
  }
}

void PciAccess(const LinkContext& ctx, PciAddress address, u32 value) {
  const u32 phys = WindowAddress(ctx, address & kOffsetMask);
  switch (address >> 28) {
    case 1:
      platform::Store8(phys, static_cast<u8>(value));
      break;
    case 2:
      platform::Store16(phys, static_cast<u16>(value));
      break;
    case 4:
      platform::Store32(phys, value);
      break;
    default:
      break;
  }
}

u8 PciRead8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  u32 value = 0;
  PciAccess(ctx, MakePciAddress(1, bus, device, function, reg), &value);
  return static_cast<u8>(value);
}

u16 PciRead16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  u32 value = 0;
  PciAccess(ctx, MakePciAddress(2, bus, device, function, reg), &value);
  return static_cast<u16>(value);
}

u32 PciRead32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  u32 value = 0;
  PciAccess(ctx, MakePciAddress(4, bus, device, function, reg), &value);
  return value;
}

u64 PciRead64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg) {
  const u32 phys = Window64Address(ctx, bus, device, function, reg);
  const u32 low = platform::Load32(phys);
  const u32 high = platform::Load32(phys + 4);
  return (static_cast<u64>(high) << 32) | low;
}

void PciWrite8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u8 value) {
  PciAccess(ctx, MakePciAddress(1, bus, device, function, reg), static_cast<u32>(value));
}

void PciWrite16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u16 value) {
  PciAccess(ctx, MakePciAddress(2, bus, device, function, reg), static_cast<u32>(value));
}

void PciWrite32(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u32 value) {
  PciAccess(ctx, MakePciAddress(4, bus, device, function, reg), value);
}

void PciWrite64(const LinkContext& ctx, u8 bus, u8 device, u8 function, u32 reg, u32 low,
                u32 high) {
  const u32 phys = Window64Address(ctx, bus, device, function, reg);
  platform::Store32(phys, low);
  platform::Store32(phys + 4, high);
}

}  // namespace linkinit
