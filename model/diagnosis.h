// What a bring-up shows, in the board's words: how each boot ended, what it
// asked, what the caller did, and at the end why the platform did or did not
// come up and which HostBlock inputs would have to change. Every sentence
// follows from facts of the boots (or of the scenario's platform where the
// fix names it); `simulate` prints them, and other commands reuse them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ground/outcome.h"
#include "model/bringup.h"
#include "model/scenario.h"

namespace linkinit::model {

// The outcome flags whose reasons a reset names, in the diagnosis and in a
// sweep's cause key alike.
inline constexpr std::uint32_t kReasonFlags = OUTCOME_FLAG_HUB_PARAMS | OUTCOME_FLAG_LINK_OPTIONS |
                                              OUTCOME_FLAG_PORT_PARAMS | OUTCOME_FLAG_RATE_CHANGE |
                                              OUTCOME_FLAG_PORT_MODE;

// One HostBlock input on the path of a stop, and what it would have to be.
struct InputFix {
  std::string key;      // the scenario key: "host.uncore_bus"
  std::string value;    // as the HostBlock holds it: "0xFE"
  std::string wanted;   // what the platform needs: "0xFF"
  std::string because;  // the fact behind it
};

struct Diagnosis {
  std::string end;                  // how the bring-up ended, one sentence
  std::vector<std::string> causes;  // what the boots show went wrong
  std::vector<InputFix> fixes;      // the inputs to change
};

// Throws ScenarioError for a bad [simulation] table.
Diagnosis Diagnose(const Scenario& s, const BringupResult& r);
// The same for a bring-up played under `rules` rather than the scenario's
// own table: a sweep's point keeps its parts left out and its processor bus
// in its rules.
Diagnosis Diagnose(const Scenario& s, const SimulationRules& rules, const BringupResult& r);

// The diagnosis as one paragraph: the end, then each cause and fix.
std::string DiagnosisText(const Diagnosis& d);
// The same into `text`, which keeps its room from one bring-up to the next.
void DiagnosisText(const Diagnosis& d, std::string& text);
std::string FixText(const InputFix& f);

// The words of one boot, as `simulate` prints them.
std::string LinkText(const LinkState& l);
std::string LinksText(const BootRecord& b);
std::string ExitText(const BootRecord& b);
std::string AskedText(const BootRecord& b);
std::string CallerText(const BootRecord& b, const BringupResult& r);
// As the boot table of simulate says it: "nothing", "reset", "rate-change
// reset to 3", "reset the platform itself".
std::string AskedShort(const BootRecord& b);
std::string PlatformText(const BringupResult& r);
// What is done when the module writes a progress code ("node detection
// done"), or empty for a code it never writes to the port.
std::string ProgressCodeWords(std::uint8_t code);
// What runs under a progress code until the module writes the next one, or
// empty for a code it never writes to the port.
std::string ProgressCodeRuns(std::uint8_t code);
// The progress codes of a boot, each with what it means ("0xA3 node
// detection done").
std::vector<std::string> ProgressWords(const BootRecord& b);

// The link ends the module counted in the good state, from its own records.
unsigned GoodLinkEnds(const HostBlock& host);

// A register's changed fields: "bits 23:16 0x80 -> 0xA0", "bit 3 set"; the
// status mailbox and the fatal history by their bytes ("progress bits
// 31:24 0xA4 -> 0xA5").
std::vector<std::string> ChangedFields(const RegisterChange& c, unsigned processor_bus);

// A boot's register changes, part by part as the register map orders the
// parts (processor node, its ports, hub node, hub ports).
std::vector<const RegisterChange*> ChangesByPart(const BootRecord& b, unsigned processor_bus);

// "expectation met", or "expectation NOT met: " and what differs.
std::string ExpectationText(const BringupResult& r, const Expectation& e);

// Two boots that a reader would see as the same: same exit, ask, progress
// and register changes.
bool SameBoot(const BootRecord& a, const BootRecord& b);

}  // namespace linkinit::model
