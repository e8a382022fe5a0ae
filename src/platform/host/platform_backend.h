// Host backend: every access goes to the modelled platform of the host
// toolkit (model/host_platform.cpp). HaltForever and SpinForever end the call
// by unwinding back to the model's caller; the module never sees how.
#pragma once

#include "ground/types.h"

// Each thread that runs the module has its own copy of the module's data, so
// that bring-ups played side by side share nothing.
#define LINKINIT_MODULE_DATA(section_name) thread_local
#define LINKINIT_MODULE_DATA_EXTERN extern thread_local

namespace linkinit::platform {

u8 Load8(u32 phys);
u16 Load16(u32 phys);
u32 Load32(u32 phys);
void Store8(u32 phys, u8 v);
void Store16(u32 phys, u16 v);
void Store32(u32 phys, u32 v);
void OutByte(u16 port, u8 value);
u64 ReadMsr(u32 msr);
void WriteMsr(u32 msr, u64 value);
CpuidResult Cpuid(u32 leaf, u32 subleaf);
[[noreturn]] void HaltForever();
[[noreturn]] void SpinForever();
u32 PhysOf(const void* p);
void* FromPhys(u32 phys);

}  // namespace linkinit::platform
