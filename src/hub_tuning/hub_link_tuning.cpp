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

// The set the check expects, element 7 derived from the pool.
HubLinkParams ExpectedHubParams(const HostBlock& host) {
  HubLinkParams params = {{0, 1, 1, 1, 1, 1, 1, 0}};
  if (UsesAlternativeHubParams(host)) {
    params.element[3] = 3;
    params.element[4] = 4;
  }
  params.element[7] = HubParamsElement7(params.element[3], params.element[4]);
  return params;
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
  const HubLinkParams expected = ExpectedHubParams(HostOf(ctx));
  u8 mismatches = 0;
  ForEachActivePort(hub, [&](const PortRecord& port) {
    mismatches = static_cast<u8>(mismatches + CompareHubParams(ctx, hub, expected, port.index));
  });
  return mismatches == 0 ? 1 : 0;
}

// Bits 31, 27, 23, 19, 15, 11 and 7 carry no element and are not compared.
u8 CompareHubParams(const LinkContext& ctx, const NodeRecord& hub, const HubLinkParams& params,
                    u8 port) {
  const u32 value = PciRead32(ctx, PortBlock(hub.ports[port], 1), HUB_PARAMS_REG);
  const u8* e = params.element;
  if (Bits<30, 28>::Get(value) != e[5]) return 1;
  if (Bits<26, 24>::Get(value) != e[1]) return 1;
  if (Bits<22, 20>::Get(value) != e[2]) return 1;
  if (Bits<18, 16>::Get(value) != e[3]) return 1;
  if (Bits<14, 12>::Get(value) != e[4]) return 1;
  if (Bits<10, 8>::Get(value) != e[6]) return 1;
  if (Bits<6, 0>::Get(value) != e[7]) return 1;
  return 0;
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
    WriteHubParams(ctx, hub, ALTERNATIVE_HUB_PARAMS, port.index);
    SetStatusByte1(ctx, HUB_PARAMS_ALTERNATIVE_WRITTEN);
  });
}

void ProgramDefaultHubParams(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  SetStatusByte0(ctx, HUB_PARAMS_WRITING_DEFAULT);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    WriteHubParams(ctx, hub, DEFAULT_HUB_PARAMS, port.index);
  });
  SetStatusByte0(ctx, HUB_PARAMS_WRITING);
}

// The whole register is written; nothing of it is kept.
void WriteHubParams(const LinkContext& ctx, const NodeRecord& hub, const HubLinkParams& params,
                    u8 port) {
  const u8* e = params.element;
  const u32 value = Bits<30, 28>::Replace(0, e[5]) | Bits<26, 24>::Replace(0, e[1]) |
                    Bits<22, 20>::Replace(0, e[2]) | Bits<18, 16>::Replace(0, e[3]) |
                    Bits<14, 12>::Replace(0, e[4]) | Bits<10, 8>::Replace(0, e[6]) |
                    Bits<6, 0>::Replace(0, e[7]);
  PciWrite32(ctx, PortBlock(hub.ports[port], 1), HUB_PARAMS_REG, value);
}

}  // namespace linkinit
