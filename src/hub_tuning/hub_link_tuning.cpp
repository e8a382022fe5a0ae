#include "ground/context.h"
#include "ground/outcome.h"
#include "hub_tuning/hub_tuning.h"
#include "hw_access/bits.h"
#include "status/progress.h"

namespace linkinit {
namespace {

bool UsesAlternativeHubParams(const HostBlock& host) {
  return host.platform_mode == 1 || host.platform_mode == 2;
}

// The set the check expects (element 7 of each is what the pool leaves), as
// its register value.
u32 ExpectedHubParams(const HostBlock& host) {
  return UsesAlternativeHubParams(host) ? PackHubParams(ALTERNATIVE_HUB_PARAMS)
                                        : PackHubParams(DEFAULT_HUB_PARAMS);
}

void WriteHubParamsValue(const PortRecord& port, u32 value) {
  PortWrite32(port, InBlock(1, HUB_PARAMS_REG), value);
}

}  // namespace

// Every change here takes effect only after a reset; the outcomes ask the
// caller for it, and the next boot finds the registers in place.
void TuneHubLinks(LinkContext& ctx) {
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  if (HubParamsMatch(ctx) == 0) {
    ProgramHubParams(ctx);
    RecordOutcome(ctx, OUTCOME_HUB_PARAMS);
  }
  if (SetHubPortMode(ctx) == 1) RecordOutcome(ctx, OUTCOME_PORT_MODE);
  SetPhaseStatus(ctx, TUNING_LINK_OPTIONS);
  if (NegotiateLinkOptions(ctx) == 1) RecordOutcome(ctx, OUTCOME_LINK_OPTIONS);
  ApplyHubRev16Settings(ctx);
  ApplyHubPortConstants(ctx);
  ApplyHubLateSetting(ctx);
  SetPhaseStatus(ctx, TUNING_DONE);
}

u8 HubParamsMatch(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return 1;
  const u32 expected = ExpectedHubParams(HostOf(ctx));
  u8 mismatches = 0;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    mismatches = static_cast<u8>(mismatches + CompareHubParams(port, expected));
  });
  return mismatches == 0 ? 1 : 0;
}

// Bits 31, 27, 23, 19, 15, 11 and 7 carry no element and are not compared.
u8 CompareHubParams(const PortRecord& port, u32 expected) {
  const u32 held = PortRead32(port, InBlock(1, HUB_PARAMS_REG));
  return (held & HUB_PARAMS_FIELDS) != expected ? 1 : 0;
}

void ProgramHubParams(LinkContext& ctx) {
  if (!UsesAlternativeHubParams(HostOf(ctx))) {
    ProgramDefaultHubParams(ctx);
    SetStatusByte1(ctx, HUB_PARAMS_DEFAULT_WRITTEN);
    return;
  }
  NodeRecord& hub = HubNode(ctx);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    SetStatusByte0(ctx, HUB_PARAMS_WRITING);
    WriteHubParamsValue(port, PackHubParams(ALTERNATIVE_HUB_PARAMS));
    SetStatusByte1(ctx, HUB_PARAMS_ALTERNATIVE_WRITTEN);
  });
}

void ProgramDefaultHubParams(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  SetStatusByte0(ctx, HUB_PARAMS_WRITING_DEFAULT);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    WriteHubParamsValue(port, PackHubParams(DEFAULT_HUB_PARAMS));
  });
  SetStatusByte0(ctx, HUB_PARAMS_WRITING);
}

// The whole register is written; nothing of it is kept.
void WriteHubParams(const LinkContext& ctx, const NodeRecord& hub, const HubLinkParams& params,
                    u8 port) {
  PciWrite32(ctx, PortBlock(hub.ports[port], 1), HUB_PARAMS_REG, PackHubParams(params));
}

}  // namespace linkinit
