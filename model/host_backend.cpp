// The host backend of the platform facade: each operation is one call into
// the active modelled platform.
#include "model/platform_model.h"
#include "platform/platform.h"

namespace linkinit::platform {

using model::ActivePlatform;
using model::Platform;

// The template argument is the access width in bytes, and the cast narrows what Load returns to
// the type the facade promises.
u8 Load8(u32 phys) {
  return static_cast<u8>(Platform::Load<1>(phys));
}
u16 Load16(u32 phys) {
  return static_cast<u16>(Platform::Load<2>(phys));
}
u32 Load32(u32 phys) {
  return Platform::Load<4>(phys);
}
void Store8(u32 phys, u8 v) {
  Platform::Store<1>(phys, v);
}
void Store16(u32 phys, u16 v) {
  Platform::Store<2>(phys, v);
}
void Store32(u32 phys, u32 v) {
  Platform::Store<4>(phys, v);
}
void OutByte(u16 port, u8 value) {
  Platform::OutByte(port, value);
}
// MSR, CPUID, halt and spin calls go through the ActivePlatform pointer with no null test, so a
// platform must be active before they run.
u64 ReadMsr(u32 msr) {
  return ActivePlatform()->ReadMsr(msr);
}
void WriteMsr(u32 msr, u64 value) {
  ActivePlatform()->WriteMsr(msr, value);
}

CpuidResult Cpuid(u32 leaf, u32 subleaf) {
  u32 r[4];
  ActivePlatform()->Cpuid(leaf, subleaf, r);
  return CpuidResult{r[0], r[1], r[2], r[3]};
}

// There is no loop here, so whether control comes back depends on the model's Halt.
void HaltForever() {
  ActivePlatform()->Halt();
}
void SpinForever() {
  ActivePlatform()->Spin();
}
u32 PhysOf(const void* p) {
  return Platform::PhysOf(p);
}
void* FromPhys(u32 phys) {
  return Platform::FromPhys(phys);
}

}  // namespace linkinit::platform
