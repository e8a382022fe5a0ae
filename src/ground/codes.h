// Progress, phase status, sub-status, exit and fatal codes, with the words
// the tools print for them. The module uses only the constants; the tables
// are read by the host toolkit, so module and decoder cannot drift.
#pragma once

#include "ground/types.h"

namespace linkinit {

// Defines the numbers a call leaves behind and the tables that explain them. The status mailbox is
// read from the top: byte 3 holds the progress code, byte 2 the phase status, and bytes 1 and 0
// the sub-status, each with a meaning only under the bytes above it. The tables mirror that
// nesting, so a decoder narrows down from progress to phase status to sub-status. Fatal pairs have
// a table of their own, which also gives the mailbox expected at the stop. Most rows use the
// constants, so a renumbered constant carries into its rows.
inline constexpr u16 DEFAULT_PROGRESS_PORT = 0x80;

// Progress codes (ReportProgress).
inline constexpr u8 PROGRESS_CONTEXT_BUILT = 0xA0;
inline constexpr u8 PROGRESS_IDENTITY_DONE = 0xA1;
inline constexpr u8 PROGRESS_CONTEXT_PUBLISHED = 0xA2;
// Reported halfway through DetectNodes, on one path only, so the phase statuses of DetectNodes can
// stand under either 0xA2 or this code.
inline constexpr u8 PROGRESS_HUB_ONLY_LINK = 0x03;
inline constexpr u8 PROGRESS_NODES_DETECTED = 0xA3;
inline constexpr u8 PROGRESS_PORT_LAYOUT_DONE = 0xA4;
inline constexpr u8 PROGRESS_LINK_PARAMS = 0xA5;
// Comes before 0xA5 in time despite its higher number. 0xA5 follows at once, so this code is
// hardly ever the last one seen.
inline constexpr u8 PROGRESS_HUB_CONTROLS = 0xA6;
inline constexpr u8 PROGRESS_RATE_DONE = 0xA7;
inline constexpr u8 PROGRESS_LINK_SLOTS = 0xA8;
// Comes before 0xA8 in time: the ports are finished, then idle hub ports are parked, and only then
// do the link slots start under 0xA8. Comparing codes by size therefore does not tell how far a
// call came.
inline constexpr u8 PROGRESS_PORT_PARAMS_DONE = 0xA9;
inline constexpr u8 PROGRESS_HUB_TUNING = 0xAA;
inline constexpr u8 PROGRESS_PLATFORM_MODE_DONE = 0xAB;
inline constexpr u8 PROGRESS_LATE_HUB_DONE = 0xAC;
inline constexpr u8 PROGRESS_NODE_IDS_DONE = 0xAD;
inline constexpr u8 PROGRESS_HUB_PORTS_DONE = 0xAE;
inline constexpr u8 PROGRESS_REG_E0_DONE = 0xAF;

// Exit codes of a call that returns.
inline constexpr u8 EXIT_RATE_CHANGE = 0xE8;       // phase status
inline constexpr u8 EXIT_HUB_RESET = 0xE9;         // progress
// Says that every phase ran, not that the platform can go on without a reset: reset_kind may still
// be set when the call returns with this code.
inline constexpr u8 EXIT_COMPLETE = 0xEA;          // progress
// Written to mailbox byte 2, so byte 3 still holds the last code of the link parameter phase. A
// reader that looks only at progress codes sees neither this exit nor 0xE8.
inline constexpr u8 EXIT_STOP_LINK_PARAMS = 0xEB;  // phase status
inline constexpr u8 EXIT_STOP_TUNING = 0xEC;       // progress

// Fatal code pairs.
inline constexpr u8 FATAL_TOPOLOGY = 0xE0;
// A valid cause with the value zero; only the first byte of the pair shows that a stop took place.
inline constexpr u8 FATAL_TOPOLOGY_HUB_PORT0 = 0x00;
inline constexpr u8 FATAL_DISCOVERY = 0xE1;
inline constexpr u8 FATAL_DISCOVERY_PROCESSOR = 0x02;
inline constexpr u8 FATAL_DISCOVERY_HUB = 0x03;
// Unlike causes 2 and 3, which mean that a node's ports failed, this one arises after both nodes
// are discovered, while node identifiers are worked out.
inline constexpr u8 FATAL_DISCOVERY_PEER_MAP = 0x05;

// Phase status values (SetPhaseStatus, mailbox byte 2). Every phase starts
// with PHASE_STATUS_START.
inline constexpr u8 PHASE_STATUS_START = 1;

// DetectNodes: the value before DETECT_DONE tells the path taken.
inline constexpr u8 DETECT_PROCESSOR_ANSWERS = 2;
// Written under progress 0x03, and only once hub port 0 is known to have no link. A link there
// ends in the topology stop instead, with byte 2 still zero.
inline constexpr u8 DETECT_HUB_LINKS_ONLY = 5;
// Stays under progress 0xA2, because 0x03 is reported only when the hub does report links.
inline constexpr u8 DETECT_NO_LINKS = 6;
// Reached from all three paths, so by itself it does not tell which one was taken. Progress 0x03
// beside it means the hub without the processor; 0xA2 leaves two possibilities.
inline constexpr u8 DETECT_DONE = 7;

// DiscoverPorts.
inline constexpr u8 DISCOVER_PROCESSOR_PORTS = 1;
inline constexpr u8 DISCOVER_PROCESSOR_DONE = 2;
inline constexpr u8 DISCOVER_HUB_PORTS = 3;
inline constexpr u8 DISCOVER_HUB_DONE = 4;
// Covers both the node identifiers and the pairing of peers. An empty peer map stops the call here
// with the pair 0xE1/0x05.
inline constexpr u8 DISCOVER_NODE_IDS = 5;
inline constexpr u8 DISCOVER_DONE = 6;

// SelectLinkRate.
inline constexpr u8 RATE_NO_COMMON = 4;
// The search for a rate splits in two: 4 leads to 5 or 6, and 7 leads to 8 or 9. The last value
// thus tells both whether a common rate was found and whether the rate was kept or a change was
// requested.
inline constexpr u8 RATE_KEEP_HUB_RATE = 5;
inline constexpr u8 RATE_CHANGE_TO_WANTED = 6;
inline constexpr u8 RATE_COMMON_FOUND = 7;
inline constexpr u8 RATE_KEPT = 8;
// Like 6, this asks for a change through new_link_rate and reset_kind 2 and does not apply the
// rate in this call; the kept-rate results 5 and 8 are the ones that go on to ApplyLinkRate.
inline constexpr u8 RATE_CHANGE = 9;
// Sub-status byte 0 of ApplyLinkRate.
inline constexpr u8 RATE_WRITING_NEXT_RATE = 1;

// ProgramPortParameters (processor ports under PHASE_STATUS_START).
inline constexpr u8 PORT_PARAMS_HUB_PORTS = 2;
// Sub-status byte 0 of ProgramNodePorts (byte 1 is the port index).
inline constexpr u8 PORT_PARAMS_LOOKUP = 1;
// These steps repeat for each port, so byte 0 must be read together with the port index in byte 1:
// 1 above 2 means port 1 is in its select/data sequence.
inline constexpr u8 PORT_PARAMS_SEQUENCE = 2;
inline constexpr u8 PORT_PARAMS_TUNING = 3;
inline constexpr u8 PORT_PARAMS_LINK_CONTROL = 4;

// ProgramLinkSlots, with sub-status byte 0 for each slot's step.
inline constexpr u8 SLOTS_DONE = 2;
// Slot 1 is handled before slot 0, and each slot writes one of its two values. A phase that went
// through both slots therefore ends with 3 or 4 in byte 0, and the choice made for slot 1 is
// overwritten.
inline constexpr u8 SLOT1_ENABLED = 1;
inline constexpr u8 SLOT1_DISABLED = 2;
inline constexpr u8 SLOT0_ENABLED = 3;
inline constexpr u8 SLOT0_DISABLED = 4;

// TuneHubLinks.
inline constexpr u8 TUNING_LINK_OPTIONS = 2;
// Stays in byte 2 after TuneHubLinks has returned, through the entry's reset test and
// ApplyPlatformModeSettings. That is why the platform mode sub-statuses are looked up under this
// value and not under a status of their own.
inline constexpr u8 TUNING_DONE = 3;
// Sub-status of the hub parameter step: byte 1, then byte 0.
inline constexpr u8 HUB_PARAMS_ALTERNATIVE_WRITTEN = 1;
// Bytes 1 and 0 both use 1 and 2 in this step, with different meanings: in byte 1 a 2 says the
// default set is written, in byte 0 it belongs to the writing of a single port or to the finished
// default set.
inline constexpr u8 HUB_PARAMS_DEFAULT_WRITTEN = 2;
inline constexpr u8 HUB_PARAMS_WRITING_DEFAULT = 1;
inline constexpr u8 HUB_PARAMS_WRITING = 2;
// Sub-status byte 1 of NegotiateLinkOptions.
inline constexpr u8 OPTIONS_OPTION2_PASS = 1;
inline constexpr u8 OPTIONS_OPTION0_PASS = 2;
// Follows 2 directly; 3 and 4 have no name or table row here. The revision settings also run under
// this value, since they report no pass of their own.
inline constexpr u8 OPTIONS_HUB_PASS = 5;
// Sub-status of ApplyPlatformModeSettings (byte 1) and of the alternative
// settings (byte 0), under TUNING_DONE.
inline constexpr u8 MODE_ALTERNATIVE_DONE = 1;
// Shares its byte with the value for the alternative settings, which is reported only with
// platform_mode 1 or 2. This one closes the step in any mode.
inline constexpr u8 MODE_DONE = 2;
inline constexpr u8 MODE_ADJUSTMENTS_WRITTEN = 1;

// ProgramHubPeerMask.
inline constexpr u8 PEER_MASK_CHOSEN = 2;
inline constexpr u8 PEER_MASK_WRITTEN = 3;
// The last status of the phase. ApplyHubRev19LateFix runs under it as well, so a call that hangs
// with 4 may be stuck in that later step.
inline constexpr u8 PEER_MASK_ENABLED = 4;

// ProgramHubNodeIds: 3 to 7 follow back to back, register 0x80 under 7.
inline constexpr u8 NODE_IDS_IDLE_FIRST = 3;
// The values 3 to 6 pass without work, so 7 is the first one after the start under which a
// register is written.
inline constexpr u8 NODE_IDS_REG80 = 7;
// Marks the end of the phase, yet register 0x8C is still written under it.
inline constexpr u8 NODE_IDS_DONE = 8;

// ConfigureHubPorts: one status per step; 15 is never written.
inline constexpr u8 HUB_PORTS_REG454 = 2;
// With the hub absent the phase jumps from here straight to 20, so a final 20 does not prove that
// the steps between were carried out.
inline constexpr u8 HUB_PORTS_NODE_BITS = 3;
inline constexpr u8 HUB_PORTS_FIELD_7_6 = 4;
inline constexpr u8 HUB_PORTS_FIELD_14_13 = 5;
inline constexpr u8 HUB_PORTS_BIT9 = 6;
// Stands for no register access but is still reported, so it needs its own row for a decoder to
// explain it.
inline constexpr u8 HUB_PORTS_NO_WORK = 7;
inline constexpr u8 HUB_PORTS_FIELD_11_10 = 8;
inline constexpr u8 HUB_PORTS_BIT8 = 9;
inline constexpr u8 HUB_PORTS_BIT4 = 10;
inline constexpr u8 HUB_PORTS_BIT3 = 11;
inline constexpr u8 HUB_PORTS_BIT2 = 12;
inline constexpr u8 HUB_PORTS_BIT1 = 13;
inline constexpr u8 HUB_PORTS_LINK_FIELDS = 14;
// The sequence goes from 14 to 16. A decoder must look values up and not count steps, or
// everything from here on would be off by one.
inline constexpr u8 HUB_PORTS_OVERRIDES = 16;
inline constexpr u8 HUB_PORTS_CONFIG_ENABLE = 17;
inline constexpr u8 HUB_PORTS_NODE_BIT_C = 18;
inline constexpr u8 HUB_PORTS_HUB_NODE_BIT = 19;
inline constexpr u8 HUB_PORTS_DONE = 20;

// ProgramHubPortRegE0: 1 to 5 follow back to back, the register under 5.
inline constexpr u8 PORT_E0_WRITE = 5;
// The values 1 to 4 have no work behind them, so this phase can be seen waiting only at 5, the
// register access, or here at its end.
inline constexpr u8 PORT_E0_DONE = 6;

// Sub-status of port discovery: byte 1 from DiscoverNodePorts and
// DiscoverPort, byte 0 from DiscoverPort.
inline constexpr u8 NODE_PORTS_START = 0x10;
// For each port byte 1 runs from this value through the DiscoverPort steps 0x12 to 0x16 and on to
// 0x17, then starts again for the next port. It does not say which port is meant.
inline constexpr u8 NODE_PORTS_NEXT_PORT = 0x11;
inline constexpr u8 PORT_LINK_UP = 0x12;
inline constexpr u8 PORT_LINK_CODE = 0x13;
inline constexpr u8 PORT_LINK_FLAG = 0x14;
inline constexpr u8 PORT_ROLE = 0x15;
inline constexpr u8 PORT_ACTIVE = 0x16;
inline constexpr u8 NODE_PORTS_PORT_DONE = 0x17;
// Reached once the ports have been visited. The fatal stops for a failed node are made at this
// point, so their expected mailbox carries 0x18 in byte 1.
inline constexpr u8 NODE_PORTS_CHECK = 0x18;
inline constexpr u8 NODE_PORTS_DONE = 0x19;
// The same number as NODE_PORTS_START, but in the other byte, so the byte position must be part of
// every lookup. It tells that some port of the node was skipped, not that the current one was.
inline constexpr u8 PORT_NO_LINK = 0x10;  // byte 0

// Where a progress code goes.
inline constexpr u8 TO_PORT = 1;     // the progress port
// A bit of its own, so both targets can be joined with TO_PORT in one byte.
inline constexpr u8 TO_MAILBOX = 2;  // mailbox byte 3

// A progress code: what is done when it is written, and what runs under it
// until the next one.
struct ProgressText {
  u8 code;
  // A set of TO_PORT and TO_MAILBOX bits: 3 for a code that goes both ways, 1 for the two fatal
  // codes. Those leave the mailbox as it was, so it still shows the phase in which the call
  // stopped.
  u8 channels;
  const char* done;
  // When a call hangs, this is the field to read: the work named here had begun but not reached
  // the next code, while `done` names what is already finished.
  const char* runs;
};

// Rows are in reporting order, which puts 0xA6 before 0xA5 and 0xA9 before 0xA8. The exits 0xE8
// and 0xEB are left out because they are phase statuses. A new code needs a row here with the
// right channels, and the `runs` text of the code before it changed to match.
inline constexpr ProgressText PROGRESS_TEXTS[] = {
    {PROGRESS_CONTEXT_BUILT, TO_PORT | TO_MAILBOX, "LinkContext built", "IdentifyProcessor"},
    {PROGRESS_IDENTITY_DONE, TO_PORT | TO_MAILBOX, "processor identity done", "PublishContext"},
    {PROGRESS_CONTEXT_PUBLISHED, TO_PORT | TO_MAILBOX, "context address published", "DetectNodes"},
    {PROGRESS_HUB_ONLY_LINK, TO_PORT | TO_MAILBOX,
     "DetectNodes: processor node unreachable, and the hub's link status register reports its "
     "links (bit 24)",
     "the rest of DetectNodes: fatal stop 0xE0 if hub port 0 has a link, else the hub goes on "
     "alone"},
    {PROGRESS_NODES_DETECTED, TO_PORT | TO_MAILBOX, "node detection done", "SetDefaultPortLayout"},
    {PROGRESS_PORT_LAYOUT_DONE, TO_PORT | TO_MAILBOX, "default port layout done",
     "DiscoverPorts, then RequestLinkReset (which may reset the platform and halt), "
     "ConfigureHubPortMasks (hub present) and PrepareHubPortControls"},
    {PROGRESS_HUB_CONTROLS, TO_PORT | TO_MAILBOX,
     "link parameter phase: hub port controls prepared", "nothing: 0xA5 follows at once"},
    {PROGRESS_LINK_PARAMS, TO_PORT | TO_MAILBOX, "link parameter phase: hub port controls prepared",
     "SelectLinkRate when the links are not yet good, or ApplyFeature22 and TuneRev19Links when "
     "they are (nothing with link_program_mode 0); the call may end here with 0xE8 or 0xEB in "
     "the phase status byte"},
    {PROGRESS_RATE_DONE, TO_PORT | TO_MAILBOX, "link rate selected",
     "ProgramPortParameters, with ApplyHubPortB48 and ApplyFeature22"},
    {PROGRESS_PORT_PARAMS_DONE, TO_PORT | TO_MAILBOX, "per-port link parameters programmed",
     "RecordOutcome (OUTCOME_PORT_PARAMS), then ParkIdleHubPorts"},
    {PROGRESS_LINK_SLOTS, TO_PORT | TO_MAILBOX, "idle hub ports parked", "ProgramLinkSlots"},
    {PROGRESS_HUB_TUNING, TO_PORT | TO_MAILBOX, "link parameter phase done",
     "TuneHubLinks, then ApplyPlatformModeSettings; the call may end with 0xE9 or 0xEC after "
     "TuneHubLinks"},
    {PROGRESS_PLATFORM_MODE_DONE, TO_PORT | TO_MAILBOX, "platform mode settings done",
     "ClearHubReg30EBit4, ProgramHubPeerMask and ApplyHubRev19LateFix (hub present)"},
    {PROGRESS_LATE_HUB_DONE, TO_PORT | TO_MAILBOX, "late hub settings done", "ProgramHubNodeIds"},
    {PROGRESS_NODE_IDS_DONE, TO_PORT | TO_MAILBOX, "hub node identifiers programmed",
     "ConfigureHubPorts"},
    {PROGRESS_HUB_PORTS_DONE, TO_PORT | TO_MAILBOX, "hub ports configured", "ProgramHubPortRegE0"},
    {PROGRESS_REG_E0_DONE, TO_PORT | TO_MAILBOX, "hub port register 0xE0 programmed",
     "RecordOutcome (OUTCOME_COMPLETE), then exit 0xEA"},
    {EXIT_HUB_RESET, TO_PORT | TO_MAILBOX,
     "call returned: hub link tuning left a change that needs a reset; the later phases did "
     "not run",
     "nothing: the caller resets the platform"},
    {EXIT_COMPLETE, TO_PORT | TO_MAILBOX, "call returned complete: every phase ran",
     "nothing: the call returned (reset_kind may still ask for a reset)"},
    {EXIT_STOP_TUNING, TO_PORT | TO_MAILBOX,
     "call returned at the STOP_AFTER_TUNING stop point (a reset may also be needed)",
     "nothing: the call returned"},
    {FATAL_TOPOLOGY, TO_PORT, "fatal stop: unusable topology",
     "nothing: the module loops forever; the fatal history holds the code pair"},
    {FATAL_DISCOVERY, TO_PORT, "fatal stop: port discovery failed",
     "nothing: the module loops forever; the fatal history holds the code pair"},
};

// A phase status value, by the progress code under which its phase runs;
// progress 0 stands for any (the entry's exit codes).
struct PhaseStatusText {
  // Zero is free to mean "any" because no progress code has that value. The two exits need it:
  // they are written after ProgramLinkParameters, whose last progress code depends on how far that
  // phase went.
  u8 progress;
  const char* phase;
  u8 status;
  const char* text;
};

// Match the progress code first, then the status, because each phase counts from 1 again: 4 is "no
// common rate" under 0xA5, register 0x40 under 0xAB and register 0x4C bits 7:6 under 0xAD.
// Statuses without a named constant are written as an offset from the first of their run, as in
// NODE_IDS_IDLE_FIRST + 1, which is 4, so that they move with it.
inline constexpr PhaseStatusText PHASE_STATUS_TEXTS[] = {
    {PROGRESS_CONTEXT_PUBLISHED, "DetectNodes", PHASE_STATUS_START,
     "start: probing the processor node"},
    {PROGRESS_CONTEXT_PUBLISHED, "DetectNodes", DETECT_PROCESSOR_ANSWERS,
     "the processor node answers"},
    {PROGRESS_CONTEXT_PUBLISHED, "DetectNodes", DETECT_NO_LINKS,
     "processor node unreachable and the hub reports no links; the hub goes on alone"},
    {PROGRESS_CONTEXT_PUBLISHED, "DetectNodes", DETECT_DONE,
     "done (the processor node answers, or the hub reports no links)"},
    {PROGRESS_HUB_ONLY_LINK, "DetectNodes", DETECT_HUB_LINKS_ONLY,
     "processor node unreachable, no link on hub port 0; hub port 1 active if its bit 10 is "
     "set"},
    {PROGRESS_HUB_ONLY_LINK, "DetectNodes", DETECT_DONE, "done, the hub without the processor"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_PROCESSOR_PORTS,
     "processor node ports (fatal 0xE1/0x02 if they fail)"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_PROCESSOR_DONE,
     "processor node ports done"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_HUB_PORTS,
     "hub node ports (fatal 0xE1/0x03 if they fail), then the hub's role register 0x9C"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_HUB_DONE, "hub node ports done"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_NODE_IDS,
     "node identifiers (fatal 0xE1/0x05 on an empty peer map) and peer pairing"},
    {PROGRESS_PORT_LAYOUT_DONE, "DiscoverPorts", DISCOVER_DONE,
     "done; RequestLinkReset (which may reset the platform and halt), ConfigureHubPortMasks and "
     "PrepareHubPortControls follow without a status of their own"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", PHASE_STATUS_START,
     "start: wanted, common and hub rates worked out"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_NO_COMMON,
     "no common rate among the processor ports"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_KEEP_HUB_RATE,
     "no common rate: the hub's current rate kept and applied"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_CHANGE_TO_WANTED,
     "no common rate: a change to the wanted rate requested (new_link_rate, reset_kind 2)"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_COMMON_FOUND, "common rate found"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_KEPT, "rate kept: link_rate set and applied"},
    {PROGRESS_LINK_PARAMS, "SelectLinkRate", RATE_CHANGE,
     "rate change requested (new_link_rate, reset_kind 2)"},
    {0, "LinkInitEntry", EXIT_RATE_CHANGE,
     "exit: call returned, the link rate change needs a reset; the later phases did not "
     "run"},
    {0, "LinkInitEntry", EXIT_STOP_LINK_PARAMS,
     "exit: call returned at the STOP_AFTER_LINK_PARAMS stop point (a rate change may "
     "also be pending)"},
    {PROGRESS_RATE_DONE, "ProgramPortParameters", PHASE_STATUS_START, "processor ports"},
    {PROGRESS_RATE_DONE, "ProgramPortParameters", PORT_PARAMS_HUB_PORTS,
     "hub ports, then ApplyHubPortB48 and ApplyFeature22"},
    {PROGRESS_LINK_SLOTS, "ProgramLinkSlots", PHASE_STATUS_START, "slot 1, then slot 0"},
    {PROGRESS_LINK_SLOTS, "ProgramLinkSlots", SLOTS_DONE, "done"},
    {PROGRESS_HUB_TUNING, "TuneHubLinks", PHASE_STATUS_START,
     "hub parameter registers 0xF8 (HubParamsMatch, ProgramHubParams), then the port mode bit "
     "(SetHubPortMode)"},
    {PROGRESS_HUB_TUNING, "TuneHubLinks", TUNING_LINK_OPTIONS,
     "link options (NegotiateLinkOptions), then ApplyHubRev16Settings, ApplyHubPortConstants "
     "and ApplyHubLateSetting"},
    {PROGRESS_HUB_TUNING, "TuneHubLinks", TUNING_DONE,
     "done; the entry's reset test and ApplyPlatformModeSettings follow"},
    {PROGRESS_PLATFORM_MODE_DONE, "ProgramHubPeerMask", PHASE_STATUS_START,
     "start (ClearHubReg30EBit4 done)"},
    {PROGRESS_PLATFORM_MODE_DONE, "ProgramHubPeerMask", PEER_MASK_CHOSEN, "peer mask chosen"},
    {PROGRESS_PLATFORM_MODE_DONE, "ProgramHubPeerMask", PEER_MASK_WRITTEN,
     "peer mask written to register 0x44"},
    {PROGRESS_PLATFORM_MODE_DONE, "ProgramHubPeerMask", PEER_MASK_ENABLED,
     "register 0x40 written; ApplyHubRev19LateFix follows"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", PHASE_STATUS_START,
     "register 0x4C: bit 0, or the identifier in bits 24:22"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_IDLE_FIRST,
     "no work (3 to 7 follow back to back)"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_IDLE_FIRST + 1,
     "no work (3 to 7 follow back to back)"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_IDLE_FIRST + 2,
     "no work (3 to 7 follow back to back)"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_IDLE_FIRST + 3,
     "no work (3 to 7 follow back to back)"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_REG80,
     "register 0x80: the identifier in its eight fields"},
    {PROGRESS_LATE_HUB_DONE, "ProgramHubNodeIds", NODE_IDS_DONE,
     "register 0x8C (reg8c_write); done"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", PHASE_STATUS_START,
     "allocation split, register 0x408 and the hub size limit"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_REG454,
     "register 0x454 (hub revision 19 and later); 20 follows at once with the hub absent"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_NODE_BITS, "node bits 0x58 and 0xC4"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_FIELD_7_6, "register 0x4C bits 7:6"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_FIELD_14_13,
     "register 0x4C bits 14:13"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT9, "register 0x4C bit 9"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_NO_WORK, "no work"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_FIELD_11_10,
     "register 0x4C bits 11:10"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT8, "register 0x4C bit 8"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT4, "register 0x4C bit 4"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT3, "register 0x4C bit 3"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT2, "register 0x4C bit 2"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_BIT1, "register 0x4C bit 1"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_LINK_FIELDS,
     "register 0x50 bits 19:16"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_OVERRIDES,
     "per-port register 0x5C overrides (15 is never written)"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_CONFIG_ENABLE,
     "register 0xC0 bits 3:0"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_NODE_BIT_C, "node bit register 0xD0"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_HUB_NODE_BIT,
     "node bit register 0xD8, then registers 0x64 and 0xFF4"},
    {PROGRESS_NODE_IDS_DONE, "ConfigureHubPorts", HUB_PORTS_DONE, "done"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PHASE_STATUS_START,
     "no work (1 to 5 follow back to back)"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PHASE_STATUS_START + 1,
     "no work (1 to 5 follow back to back)"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PHASE_STATUS_START + 2,
     "no work (1 to 5 follow back to back)"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PHASE_STATUS_START + 3,
     "no work (1 to 5 follow back to back)"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PORT_E0_WRITE,
     "register 0xE0 of hub port 0's block 4"},
    {PROGRESS_HUB_PORTS_DONE, "ProgramHubPortRegE0", PORT_E0_DONE, "done"},
};

// The phase statuses a sub-status row applies to, as a set of bits.
constexpr u32 Statuses(u8 status) {
  // Status n becomes bit n, so Statuses(3) is 0x8. The status must be below 32: the largest one
  // used by a phase here is 20, but the exit codes 0xE8 and 0xEB cannot be put in such a set.
  return 1u << status;
}
// Takes off one status per step until a single one is left, which the plain overload above handles
// and so ends the recursion. Statuses(5, 8) is 0x20 | 0x100 = 0x120.
template <typename... More>
constexpr u32 Statuses(u8 status, More... more) {
  return (1u << status) | Statuses(more...);
}

// A value of mailbox byte 1 or byte 0, by progress code and phase status.
struct SubStatusText {
  u8 progress;
  // A row applies when the bit numbered by mailbox byte 2 is set here. One row can thus serve
  // several statuses, such as the processor and hub halves of the same step.
  u32 statuses;
  u8 byte;  // 1 or 0
  // Zero can be a real value: under 0xA7 byte 1 holds the port index, and 0 means port 0. A
  // decoder must not treat every zero byte as "nothing reported".
  u8 value;
  // The function that writes the value, which can lie deeper than the phase that owns the status
  // above it.
  const char* step;
  const char* text;
};

// Statuses 1 and 3, hence bits 1 and 3: 0xA. Discovery of both nodes goes through the same
// functions, so most of its rows share this set.
inline constexpr u32 kPortDiscovery = Statuses(DISCOVER_PROCESSOR_PORTS, DISCOVER_HUB_PORTS);

// A row is found by four things: progress code, phase status bit, byte position and value.
// PORT_ROLE shows why the status is needed: 0x15 has one row for the processor's ports and another
// for the hub's, as the two read different registers. Where a step means the same for both nodes,
// a single row with a wider set is enough.
inline constexpr SubStatusText SUB_STATUS_TEXTS[] = {
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, NODE_PORTS_START, "DiscoverNodePorts", "start"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, NODE_PORTS_NEXT_PORT, "DiscoverNodePorts",
     "next port"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, PORT_LINK_UP, "DiscoverPort",
     "checking the link (vendor ID, link status bit 0)"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, PORT_LINK_CODE, "DiscoverPort",
     "reading the link code (link parameter register bits 10:8)"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, PORT_LINK_FLAG, "DiscoverPort",
     "reading the link flag (link status bit 26)"},
    {PROGRESS_PORT_LAYOUT_DONE, Statuses(DISCOVER_PROCESSOR_PORTS), 1, PORT_ROLE, "DiscoverPort",
     "reading the port role (block 1 register 0x50 bit 31) and the rates (block 0 register "
     "0x50)"},
    {PROGRESS_PORT_LAYOUT_DONE, Statuses(DISCOVER_HUB_PORTS), 1, PORT_ROLE, "DiscoverPort",
     "reading the port role: peer information (block 1 registers 0xCC to 0xD8), then the port "
     "counters (register 0x820)"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, PORT_ACTIVE, "DiscoverPort", "port active"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, NODE_PORTS_PORT_DONE, "DiscoverNodePorts",
     "port done"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, NODE_PORTS_CHECK, "DiscoverNodePorts",
     "every port done; checking for failures"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 1, NODE_PORTS_DONE, "DiscoverNodePorts",
     "node done"},
    {PROGRESS_PORT_LAYOUT_DONE, kPortDiscovery, 0, PORT_NO_LINK, "DiscoverPort",
     "a port of this node had no link and was skipped"},
    {PROGRESS_LINK_PARAMS, Statuses(RATE_KEEP_HUB_RATE, RATE_KEPT), 0, RATE_WRITING_NEXT_RATE,
     "ApplyLinkRate", "writing the next-rate register 0x54 of every active processor port"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 1, 0,
     "ProgramNodePorts", "port 0"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 1, 1,
     "ProgramNodePorts", "port 1"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 0, PORT_PARAMS_LOOKUP,
     "ProgramNodePorts", "looking up the rate settings (FindRateSettings)"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 0,
     PORT_PARAMS_SEQUENCE, "ProgramNodePorts", "port select/data sequence"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 0, PORT_PARAMS_TUNING,
     "ProgramNodePorts", "tuning registers A, B and C"},
    {PROGRESS_RATE_DONE, Statuses(PHASE_STATUS_START, PORT_PARAMS_HUB_PORTS), 0,
     PORT_PARAMS_LINK_CONTROL, "ProgramNodePorts", "link control bits 23, 13 and 7"},
    {PROGRESS_LINK_SLOTS, Statuses(PHASE_STATUS_START), 0, SLOT1_ENABLED, "ProgramLinkSlots",
     "slot 1 enabled: port select bit 3 of register 0xD0, then (mode 1) slot 1's registers "
     "0xF4 and 0xF0"},
    {PROGRESS_LINK_SLOTS, Statuses(PHASE_STATUS_START), 0, SLOT1_DISABLED, "ProgramLinkSlots",
     "slot 1 not enabled: bit 1 of register 0xD0 cleared, then (mode 1) slot 1's registers 0xF4 "
     "and 0xF0"},
    {PROGRESS_LINK_SLOTS, Statuses(PHASE_STATUS_START), 0, SLOT0_ENABLED, "ProgramLinkSlots",
     "slot 0 enabled: port select bit 2 of register 0xD0, then (mode 1) slot 0's registers "
     "0xE4 and 0xE0"},
    {PROGRESS_LINK_SLOTS, Statuses(PHASE_STATUS_START), 0, SLOT0_DISABLED, "ProgramLinkSlots",
     "slot 0 not enabled: bit 0 of register 0xD0 cleared, then (mode 1) slot 0's registers 0xE4 "
     "and 0xE0"},
    {PROGRESS_HUB_TUNING, Statuses(PHASE_STATUS_START), 1, HUB_PARAMS_ALTERNATIVE_WRITTEN,
     "ProgramHubParams", "alternative set written to a hub port (platform_mode 1 or 2)"},
    {PROGRESS_HUB_TUNING, Statuses(PHASE_STATUS_START), 1, HUB_PARAMS_DEFAULT_WRITTEN,
     "ProgramHubParams", "default set written to every active hub port"},
    {PROGRESS_HUB_TUNING, Statuses(PHASE_STATUS_START), 0, HUB_PARAMS_WRITING_DEFAULT,
     "ProgramDefaultHubParams", "writing the default set"},
    {PROGRESS_HUB_TUNING, Statuses(PHASE_STATUS_START), 0, HUB_PARAMS_WRITING, "ProgramHubParams",
     "alternative set: writing a hub port's register 0xF8; default set: written"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_LINK_OPTIONS), 1, OPTIONS_OPTION2_PASS,
     "NegotiateLinkOptions", "ApplyHubRev19PortSetting, then the option 2 pass"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_LINK_OPTIONS), 1, OPTIONS_OPTION0_PASS,
     "NegotiateLinkOptions", "option 0 pass"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_LINK_OPTIONS), 1, OPTIONS_HUB_PASS,
     "NegotiateLinkOptions",
     "register 0xD54 pass and hub port block pass, then the revision settings"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_DONE), 1, MODE_ALTERNATIVE_DONE,
     "ApplyPlatformModeSettings", "alternative settings done (platform_mode 1 or 2)"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_DONE), 1, MODE_DONE, "ApplyPlatformModeSettings", "done"},
    {PROGRESS_HUB_TUNING, Statuses(TUNING_DONE), 0, MODE_ADJUSTMENTS_WRITTEN,
     "ApplyAlternativeModeSettings",
     "register 0xB8 fields written; registers 0x50 and 0x4C and bit 16 of 0xB8 follow"},
};

// A fatal code pair, and where the status mailbox stands (bytes 3 to 1)
// when the stop is made in this call.
struct FatalText {
  // Sent to the progress port but not to the mailbox, so the pair has to be combined with the
  // `mailbox` value to place the stop.
  u8 code;
  u8 sub_code;
  const char* raised_by;
  const char* cause;
  // Byte 0 is left at zero here, although a skipped port may have put 0x10 there during discovery.
  // Compare only the upper three bytes with a real mailbox.
  u32 mailbox;
};

// The discovery rows work out to 0xA4011800 for the processor, 0xA4031800 for the hub and
// 0xA4050000 for the peer map; the topology row is 0x03000000. The cast makes the shift by 24
// unsigned: as a plain int, 0xA4 would reach the sign bit. If a stop moves to another step, its
// mailbox value must move with it.
inline constexpr FatalText FATAL_TEXTS[] = {
    {FATAL_TOPOLOGY, FATAL_TOPOLOGY_HUB_PORT0, "DetectNodes",
     "the processor node cannot be reached, yet the hub reports a link on hub port 0 (link "
     "status bits 24 and 11)",
     static_cast<u32>(PROGRESS_HUB_ONLY_LINK) << 24},
    {FATAL_DISCOVERY, FATAL_DISCOVERY_PROCESSOR, "DiscoverPorts",
     "port discovery of the processor node failed",
     static_cast<u32>(PROGRESS_PORT_LAYOUT_DONE) << 24 | DISCOVER_PROCESSOR_PORTS << 16 |
         NODE_PORTS_CHECK << 8},
    {FATAL_DISCOVERY, FATAL_DISCOVERY_HUB, "DiscoverPorts", "port discovery of the hub node failed",
     static_cast<u32>(PROGRESS_PORT_LAYOUT_DONE) << 24 | DISCOVER_HUB_PORTS << 16 |
         NODE_PORTS_CHECK << 8},
    {FATAL_DISCOVERY, FATAL_DISCOVERY_PEER_MAP, "DeriveProcessorNodeId",
     "the hub port facing the processor has no nonzero byte in its peer map (block 1 registers "
     "0xD4 and 0xD8)",
     static_cast<u32>(PROGRESS_PORT_LAYOUT_DONE) << 24 | DISCOVER_NODE_IDS << 16},
};

}  // namespace linkinit
