// linkinit run SCENARIO.toml --trace OUT.jsonl: one call with its full trace.
#include <CLI/CLI.hpp>
#include <iostream>
#include <sstream>

#include "model/scenario.h"
#include "model/trace_json.h"
#include "tool/commands.h"

namespace linkinit::tool {

void AddRunCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("run", "Call LinkInitEntry once on a scenario's platform");
  static std::string scenario_path;
  static std::string trace_path;
  cmd->add_option("scenario", scenario_path, "scenario file (TOML)")->required();
  cmd->add_option("--trace", trace_path, "where to write the JSON Lines trace")->required();
  cmd->callback([] {
    model::Scenario s;
    try {
      s = model::LoadScenario(scenario_path);
    } catch (const model::ScenarioError& e) {
      throw UsageError(e.what());
    }
    model::Platform p;
    model::ApplyScenario(s, p);
    p.set_tracing(true);
    const model::CallEnd how = p.Call();
    std::ostringstream out;
    model::WriteTrace(out, p, how);
    WriteFileAtomically(trace_path, out.str());
    std::cout << scenario_path << ": " << model::CallEndName(how) << ", " << p.trace().size()
              << " accesses, trace in " << trace_path << "\n";
  });
}

}  // namespace linkinit::tool
