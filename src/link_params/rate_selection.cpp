#include "ground/context.h"
#include "ground/outcome.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

u8 RateLow(const PortRecord& port) {
  return port.rate[2];
}
u8 RateHigh(const PortRecord& port) {
  return port.rate[3];
}

bool IsRateCode(u8 code) {
  return code >= 1 && code <= 3;
}

u8 WantedRate(u8 request) {
  if (IsRateCode(request) || request == RATE_REQUEST_KEEP) return request;
  return 0;
}

// The hub is taken at the requested rate only where that cannot ask for a
// rate change on every boot: the request must be a rate the ports can run.
u8 CurrentHubRate(const LinkContext& ctx, u8 wanted, u8 common) {
  const HostBlock& host = HostOf(ctx);
  const bool assume = host.assume_requested_rate != 0 && HubNode(ctx).revision < 0x10 &&
                      IsRateCode(wanted) &&
                      (common == RATE_NONE || RateFitsAllPorts(ctx, wanted) != 0);
  return assume ? wanted : ReadHubLinkRate(ctx);
}

void RequestRateChange(const LinkContext& ctx, u8 status, u8 rate) {
  SetPhaseStatus(ctx, status);
  HostOf(ctx).new_link_rate = rate;
  RecordOutcome(ctx, OUTCOME_RATE_CHANGE);
}

void KeepRate(LinkContext& ctx, u8 rate) {
  ctx.link_rate = rate;
  ApplyLinkRate(ctx, rate);
}

}  // namespace

// 126 is what a port reports when it runs up to the top rate.
__attribute__((noinline)) u8 CommonRateCode(u8 lowest_high) {
  switch (lowest_high) {
    case 18:
      return 1;
    case 22:
      return 2;
    case 24:
    case 126:
      return 3;
    default:
      return RATE_NONE;
  }
}

u8 HighestCommonRate(const LinkContext& ctx) {
  u8 lowest_high = 0xFF;
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0) {
    ForEachActivePort(processor, [&](const PortRecord& port) {
      if (RateHigh(port) < lowest_high) lowest_high = RateHigh(port);
    });
  }
  return CommonRateCode(lowest_high);
}

u8 RateFitsAllPorts(const LinkContext& ctx, u8 code) {
  const u8 ratio = RateRatio(code);
  u8 fits = 0;
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return 0;
  for (const PortRecord* port = NextActivePort(processor, nullptr); port != nullptr;
       port = NextActivePort(processor, port)) {
    if (ratio < RateLow(*port) || ratio > RateHigh(*port)) return 0;
    fits = 1;
  }
  return fits;
}

// Field values 0, 1, 2 are rate codes 1, 2, 3; 3 means no rate.
u8 ReadHubLinkRate(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  u32 field = 0;
  if (hub.present != 0) {
    field = Bits<1, 0>::Get(Read32(ctx, OnBus(hub.bus, HUB_LINK_RATE)));
  }
  return field == 3 ? 0 : static_cast<u8>(field + 1);
}

void WriteNextRate(const PortRecord& port, u8 ratio) {
  PortWrite32(port, InBlock(0, PROCESSOR_NEXT_RATE_REG), Bits<6, 0>::Replace(0, ratio));
}

void ApplyLinkRate(const LinkContext& ctx, u8 code) {
  const u8 ratio = RateRatio(code);
  SetStatusByte0(ctx, RATE_WRITING_NEXT_RATE);
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return;
  ForEachActivePort(processor, [&](const PortRecord& port) { WriteNextRate(port, ratio); });
}

// A rate other than the hub's is applied through a reset: this boot only
// records it; once the hub runs at it, the hub's rate is kept and written.
// Each finding's status is followed by that of the rate kept, then by that
// of the change asked for.
void SelectLinkRate(LinkContext& ctx) {
  static_assert(RATE_KEEP_HUB_RATE == RATE_NO_COMMON + 1 &&
                RATE_CHANGE_TO_WANTED == RATE_NO_COMMON + 2);
  static_assert(RATE_KEPT == RATE_COMMON_FOUND + 1 && RATE_CHANGE == RATE_COMMON_FOUND + 2);
  const u8 request = HostOf(ctx).link_rate_request;
  if (request == RATE_REQUEST_SKIP) return;
  u8 wanted = WantedRate(request);
  const u8 common = HighestCommonRate(ctx);
  const u8 current = CurrentHubRate(ctx, wanted, common);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  u8 found = RATE_NO_COMMON;
  if (common != RATE_NONE) {
    if (wanted == RATE_REQUEST_KEEP) wanted = current;
    if (wanted == 0 || RateFitsAllPorts(ctx, wanted) == 0) wanted = common;
    found = RATE_COMMON_FOUND;
  } else if (wanted == RATE_REQUEST_KEEP) {
    wanted = 0;  // without a common rate, keeping the hub's rate asks for nothing
  }
  SetPhaseStatus(ctx, found);
  if (wanted != 0 && wanted != current) {
    RequestRateChange(ctx, static_cast<u8>(found + 2), wanted);
    return;
  }
  SetPhaseStatus(ctx, static_cast<u8>(found + 1));
  KeepRate(ctx, current);
}

}  // namespace linkinit
