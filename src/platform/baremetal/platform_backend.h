// Bare-metal backend: flat 32-bit protected mode, physical addresses are the
// module's own addresses.
#pragma once

#include "ground/types.h"

// The module's data lies in a section of its own inside the image.
#define LINKINIT_MODULE_DATA(section_name) __attribute__((section(section_name)))
#define LINKINIT_MODULE_DATA_EXTERN extern

namespace linkinit::platform {

inline u8 Load8(u32 phys) {
  return *reinterpret_cast<const volatile u8*>(phys);
}
inline u16 Load16(u32 phys) {
  return *reinterpret_cast<const volatile u16*>(phys);
}
inline u32 Load32(u32 phys) {
  return *reinterpret_cast<const volatile u32*>(phys);
}
inline void Store8(u32 phys, u8 v) {
  *reinterpret_cast<volatile u8*>(phys) = v;
}
inline void Store16(u32 phys, u16 v) {
  *reinterpret_cast<volatile u16*>(phys) = v;
}
inline void Store32(u32 phys, u32 v) {
  *reinterpret_cast<volatile u32*>(phys) = v;
}

inline void OutByte(u16 port, u8 value) {
  __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

inline u64 ReadMsr(u32 msr) {
  u32 lo, hi;
  __asm__ volatile("rdmsr" : "=a"(lo), "=d"(hi) : "c"(msr) : "memory");
  return (static_cast<u64>(hi) << 32) | lo;
}

inline void WriteMsr(u32 msr, u64 value) {
  __asm__ volatile("wrmsr"
                   :
                   : "c"(msr), "a"(static_cast<u32>(value)), "d"(static_cast<u32>(value >> 32))
                   : "memory");
}

// Into four scalars: a caller that keeps one word of the result then needs
// no frame for the other three.
inline CpuidResult Cpuid(u32 leaf, u32 subleaf) {
  u32 a, b, c, d;
  __asm__ volatile("cpuid"
                   : "=a"(a), "=b"(b), "=c"(c), "=d"(d)
                   : "a"(leaf), "c"(subleaf)
                   : "memory");
  return CpuidResult{a, b, c, d};
}

[[noreturn]] inline void HaltForever() {
  for (;;) __asm__ volatile("hlt" : : : "memory");
}

// The asm keeps the compiler from treating the loop as one it may remove.
[[noreturn]] inline void SpinForever() {
  for (;;) __asm__ volatile("" : : : "memory");
}

inline u32 PhysOf(const void* p) {
  return reinterpret_cast<u32>(p);
}
inline void* FromPhys(u32 phys) {
  return reinterpret_cast<void*>(phys);
}

}  // namespace linkinit::platform
