#include "ground/outcome.h"

#include "ground/context.h"

namespace linkinit {
namespace {

// The reason each kind adds to its reset request, as the bit number of its
// flag, four bits per kind: one constant in the code instead of a table
// reached through the image's base. Kinds 0 and 3 add no reason and never
// look one up.
constexpr u32 ReasonBit(u8 kind, u32 flag) {
  return static_cast<u32>(__builtin_ctz(flag)) << (4 * kind);
}
constexpr u32 kOutcomeReasonBits = ReasonBit(OUTCOME_RATE_CHANGE, OUTCOME_FLAG_RATE_CHANGE) |
                                   ReasonBit(OUTCOME_PORT_PARAMS, OUTCOME_FLAG_PORT_PARAMS) |
                                   ReasonBit(OUTCOME_HUB_PARAMS, OUTCOME_FLAG_HUB_PARAMS) |
                                   ReasonBit(OUTCOME_LINK_OPTIONS, OUTCOME_FLAG_LINK_OPTIONS) |
                                   ReasonBit(OUTCOME_PORT_MODE, OUTCOME_FLAG_PORT_MODE);

constexpr u32 OutcomeReason(u8 kind) {
  return 1u << ((kOutcomeReasonBits >> (4 * kind)) & 0xFu);
}
static_assert(OutcomeReason(OUTCOME_RATE_CHANGE) == OUTCOME_FLAG_RATE_CHANGE &&
              OutcomeReason(OUTCOME_PORT_PARAMS) == OUTCOME_FLAG_PORT_PARAMS &&
              OutcomeReason(OUTCOME_HUB_PARAMS) == OUTCOME_FLAG_HUB_PARAMS &&
              OutcomeReason(OUTCOME_LINK_OPTIONS) == OUTCOME_FLAG_LINK_OPTIONS &&
              OutcomeReason(OUTCOME_PORT_MODE) == OUTCOME_FLAG_PORT_MODE);

u8 SumLinkFlags(const NodeRecord& node) {
  u8 sum = 0;
  if (node.present == 0) return 0;
  ForEachActivePort(node,
                    [&](const PortRecord& port) { sum = static_cast<u8>(sum + port.link_flag); });
  return sum;
}

}  // namespace

u8 RateRatio(u8 code) {
  switch (code) {
    case 1:
      return 18;
    case 2:
      return 22;
    case 3:
      return 24;
    default:
      return 0;
  }
}

void RecordOutcome(const LinkContext& ctx, u8 kind) {
  HostBlock& host = HostOf(ctx);
  if (kind == OUTCOME_COMPLETE) {
    host.outcome_flags |= OUTCOME_FLAG_COMPLETE;
    host.current_link_rate = CurrentRateCode(ctx);
  } else if (kind >= OUTCOME_RATE_CHANGE && kind <= OUTCOME_PORT_MODE) {
    host.outcome_flags |= OUTCOME_FLAG_RESET_A | OUTCOME_FLAG_RESET_B | OutcomeReason(kind);
    host.reset_kind = kind == OUTCOME_RATE_CHANGE ? RESET_KIND_RATE_CHANGE : RESET_KIND_RESET;
  }
  if (AllLinksGood(ctx) != 0) host.outcome_flags |= OUTCOME_FLAG_LINKS_GOOD;
}

// A port mode change alone lets the call run to its end: the caller sees
// that reset request only after the call.
u8 ResetRequired(const HostBlock& host) {
  if (host.reset_kind == 0) return 0;
  const u32 flags = host.outcome_flags;
  if ((flags & (OUTCOME_FLAG_HUB_PARAMS | OUTCOME_FLAG_LINK_OPTIONS | OUTCOME_FLAG_RATE_CHANGE)) !=
      0) {
    return 1;
  }
  return (flags & OUTCOME_FLAG_PORT_PARAMS) != 0 && host.link_program_mode != 0 ? 1 : 0;
}

u8 AllLinksGood(const LinkContext& ctx) {
  const u8 sum = static_cast<u8>(SumLinkFlags(ProcessorNode(ctx)) + SumLinkFlags(HubNode(ctx)));
  switch (TopologyKind(ctx)) {
    case 1:
      return sum == 2 ? 1 : 0;
    case 2:
      return sum == 4 ? 1 : 0;
    default:
      return 0;
  }
}

u8 CurrentRateCode(const LinkContext& ctx) {
  const NodeRecord& node = ProcessorNode(ctx);
  if (node.present == 0) return RATE_NONE;
  if (const PortRecord* port = NextActivePort(node, nullptr)) {
    for (u8 code = 1; code <= 3; ++code) {
      if (RateRatio(code) == port->rate[0]) return code;
    }
  }
  return RATE_NONE;
}

}  // namespace linkinit
