// The module's only door to hardware. The build picks the backend by its
// include path: baremetal/ for the 32-bit target, host/ for the modelled
// platform. Both provide the same inline functions in namespace platform.
#pragma once

#include "ground/types.h"

namespace linkinit::platform {

struct CpuidResult {
  u32 eax, ebx, ecx, edx;
};

}  // namespace linkinit::platform

#include "platform_backend.h"

// What each backend provides:
//   u8/u16/u32 Load8/Load16/Load32(u32 phys)      one access of that width
//   void Store8/Store16/Store32(u32 phys, value)  one access of that width
//   void OutByte(u16 port, u8 value)
//   u64 ReadMsr(u32 msr), void WriteMsr(u32 msr, u64 value)
//   CpuidResult Cpuid(u32 leaf, u32 subleaf)
//   [[noreturn]] void HaltForever()   hlt, then never returns
//   [[noreturn]] void SpinForever()   endless loop without hlt
//   u32 PhysOf(const void*), void* FromPhys(u32)  HostBlock addresses
