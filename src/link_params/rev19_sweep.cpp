#include "ground/context.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"
#include "topology/topology.h"

namespace linkinit {

// Placed as initialised data: the flat image carries its bytes, and no
// zero-fill section has to be turned into file bytes at link time.
LINKINIT_MODULE_DATA(".data.sweep_table") SweepEntry SweepTable[SWEEP_ENTRIES];

namespace {

constexpr u8 kRev19 = 0x13;
constexpr u32 kHubPortSettled = 0x108;

using SweptSetting = Bits<23, 16>;

bool IsRev19Hub(const NodeRecord& hub) {
  return hub.present != 0 && hub.revision == kRev19;
}

// A setting takes effect on the hub port's side with its bit 0. One copy
// for the sweep and the final choice.
__attribute__((noinline)) void WriteSweptSetting(const PortRecord& port, const PortRecord& hub_port,
                                                 u8 setting) {
  PortAndOr32(port, InBlock(0, PROCESSOR_TUNING_C_REG), ~SweptSetting::kMask,
              SweptSetting::Replace(0, setting));
  SetHubControlBit0(hub_port);
}

// Entry k gets setting 0xF0 - 16k; returns 1 when the hub reports the
// early-stop state, leaving that setting in place.
u8 SweepEntries(const PortRecord& port, const PortRecord& hub_port) {
  const WindowAddr hub_block = PortBlockInWindow(hub_port, 0);
  u8 setting = SWEEP_START;
  for (u8 k = 0; k < SWEEP_ENTRIES; ++k) {
    SweepEntry& entry = SweepTable[k];
    entry.setting = setting;
    WriteSweptSetting(port, hub_port, setting);
    entry.state = static_cast<u8>(Bits<31, 24>::Get(Read32At(hub_block + HUB_PORT_STATE_REG)));
    entry.reading_a = Read32At(hub_block + HUB_PORT_READING_A_REG);
    entry.reading_b = Read32At(hub_block + HUB_PORT_READING_B_REG);
    if (entry.state == SWEEP_STATE_DONE) return 1;
    if (setting == 0) break;
    setting = static_cast<u8>(setting - SWEEP_STEP);
  }
  return 0;
}

// The sweep needs the far end of an active port on a revision-19 hub; a
// port without a peer is left alone like one whose peer is elsewhere.
const PortRecord* SweptPeer(const PortRecord& port) {
  const PortRecord* peer = PeerOf(port);
  if (peer == nullptr || IsProcessorPort(*peer) != 0) return nullptr;
  return OwnerOf(*peer).revision == kRev19 ? peer : nullptr;
}

}  // namespace

// The first entry in sweep order whose state qualifies, plus an offset by
// its state and whether the hub's readings were clean.
u8 ChooseSweepSetting(const SweepEntry (&table)[SWEEP_ENTRIES]) {
  for (const SweepEntry& entry : table) {
    const bool small = entry.state == SWEEP_STATE_SMALL_OFFSET;
    if (!small && entry.state != SWEEP_STATE_LARGE_OFFSET) continue;
    const bool clean = (entry.reading_a | entry.reading_b) == 0;
    u8 offset = small ? 2 : 5;
    if (!clean) offset = small ? 4 : 3;
    return static_cast<u8>(entry.setting + offset);
  }
  return SWEEP_FALLBACK;
}

void SetHubControlBit0(const PortRecord& hub_port) {
  PortOr32(hub_port, InBlock(0, HUB_LINK_CONTROL_REG), Bit<0>::kMask);
}

void PrepareRev19Sweep(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (!IsRev19Hub(hub)) return;
  ForEachActivePort(
      hub, [&](const PortRecord& port) { And32(ctx, HubPortMaskOf(port), ~Bit<5>::kMask); });
}

// No delay between a setting, the hub's bit 0 and the hub's reports.
void SweepPortSetting(const NodeRecord& processor) {
  if (processor.present == 0) return;
  ForEachActivePort(processor, [&](const PortRecord& port) {
    const PortRecord* hub_port = SweptPeer(port);
    if (hub_port == nullptr) return;
    MemFill(SweepTable, 0, sizeof SweepTable, 1);
    PortOr32(port, InBlock(0, PROCESSOR_LINK_CONTROL_REG), Bit<3>::kMask);
    if (SweepEntries(port, *hub_port) != 0) return;
    WriteSweptSetting(port, *hub_port, ChooseSweepSetting(SweepTable));
  });
}

// Overwrites the hub port control register, bit 0 of the hub controls
// included.
void FinishRev19Sweep(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (IsRev19Hub(hub)) {
    ForEachActivePort(hub, [&](const PortRecord& port) {
      Write32(ctx, HubPortControlOf(port), kHubPortSettled);
      Or32(ctx, HubPortMaskOf(port), Bit<5>::kMask);
    });
  }
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return;
  ForEachActivePort(processor, [&](const PortRecord& port) {
    if (port.role_flag != 0) PortOr32(port, InBlock(1, PROCESSOR_PORT_ROLE_REG), 0x180000);
  });
}

// Only with exactly one revision-19 hub; a second one cannot occur here.
void TuneRev19Links(LinkContext& ctx) {
  const u8 rev19_hubs = HubNode(ctx).revision == kRev19 ? 1 : 0;
  if (IsTopologyKind2(ctx) != 0) return;
  if (rev19_hubs != 1) return;
  PrepareRev19Sweep(ctx);
  SweepPortSetting(ProcessorNode(ctx));
  FinishRev19Sweep(ctx);
}

}  // namespace linkinit
