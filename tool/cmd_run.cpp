// linkinit run SCENARIO.toml [--trace OUT.jsonl] [--json]: one call, how it
// ended, what it asks of the caller, and its full trace.
#include <toml++/toml.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/bringup.h"
#include "model/bringup_json.h"
#include "model/code_words.h"
#include "model/diagnosis.h"
#include "model/input_checks.h"
#include "model/scenario.h"
#include "model/text_format.h"
#include "model/trace_json.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

struct RunArgs {
  std::string scenario_path, trace_path, base_path;
  bool json = false;
};

// What one call leaves behind once its platform is gone. RunOnce fills it, and both the text and
// the JSON output read from it, so neither needs the platform itself.
struct Call {
  model::BootRecord record;
  std::size_t accesses = 0;
  std::string trace;
  unsigned processor_bus = 0;
};

// The platform of the bring-up's first boot for a scenario with a
// [simulation] table (parts it leaves out are absent, the links as
// training leaves them at power-on), else exactly the scenario's functions.
Call RunOnce(const model::Scenario& s) {
  Call c;
  std::ostringstream trace;
  if (s.document->contains("simulation")) {
    model::Bringup bringup(s, model::ReadSimulationRules(s));
    c.record = bringup.Boot();
    // The trace text, the access count and the bus number are copied out here because the bring-up
    // is a local and ends with this block.
    model::WriteTrace(trace, bringup.platform(), c.record.how);
    c.accesses = bringup.platform().trace().size();
    c.processor_bus = bringup.processor_bus();
  } else {
    model::Platform p;
    model::ApplyScenario(s, p);
    // Tracing has to be on before Call, or the call's accesses would not be recorded. It is
    // switched on after the scenario has been applied.
    p.set_tracing(true);
    // The snapshot belongs between applying the scenario and making the call, since RecordCall
    // takes it as the state before the call. Taken after Call, it would already hold what the call
    // wrote.
    const std::vector<model::FunctionBytes> before = model::SnapshotFunctions(p);
    const model::CallEnd how = p.Call();
    c.record = model::RecordCall(p, how, before);
    // There is no Bringup on this path to number the boot, so the single call is given number 1 by
    // hand.
    c.record.number = 1;
    model::WriteTrace(trace, p, how);
    c.accesses = p.trace().size();
    c.processor_bus = p.host_block().uncore_bus;
  }
  c.trace = trace.str();
  return c;
}

void PrintCall(const RunArgs& args, const Call& c, const std::vector<std::string>& warnings) {
  const model::BootRecord& b = c.record;
  // The caller's inputs, checked before the call, as simulate prints them.
  for (const std::string& w : warnings) std::cout << "warning: " << w << "\n";
  std::cout << args.scenario_path << ": " << model::ExitText(b) << "\n";
  std::cout << "  progress  " << model::HexCodes(b.progress) << "\n";
  std::cout << "  asked     " << model::AskedText(b) << "\n";
  std::cout << "  outcome   " << model::Hex(b.outcome_flags, 8) << ": "
            << model::OutcomeFlagNames(b.outcome_flags) << "\n";
  // The count is shown with or without a saved trace. The file is named when --trace gave one, and
  // the callback has written it by then.
  std::cout << "  accesses  " << c.accesses
            << (args.trace_path.empty() ? "" : ", trace in " + args.trace_path) << "\n";
}

// A call that stops for good or halts without a reset says why, as simulate does.
void PrintWhy(const model::Scenario& s, const Call& c) {
  // Diagnose works on a whole bring-up, so the one call is wrapped as a result with a single boot.
  // Its end state comes from the step the call left to the caller.
  model::BringupResult r;
  r.processor_bus = c.processor_bus;
  r.boots.push_back(c.record);
  if (c.record.next == model::CallerStep::kFatal) {
    r.end = model::EndState::kFatal;
  } else if (c.record.next == model::CallerStep::kHung) {
    r.end = model::EndState::kHung;
  } else {
    // Other next steps print nothing: no end state is set for them and Diagnose is not called.
    return;
  }
  const model::Diagnosis d = model::Diagnose(s, r);
  for (const std::string& cause : d.causes) std::cout << "  because " << cause << "\n";
  for (const model::InputFix& f : d.fixes) std::cout << "  " << model::FixText(f) << "\n";
}

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "Call LinkInitEntry once on a scenario's platform");
  // Static because the options bind to its fields by reference and the callback reads them during
  // parsing, after this function has returned.
  static RunArgs args;
  cmd->add_option("scenario", args.scenario_path,
                  "scenario file (TOML), or a board's capture (lspci -xxxx text, sysfs config "
                  "files)")
      ->required();
  cmd->add_option("--base", args.base_path,
                  "with a capture: the scenario giving the inputs (default: the built-in "
                  "platform's)");
  cmd->add_option("--trace", args.trace_path, "where to write the JSON Lines trace");
  cmd->add_flag("--json", args.json,
                "write how the call ended as one JSON document (docs/schema/run.schema.json)");
  cmd->callback([] {
    model::Scenario s;
    std::vector<std::string> warnings;
    Call c;
    const bool capture = IsCaptureInput(args.scenario_path);
    // The base gives a capture its inputs. A scenario file brings its own, so the pair is refused
    // instead of the option being silently ignored.
    if (!args.base_path.empty() && !capture)
      throw UsageError("--base applies to a board's capture");
    try {
      // Loading, checking and playing share one try block, so a ScenarioError from one of these
      // steps ends as a usage error with the same text.
      s = capture ? ScenarioOfCapture(args.scenario_path, args.base_path)
                  : model::LoadScenario(args.scenario_path);
      warnings = model::InputWarnings(s);
      c = RunOnce(s);
    } catch (const model::ScenarioError& e) {
      throw UsageError(e.what());
    }
    // Written before either kind of output, so the file is in place by the time the output names
    // it.
    if (!args.trace_path.empty()) WriteFileAtomically(args.trace_path, c.trace);
    if (args.json) {
      model::BringupResult r;
      r.processor_bus = c.processor_bus;
      r.boots.push_back(c.record);
      nlohmann::ordered_json j;
      j["scenario"] = args.scenario_path;
      j["accesses"] = c.accesses;
      // Without --trace the key is left out, not written as an empty string.
      if (!args.trace_path.empty()) j["trace"] = args.trace_path;
      j["warnings"] = warnings;
      j["call"] = model::BootJson(c.record, r);
      std::cout << j.dump(2) << "\n";
    } else {
      // However the call ended, the callback returns normally. This differs from simulate, which
      // throws ExitStatus when the bring-up does not end up.
      PrintCall(args, c, warnings);
      PrintWhy(s, c);
      if (capture) std::cout << "on this board the module " << BootVerdict(c.record) << "\n";
    }
  });
}

}  // namespace linkinit::tool
