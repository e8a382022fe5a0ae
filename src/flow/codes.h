// Progress, phase status, sub-status, fatal and outcome codes, with the words
// the tools print for them. The module uses only the constants; the tables
// are read by the host toolkit, so module and decoder cannot drift.
#pragma once

#include "flow/types.h"

namespace linkinit {

// Holds the byte values a call reports as it moves from phase to phase and when it stops, with
// tables that turn those bytes back into words. A progress code marks the border between two
// phases, and a phase status has a meaning only beside the progress code it was written under, so
// its table is keyed by both. Fatal stops are pairs of a class and a cause. The table rows spell
// their codes as numbers, so a changed constant needs its rows changed by hand.
inline constexpr u16 DEFAULT_PROGRESS_PORT = 0x80;

// Progress codes (ReportProgress).
inline constexpr u8 PROGRESS_CONTEXT_BUILT = 0xA0;
inline constexpr u8 PROGRESS_IDENTITY_DONE = 0xA1;
inline constexpr u8 PROGRESS_CONTEXT_PUBLISHED = 0xA2;
// Outside the 0xA0 range because it does not end a phase: it appears in the middle of node
// detection, between 0xA2 and 0xA3, and only on the path where the processor is unreachable and
// the hub reports a link.
inline constexpr u8 PROGRESS_HUB_ONLY_LINK = 0x03;
inline constexpr u8 PROGRESS_NODES_DETECTED = 0xA3;
inline constexpr u8 PROGRESS_PORT_LAYOUT_DONE = 0xA4;
inline constexpr u8 PROGRESS_LINK_PARAMS = 0xA5;
inline constexpr u8 PROGRESS_HUB_CONTROLS = 0xA6;
inline constexpr u8 PROGRESS_RATE_DONE = 0xA7;
inline constexpr u8 PROGRESS_LINK_SLOTS = 0xA8;
inline constexpr u8 PROGRESS_PORT_PARAMS_DONE = 0xA9;
inline constexpr u8 PROGRESS_HUB_TUNING = 0xAA;
inline constexpr u8 PROGRESS_PLATFORM_MODE_DONE = 0xAB;
inline constexpr u8 PROGRESS_LATE_HUB_DONE = 0xAC;
inline constexpr u8 PROGRESS_NODE_IDS_DONE = 0xAD;
inline constexpr u8 PROGRESS_HUB_PORTS_DONE = 0xAE;
inline constexpr u8 PROGRESS_REG_E0_DONE = 0xAF;

// Exit codes of a call that returns.
inline constexpr u8 EXIT_RATE_CHANGE = 0xE8;       // phase status
// The exit codes use two channels. This one, 0xEA and 0xEC replace the progress code, while 0xE8
// and 0xEB go into the phase status and leave the progress code of the link parameter phase
// standing beside them.
inline constexpr u8 EXIT_HUB_RESET = 0xE9;         // progress
inline constexpr u8 EXIT_COMPLETE = 0xEA;          // progress
inline constexpr u8 EXIT_STOP_LINK_PARAMS = 0xEB;  // phase status
inline constexpr u8 EXIT_STOP_TUNING = 0xEC;       // progress

// Fatal code pairs.
inline constexpr u8 FATAL_TOPOLOGY = 0xE0;
// Zero is a real cause here, so a reader must decide from the first byte whether a fatal pair is
// present and must not take a zero second byte as "none".
inline constexpr u8 FATAL_TOPOLOGY_HUB_PORT0 = 0x00;
inline constexpr u8 FATAL_DISCOVERY = 0xE1;
inline constexpr u8 FATAL_DISCOVERY_PROCESSOR = 0x02;
inline constexpr u8 FATAL_DISCOVERY_HUB = 0x03;
inline constexpr u8 FATAL_DISCOVERY_PEER_MAP = 0x05;

// One code with its words. The text points at a string literal, so a row owns nothing and the
// tables can be built at compile time.
struct CodeText {
  u8 code;
  const char* text;
};

// The rows follow the order in which a call reports the codes, not their numeric order: 0xA6
// stands before 0xA5, and 0xA9 before 0xA8. Sorting them would lose that sequence. 0xE8 and 0xEB
// have no row because they are phase statuses and are found in the next table.
inline constexpr CodeText PROGRESS_TEXTS[] = {
    {0xA0, "LinkContext built; next: processor identity"},
    {0xA1, "processor identity done; next: publish context address"},
    {0xA2, "context address published; next: node detection"},
    {0x03, "node detection: processor unreachable, hub reports a link (hub link status bit 24)"},
    {0xA3, "node detection done; next: default port layout"},
    {0xA4, "default port layout done; next: port discovery and link reset request"},
    {0xA6, "link parameter programming: hub port controls prepared"},
    {0xA5, "link parameter programming: rate selection and parameter path"},
    {0xA7, "link parameter programming: rate step done, per-port parameters"},
    {0xA9, "link parameter programming: per-port parameters done, idle port parking"},
    {0xA8, "link parameter programming: processor link slots"},
    {0xAA, "hub link tuning"},
    {0xAB, "platform mode settings done; next: late hub settings"},
    {0xAC, "late hub settings done; next: hub node identifiers"},
    {0xAD, "hub node identifiers done; next: hub port configuration"},
    {0xAE, "hub ports configured; next: hub port register 0xE0"},
    {0xAF, "hub port register 0xE0 done; recording the outcome"},
    {0xE9, "exit: hub link tuning needs a reset"},
    {0xEA, "exit: every phase ran, call complete"},
    {0xEC, "exit: stop point after hub link tuning"},
    {0xE0, "fatal: unusable topology"},
    {0xE1, "fatal: port discovery failed"},
};

// Phase status values, by the phase that the last progress code names.
struct PhaseStatusText {
  u8 progress;  // the progress code under which the phase runs
  const char* phase;
  u8 status;
  const char* text;
};

// Search by progress code and status together, since the numbers restart in each phase: 7 is
// "done" under 0xA2, "common rate found" under 0xA5 and "register 0x80" under 0xAC. DetectNodes
// has rows for 5 and 7 under both 0xA2 and 0x03, because the progress code can change while that
// phase is still running.
inline constexpr PhaseStatusText PHASE_STATUS_TEXTS[] = {
    {0xA2, "DetectNodes", 1, "start"},
    {0xA2, "DetectNodes", 2, "processor node answers"},
    {0xA2, "DetectNodes", 5, "processor unreachable, hub reports a link"},
    {0xA2, "DetectNodes", 6, "processor unreachable, hub reports no link"},
    {0xA2, "DetectNodes", 7, "done"},
    {0x03, "DetectNodes", 5, "processor unreachable, hub reports a link"},
    {0x03, "DetectNodes", 7, "done"},
    {0xA4, "DiscoverPorts", 1, "processor node ports"},
    {0xA4, "DiscoverPorts", 2, "processor node done"},
    {0xA4, "DiscoverPorts", 3, "hub node ports"},
    {0xA4, "DiscoverPorts", 4, "hub node done"},
    {0xA4, "DiscoverPorts", 5, "node identifiers and peers"},
    {0xA4, "DiscoverPorts", 6, "done"},
    {0xA5, "SelectLinkRate", 1, "start"},
    {0xA5, "SelectLinkRate", 4, "no common rate"},
    {0xA5, "SelectLinkRate", 5, "no common rate, hub rate kept"},
    {0xA5, "SelectLinkRate", 6, "no common rate, rate change requested"},
    {0xA5, "SelectLinkRate", 7, "common rate found"},
    {0xA5, "SelectLinkRate", 8, "rate kept"},
    {0xA5, "SelectLinkRate", 9, "rate change requested"},
    {0xA5, "entry", 0xE8, "exit: link rate change needs a reset"},
    {0xA5, "entry", 0xEB, "exit: stop point after link parameter programming"},
    {0xA7, "ProgramPortParameters", 1, "processor ports"},
    {0xA7, "ProgramPortParameters", 2, "hub ports"},
    {0xA8, "ProgramLinkSlots", 1, "start"},
    {0xA8, "ProgramLinkSlots", 2, "done"},
    {0xAA, "TuneHubLinks", 1, "hub parameter sets and port mode"},
    {0xAA, "TuneHubLinks", 2, "link options and revision settings"},
    {0xAA, "TuneHubLinks", 3, "done"},
    {0xAB, "ProgramHubPeerMask", 1, "start"},
    {0xAB, "ProgramHubPeerMask", 2, "mask chosen"},
    {0xAB, "ProgramHubPeerMask", 3, "mask written"},
    {0xAB, "ProgramHubPeerMask", 4, "done"},
    {0xAC, "ProgramHubNodeIds", 1, "register 0x4C"},
    {0xAC, "ProgramHubNodeIds", 3, "register 0x4C done"},
    {0xAC, "ProgramHubNodeIds", 4, "register 0x4C done"},
    {0xAC, "ProgramHubNodeIds", 5, "register 0x4C done"},
    {0xAC, "ProgramHubNodeIds", 6, "register 0x4C done"},
    {0xAC, "ProgramHubNodeIds", 7, "register 0x80"},
    {0xAC, "ProgramHubNodeIds", 8, "register 0x8C"},
    {0xAD, "ConfigureHubPorts", 1, "allocation split"},
    {0xAD, "ConfigureHubPorts", 2, "size limit done"},
    {0xAD, "ConfigureHubPorts", 3, "node bits 0x58 and 0xC4"},
    {0xAD, "ConfigureHubPorts", 4, "register 0x4C bits 7:6"},
    {0xAD, "ConfigureHubPorts", 5, "register 0x4C bits 14:13"},
    {0xAD, "ConfigureHubPorts", 6, "register 0x4C bit 9"},
    {0xAD, "ConfigureHubPorts", 7, "no register"},
    {0xAD, "ConfigureHubPorts", 8, "register 0x4C bits 11:10"},
    {0xAD, "ConfigureHubPorts", 9, "register 0x4C bit 8"},
    {0xAD, "ConfigureHubPorts", 10, "register 0x4C bit 4"},
    {0xAD, "ConfigureHubPorts", 11, "register 0x4C bit 3"},
    {0xAD, "ConfigureHubPorts", 12, "register 0x4C bit 2"},
    {0xAD, "ConfigureHubPorts", 13, "register 0x4C bit 1"},
    {0xAD, "ConfigureHubPorts", 14, "register 0x50 bits 19:16"},
    {0xAD, "ConfigureHubPorts", 16, "per-port register 0x5C overrides"},
    {0xAD, "ConfigureHubPorts", 17, "register 0xC0"},
    {0xAD, "ConfigureHubPorts", 18, "node bit 0xD0"},
    {0xAD, "ConfigureHubPorts", 19, "node bit 0xD8 and revision settings"},
    {0xAD, "ConfigureHubPorts", 20, "done"},
    {0xAE, "ProgramHubPortRegE0", 1, "start"},
    {0xAE, "ProgramHubPortRegE0", 2, "start"},
    {0xAE, "ProgramHubPortRegE0", 3, "start"},
    {0xAE, "ProgramHubPortRegE0", 4, "start"},
    {0xAE, "ProgramHubPortRegE0", 5, "register 0xE0"},
    {0xAE, "ProgramHubPortRegE0", 6, "done"},
};

// A fatal stop is identified by both bytes. The class alone is not enough: 0xE1 covers three
// causes, told apart by sub-codes 2, 3 and 5.
struct FatalText {
  u8 code;
  u8 sub_code;
  const char* raised_by;
  const char* cause;
};

// The function named in a row is the one that finds the fault, which can lie deeper than the
// phase: the missing peer map is raised by DeriveProcessorNodeId, though it shares class 0xE1 with
// the stops of DiscoverPorts.
inline constexpr FatalText FATAL_TEXTS[] = {
    {0xE0, 0x00, "DetectNodes",
     "processor node unreachable while the hub reports a link on hub port 0"},
    {0xE1, 0x02, "DiscoverPorts", "port discovery of the processor node failed"},
    {0xE1, 0x03, "DiscoverPorts", "port discovery of the hub node failed"},
    {0xE1, 0x05, "DeriveProcessorNodeId",
     "the hub port facing the processor has no nonzero byte in its peer map"},
};

}  // namespace linkinit
