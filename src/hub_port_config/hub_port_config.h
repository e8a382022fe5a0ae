// Hub port configuration: allocation sizes of processor and hub, the fields
// and node bits of the hub's device 16, function 1, the per-port overrides,
// and the platform-mode alternatives.
#pragma once

#include "ground/records.h"
#include "hub_port_config/field_setters.h"
#include "hw_access/port_registers.h"

namespace linkinit {

// Allocation sizes, small multiples of 8; alloc_c is also every active hub
// port's size.
struct AllocationSplit {
  u8 alloc_a;
  u8 alloc_b;
  u8 alloc_c;
};

void ConfigureHubPorts(const LinkContext& ctx);
void ApplyHubReg408Setting(const LinkContext& ctx);
// The hub's steps of the allocation sub-step without the presence test
// that the phase makes once for all three.
void ApplyHubReg408Setting(const LinkContext& ctx, const NodeRecord& hub);
void WriteHubPortSizes(const LinkContext& ctx, const NodeRecord& hub,
                       const u8 (&port_sizes)[PORTS_PER_NODE]);
void DeriveHubSizeLimit(const LinkContext& ctx, const NodeRecord& hub);
void ApplyHubReg454Setting(const NodeRecord& hub);
void ApplyHubReg64Setting(const LinkContext& ctx, const NodeRecord& hub);
void SetHubPortFF4Bit3(const NodeRecord& hub);

// Port sizes: one per hub port, set and read only for active ports.
void ChooseAllocationSplit(const LinkContext& ctx, AllocationSplit& split,
                           u8 (&port_sizes)[PORTS_PER_NODE]);
void WriteProcessorAllocation(const LinkContext& ctx, const AllocationSplit& split);
void WriteProcessorSplitRegister(const LinkContext& ctx, PciFunction f,
                                 const AllocationSplit& split);
inline void WriteProcessorSplitRegister(const LinkContext& ctx, u8 bus, u8 device, u8 function,
                                        const AllocationSplit& split) {
  WriteProcessorSplitRegister(ctx, PciFunction{bus, device, function}, split);
}
void WriteHubPortSizes(const LinkContext& ctx, const u8 (&port_sizes)[PORTS_PER_NODE]);
u8 EncodePortSize(u8 size);
u8 DecodePortSize(u8 code);
void DeriveHubSizeLimit(const LinkContext& ctx);

// A short program: folded into the entry, it saves its own prologue.
void ApplyPlatformModeSettings(const LinkContext& ctx);
void ApplyAlternativeModeSettings(const NodeRecord& hub, const LinkContext& ctx);

}  // namespace linkinit
