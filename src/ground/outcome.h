// Outcome flags: how phases ask the caller for a reset, and why.
#pragma once

#include "ground/records.h"

namespace linkinit {

// Phases pass one of these kinds to RecordOutcome, which ORs bits into the host's outcome_flags
// and, for reset requests, sets reset_kind; ResetRequired reads both back. Flags accumulate across
// calls, while a later request overwrites reset_kind.
inline constexpr u8 OUTCOME_RATE_CHANGE = 1;
inline constexpr u8 OUTCOME_PORT_PARAMS = 2;
inline constexpr u8 OUTCOME_COMPLETE = 3;
inline constexpr u8 OUTCOME_HUB_PARAMS = 4;
inline constexpr u8 OUTCOME_LINK_OPTIONS = 5;
inline constexpr u8 OUTCOME_PORT_MODE = 6;

// outcome_flags bits.
inline constexpr u32 OUTCOME_FLAG_COMPLETE = 0x001;
inline constexpr u32 OUTCOME_FLAG_RESET_A = 0x002;
inline constexpr u32 OUTCOME_FLAG_RESET_B = 0x004;
inline constexpr u32 OUTCOME_FLAG_LINKS_GOOD = 0x010;
// A reason must be a single bit, at most bit 15, since its bit number is packed into four bits per
// kind: 0x020 is bit 5.
inline constexpr u32 OUTCOME_FLAG_HUB_PARAMS = 0x020;
inline constexpr u32 OUTCOME_FLAG_LINK_OPTIONS = 0x040;
inline constexpr u32 OUTCOME_FLAG_PORT_PARAMS = 0x080;
inline constexpr u32 OUTCOME_FLAG_RATE_CHANGE = 0x100;
inline constexpr u32 OUTCOME_FLAG_PORT_MODE = 0x200;

inline constexpr u8 RESET_KIND_NONE = 0;
inline constexpr u8 RESET_KIND_RESET = 1;
inline constexpr u8 RESET_KIND_RATE_CHANGE = 2;

inline constexpr u8 RATE_NONE = 0xFF;

// The words the tools print for the outcome bits and reset kinds.
struct OutcomeFlagText {
  u32 mask;
  const char* name;
  const char* text;
};

inline constexpr OutcomeFlagText OUTCOME_FLAG_TEXTS[] = {
    {OUTCOME_FLAG_COMPLETE, "COMPLETE", "the call completed every phase"},
    {OUTCOME_FLAG_RESET_A, "RESET_A", "a reset is requested"},
    {OUTCOME_FLAG_RESET_B, "RESET_B", "a reset is requested"},
    {OUTCOME_FLAG_LINKS_GOOD, "LINKS_GOOD", "every expected link end was good at an outcome"},
    {OUTCOME_FLAG_HUB_PARAMS, "HUB_PARAMS", "reason: hub link parameters rewritten"},
    {OUTCOME_FLAG_LINK_OPTIONS, "LINK_OPTIONS", "reason: link options changed"},
    {OUTCOME_FLAG_PORT_PARAMS, "PORT_PARAMS", "reason: per-port link parameters programmed"},
    {OUTCOME_FLAG_RATE_CHANGE, "RATE_CHANGE", "reason: link rate change"},
    {OUTCOME_FLAG_PORT_MODE, "PORT_MODE", "reason: port mode changed"},
};

// Entries stand in the order of the RESET_KIND values.
inline constexpr const char* RESET_KIND_TEXTS[] = {
    "no reset requested",
    "reset requested",
    "reset requested after a link rate change (new_link_rate)",
};

// Kind 0 only runs the links check, which follows every kind.
void RecordOutcome(const LinkContext& ctx, u8 kind);
// PORT_PARAMS counts only while link_program_mode is nonzero.
u8 ResetRequired(const HostBlock& host);
// Sums link_flag over active ports; with a hub present the sum must be exactly 2, without one the
// result is 0.
u8 AllLinksGood(const LinkContext& ctx);
// Looks up rate[0] of the processor node's first active port, so 24 gives 3; no match gives
// RATE_NONE.
u8 CurrentRateCode(const LinkContext& ctx);

// Rate codes 1, 2, 3 and their link ratios 18, 22, 24; 0 for any other code.
u8 RateRatio(u8 code);

}  // namespace linkinit
