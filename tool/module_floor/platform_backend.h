// Floor backend: every read hands back the next traced value, every store
// and port write only counts; no address is looked at. The module's work
// between accesses is all that is left. Each address and stored value is
// still computed (Keep), as the module must: without that the compiler
// would drop the module's address arithmetic, which no backend can skip.
#pragma once

#include "ground/types.h"
#include "tape.h"

// The floor build runs on one thread at a time.
#define LINKINIT_MODULE_DATA(section_name)
#define LINKINIT_MODULE_DATA_EXTERN extern

namespace linkinit::platform {

inline void KeepOne(u64 v) {
  __asm__ volatile("" : : "r"(v));
}
template <typename... T>
inline void Keep(T... v) {
  (KeepOne(v), ...);
}

inline u8 Load8(u32 phys) {
  Keep(phys);
  module_floor::Count();
  return static_cast<u8>(module_floor::Next());
}
inline u16 Load16(u32 phys) {
  Keep(phys);
  module_floor::Count();
  return static_cast<u16>(module_floor::Next());
}
inline u32 Load32(u32 phys) {
  Keep(phys);
  module_floor::Count();
  return module_floor::Next();
}
inline void Store8(u32 phys, u8 v) {
  Keep(phys, v);
  module_floor::Count();
}
inline void Store16(u32 phys, u16 v) {
  Keep(phys, v);
  module_floor::Count();
}
inline void Store32(u32 phys, u32 v) {
  Keep(phys, v);
  module_floor::Count();
}
inline void OutByte(u16 port, u8 value) {
  Keep(port, value);
  module_floor::Count();
}
inline u64 ReadMsr(u32 msr) {
  Keep(msr);
  module_floor::Count();
  const u64 low = module_floor::Next();
  return low | static_cast<u64>(module_floor::Next()) << 32;
}
inline void WriteMsr(u32 msr, u64 value) {
  Keep(msr, value);
  module_floor::Count();
}
inline CpuidResult Cpuid(u32 leaf, u32 subleaf) {
  Keep(leaf, subleaf);
  module_floor::Count();
  CpuidResult r;
  r.eax = module_floor::Next();
  r.ebx = module_floor::Next();
  r.ecx = module_floor::Next();
  r.edx = module_floor::Next();
  return r;
}
[[noreturn]] inline void HaltForever() {
  module_floor::Count();
  module_floor::Stop(module_floor::TapeEnd::kHalted);
}
[[noreturn]] inline void SpinForever() {
  module_floor::Stop(module_floor::TapeEnd::kFatal);
}
inline u32 PhysOf(const void* p) {
  const module_floor::Tape& t = *module_floor::g_tape;
  return t.host_block_address + static_cast<u32>(static_cast<const u8*>(p) - t.host_block);
}
inline void* FromPhys(u32 phys) {
  if (phys == 0) return nullptr;
  const module_floor::Tape& t = *module_floor::g_tape;
  return t.host_block + (phys - t.host_block_address);
}

}  // namespace linkinit::platform
