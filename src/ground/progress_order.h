// Which code the progress port may show after which: the phase order of
// LinkInitEntry, ProgramLinkParameters, DetectNodes and DiscoverPorts as the
// port sees it, and where a call can end. The module does not read this
// table; the host tools use it to find the module's codes among the other
// codes a board records, and a test holds it to what every call writes.
#pragma once

#include "ground/codes.h"

namespace linkinit {

// How a call can end with a code as the last one on the port.
inline constexpr u8 ENDS_NEVER = 0;         // the module always writes another code
inline constexpr u8 ENDS_RETURN = 1;        // the code is the call's exit code
inline constexpr u8 ENDS_PHASE_STATUS = 2;  // returns with 0xE8 or 0xEB in the phase status
inline constexpr u8 ENDS_LINK_RESET = 4;    // RequestLinkReset resets the platform and halts
inline constexpr u8 ENDS_FATAL = 8;         // the code is a fatal code; the loop follows

struct ProgressStep {
  u8 code;
  u8 ends;
  u8 next[3];  // the codes that may follow; 0 ends the list (0 is never written)
};

inline constexpr u8 PROGRESS_FIRST = PROGRESS_CONTEXT_BUILT;

inline constexpr ProgressStep PROGRESS_ORDER[] = {
    {PROGRESS_CONTEXT_BUILT, ENDS_NEVER, {PROGRESS_IDENTITY_DONE}},
    {PROGRESS_IDENTITY_DONE, ENDS_NEVER, {PROGRESS_CONTEXT_PUBLISHED}},
    {PROGRESS_CONTEXT_PUBLISHED, ENDS_NEVER, {PROGRESS_HUB_ONLY_LINK, PROGRESS_NODES_DETECTED}},
    {PROGRESS_HUB_ONLY_LINK, ENDS_NEVER, {FATAL_TOPOLOGY, PROGRESS_NODES_DETECTED}},
    {PROGRESS_NODES_DETECTED, ENDS_NEVER, {PROGRESS_PORT_LAYOUT_DONE}},
    {PROGRESS_PORT_LAYOUT_DONE, ENDS_LINK_RESET, {FATAL_DISCOVERY, PROGRESS_HUB_CONTROLS}},
    {PROGRESS_HUB_CONTROLS, ENDS_NEVER, {PROGRESS_LINK_PARAMS}},
    {PROGRESS_LINK_PARAMS, ENDS_PHASE_STATUS, {PROGRESS_RATE_DONE, PROGRESS_HUB_TUNING}},
    {PROGRESS_RATE_DONE, ENDS_NEVER, {PROGRESS_PORT_PARAMS_DONE}},
    {PROGRESS_PORT_PARAMS_DONE, ENDS_NEVER, {PROGRESS_LINK_SLOTS}},
    {PROGRESS_LINK_SLOTS, ENDS_NEVER, {PROGRESS_HUB_TUNING}},
    {PROGRESS_HUB_TUNING,
     ENDS_NEVER,
     {EXIT_HUB_RESET, EXIT_STOP_TUNING, PROGRESS_PLATFORM_MODE_DONE}},
    {PROGRESS_PLATFORM_MODE_DONE, ENDS_NEVER, {PROGRESS_LATE_HUB_DONE}},
    {PROGRESS_LATE_HUB_DONE, ENDS_NEVER, {PROGRESS_NODE_IDS_DONE}},
    {PROGRESS_NODE_IDS_DONE, ENDS_NEVER, {PROGRESS_HUB_PORTS_DONE}},
    {PROGRESS_HUB_PORTS_DONE, ENDS_NEVER, {PROGRESS_REG_E0_DONE}},
    {PROGRESS_REG_E0_DONE, ENDS_NEVER, {EXIT_COMPLETE}},
    {EXIT_HUB_RESET, ENDS_RETURN, {}},
    {EXIT_STOP_TUNING, ENDS_RETURN, {}},
    {EXIT_COMPLETE, ENDS_RETURN, {}},
    {FATAL_TOPOLOGY, ENDS_FATAL, {}},
    {FATAL_DISCOVERY, ENDS_FATAL, {}},
};

// The row of a code, or nullptr for a code the module never writes to the port.
constexpr const ProgressStep* FindProgressStep(u8 code) {
  for (const ProgressStep& s : PROGRESS_ORDER) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

constexpr bool ProgressMayFollow(u8 code, u8 next) {
  if (next == 0) return false;
  for (const ProgressStep& s : PROGRESS_ORDER) {
    if (s.code != code) continue;
    for (u8 n : s.next) {
      if (n == next) return true;
    }
  }
  return false;
}

static_assert(ProgressMayFollow(PROGRESS_LINK_PARAMS, PROGRESS_HUB_TUNING));
static_assert(!ProgressMayFollow(EXIT_COMPLETE, PROGRESS_FIRST));

}  // namespace linkinit
