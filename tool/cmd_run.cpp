// linkinit run SCENARIO.toml --trace OUT.jsonl: one call with its full trace.
#include <toml++/toml.h>
#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "model/bringup.h"
#include "model/scenario.h"
#include "model/trace_json.h"
#include "tool/commands.h"

namespace linkinit::tool {

void AddRunCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "Call LinkInitEntry once on a scenario's platform");
  static std::string scenario_path;
  static std::string trace_path;
  static std::string base_path;
  cmd->add_option("scenario", scenario_path,
                  "scenario file (TOML), or a board's capture (lspci -xxxx text, sysfs config "
                  "files)")
      ->required();
  cmd->add_option("--base", base_path,
                  "with a capture: the scenario giving the inputs (default: the built-in "
                  "platform's)");
  cmd->add_option("--trace", trace_path, "where to write the JSON Lines trace")->required();
  cmd->callback([] {
    model::Scenario s;
    const bool capture = IsCaptureInput(scenario_path);
    if (!base_path.empty() && !capture) throw UsageError("--base applies to a board's capture");
    try {
      s = capture ? ScenarioOfCapture(scenario_path, base_path)
                  : model::LoadScenario(scenario_path);
    } catch (const model::ScenarioError& e) {
      throw UsageError(e.what());
    }
    std::string verdict;
    std::ostringstream out;
    model::CallEnd how;
    std::size_t accesses;
    if (s.document->contains("simulation")) {
      // The platform of the bring-up's first boot: parts the table leaves
      // out are absent, the links as training leaves them at power-on.
      model::SimulationRules rules;
      try {
        rules = model::ReadSimulationRules(s);
      } catch (const model::ScenarioError& e) {
        throw UsageError(e.what());
      }
      model::Bringup bringup(s, rules);
      const model::BootRecord boot = bringup.Boot();
      how = boot.how;
      if (capture) verdict = BootVerdict(boot);
      model::WriteTrace(out, bringup.platform(), how);
      accesses = bringup.platform().trace().size();
    } else {
      model::Platform p;
      model::ApplyScenario(s, p);
      p.set_tracing(true);
      how = p.Call();
      model::WriteTrace(out, p, how);
      accesses = p.trace().size();
    }
    WriteFileAtomically(trace_path, out.str());
    std::cout << scenario_path << ": " << model::CallEndName(how) << ", " << accesses
              << " accesses, trace in " << trace_path << "\n";
    if (!verdict.empty()) std::cout << "on this board the module " << verdict << "\n";
  });
}

}  // namespace linkinit::tool
