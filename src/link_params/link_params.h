// Link parameter programming: the link rate, every active port's electrical
// parameters for that rate, idle hub ports, the processor's link slots, and
// on the boot after the applying reset the bit 22 settings and the setting
// sweep of a revision-19 hub.
#pragma once

#include "ground/records.h"
#include "hw_access/pci.h"
#include "hw_access/port_registers.h"
#include "hw_access/register_map.h"
#include "platform/platform.h"

namespace linkinit {

// link_rate_request values that are not rate codes.
inline constexpr u8 RATE_REQUEST_SKIP = 6;
inline constexpr u8 RATE_REQUEST_KEEP = 32;

// The phase and the hub controls it prepares on every boot.
void ProgramLinkParameters(LinkContext& ctx);
void PrepareHubPortControls(LinkContext& ctx);
// A hub port's control and mask A registers in the hub control function, on
// the port's bus.
RegAddr HubPortControlOf(const PortRecord& hub_port);
RegAddr HubPortMaskOf(const PortRecord& hub_port);

// Link rate selection.
LINKINIT_PHASE void SelectLinkRate(LinkContext& ctx);
u8 HighestCommonRate(const LinkContext& ctx);
// The rate code of the lowest highest ratio of the active processor ports.
u8 CommonRateCode(u8 lowest_high);
u8 RateFitsAllPorts(const LinkContext& ctx, u8 code);
u8 ReadHubLinkRate(const LinkContext& ctx);
void ApplyLinkRate(const LinkContext& ctx, u8 code);
void WriteNextRate(const PortRecord& port, u8 ratio);

// Per-port parameters from the caller's settings for link_rate.
void ProgramPortParameters(LinkContext& ctx);
void ProgramNodePorts(const NodeRecord& node, HostBlock& host);
RateSettings* FindRateSettings(const PortRecord& port, u8 index, HostBlock& host);
void DefaultProcessorTuningB(FieldOverride (&overrides)[3]);
void ApplyTuningA(const PortRecord& port, const FieldOverride (&overrides)[3]);
void ApplyTuningB(const PortRecord& port, const FieldOverride (&overrides)[3]);
void ApplyTuningC(const PortRecord& port, const FieldOverride (&overrides)[3]);
// The rate and bit 13 steps take the link control register by the port's
// node, the caller having chosen it once.
u32 LinkControlByNode(const PortRecord& port);
void SetRateControlBit(const PortRecord& port, u32 link_control);
void SetLinkControlBit13(const PortRecord& port, u32 link_control);
inline void SetRateControlBit(const PortRecord& port) {
  SetRateControlBit(port, LinkControlByNode(port));
}
// The link control register is chosen by the function's bus here.
void SetLinkControlBit7(const LinkContext& ctx, PciFunction f);
inline void SetLinkControlBit7(const LinkContext& ctx, u8 bus, u8 device, u8 function) {
  SetLinkControlBit7(ctx, PciFunction{bus, device, function});
}
void ApplyHubPortB48(const NodeRecord& hub);

// Select/data sequences.
inline constexpr u32 PORT_SEQ_CONSTANT = 0x9484A;
inline constexpr u32 PORT_SEQ_CONSTANT_RATE1 = 0x9444A;
u32 PortSeqConstant(const LinkContext& ctx);
void ProgramPortSequence(const PortRecord& port, const RateSettings& rs);
void ProgramHubPortSequence(const PortRecord& port, const RateSettings& rs);
void ApplyHubRev16PortSet(const PortRecord& port);

// Bit 22 of the link control register.
LINKINIT_PHASE void ApplyFeature22(LinkContext& ctx);
u8 EnableFeature22(const PortRecord& port);
u8 DisableFeature22(const PortRecord& port);

// The processor's two link slots.
LINKINIT_PHASE void ProgramLinkSlots(LinkContext& ctx);
void MergeSlotFields(const PortRecord& port, u8 slot);

// Hub ports whose link is down.
void ParkIdleHubPorts(LinkContext& ctx);
void ParkHubPort(const PortRecord& port);

// The revision-19 sweep of processor tuning register C bits 23:16.
struct __attribute__((packed)) SweepEntry {
  u8 setting;
  u8 state;
  u32 reading_a;
  u32 reading_b;
};
static_assert(__builtin_offsetof(SweepEntry, state) == 1);
static_assert(__builtin_offsetof(SweepEntry, reading_a) == 2);
static_assert(__builtin_offsetof(SweepEntry, reading_b) == 6);
static_assert(sizeof(SweepEntry) == 10);

inline constexpr u8 SWEEP_ENTRIES = 16;
inline constexpr u8 SWEEP_START = 0xF0;
inline constexpr u8 SWEEP_STEP = 0x10;
inline constexpr u8 SWEEP_STATE_DONE = 0x40;
// States that make an entry the choice: with the smaller offsets (2 for
// clean readings, else 4) or the larger ones (5 for clean readings, else 3).
inline constexpr u8 SWEEP_STATE_SMALL_OFFSET = 0x50;
inline constexpr u8 SWEEP_STATE_LARGE_OFFSET = 0x30;
inline constexpr u8 SWEEP_FALLBACK = 0x41;

// The module's only writable object of its own; it lies inside the image.
LINKINIT_MODULE_DATA_EXTERN SweepEntry SweepTable[SWEEP_ENTRIES];
static_assert(sizeof(SweepTable) == 160);

void TuneRev19Links(LinkContext& ctx);
void PrepareRev19Sweep(LinkContext& ctx);
void SweepPortSetting(const NodeRecord& processor);
u8 ChooseSweepSetting(const SweepEntry (&table)[SWEEP_ENTRIES]);
void FinishRev19Sweep(LinkContext& ctx);
void SetHubControlBit0(const PortRecord& hub_port);

}  // namespace linkinit
