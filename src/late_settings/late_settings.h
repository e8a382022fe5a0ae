// Late platform settings: the processor's link identifier in the hub, the
// hub's per-port mask registers, and the late revision-dependent settings.
#pragma once

#include "ground/records.h"
#include "hw_access/port_registers.h"

namespace linkinit {

// Folded into the entry, like the short programs below.
void ProgramHubNodeIds(const LinkContext& ctx);
u8 TrySetReg4CBit0(const LinkContext& ctx, const NodeRecord& hub);

void ConfigureHubPortMasks(const LinkContext& ctx, const NodeRecord& hub);
void SetHubPortFE4Bit22(const NodeRecord& hub, const PortRecord& port);
void ClearMaskABits(const NodeRecord& hub, u32& value);
void ClearHubReg80Bits9_8(const LinkContext& ctx, const NodeRecord& hub);

// Short leaf programs: folded into the entry, they add a few bytes to its
// frame and save their own prologues.
void ClearHubReg30EBit4(const NodeRecord& hub);
void ClearHubReg30EBit4(const LinkContext& ctx, const NodeRecord& hub);
void ProgramHubPeerMask(const LinkContext& ctx, const NodeRecord& hub);
void ApplyHubRev19LateFix(const LinkContext& ctx);
// The fix without the presence test that the entry makes once for the hub's
// late steps.
void ApplyHubRev19LateFix(const LinkContext& ctx, const NodeRecord& hub);
void ProgramHubPortRegE0(const LinkContext& ctx);

}  // namespace linkinit
