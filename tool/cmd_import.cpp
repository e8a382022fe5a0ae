// linkinit import DUMP... [--base SCENARIO] --out SCENARIO.toml: a board's
// captured configuration space as a scenario that `run` and `simulate` play.
#include <CLI/CLI.hpp>
#include <iostream>

#include "model/capture.h"
#include "tool/commands.h"

namespace linkinit::tool {

// Imports a single capture on top of a base for callers that need the scenario and not its TOML
// text. The warnings go to stderr in any case; a caller that also wants them as data passes a
// vector, whose old contents are replaced, and others pass null.
model::Scenario ScenarioOfCapture(const std::string& capture, const std::string& base_path,
                                  std::vector<std::string>* warnings) {
  try {
    model::BoardImport board = model::ImportBoard({capture}, model::LoadBase(base_path));
    for (const std::string& w : board.warnings) std::cerr << "warning: " << w << "\n";
    if (warnings != nullptr) *warnings = board.warnings;
    // The scenario is a member of a local object, which a plain return would copy; std::move
    // avoids that.
    return std::move(board.scenario);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

bool IsCaptureInput(const std::string& path) {
  return model::IsCapture(path);
}

void AddImportCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "import", "Turn a board's captured configuration space (lspci -xxxx, sysfs) into a scenario");
  static std::vector<std::string> dumps;
  static std::string base_path;
  static std::string out_path;
  cmd->add_option("dumps", dumps,
                  "lspci -x/-xxx/-xxxx text, a sysfs config file named by its function, or a "
                  "folder of DDDD:BB:DD.F/config")
      ->required();
  cmd->add_option("--base", base_path,
                  "scenario giving the HostBlock, processor values and platform rules (default: "
                  "the built-in platform's)");
  cmd->add_option("--out", out_path, "the scenario file to write")->required();
  cmd->callback([] {
    // Declared outside the try block because the lines after it use the result. Only the import
    // itself has its errors translated.
    model::BoardImport board;
    try {
      board = model::ImportBoard(dumps, model::LoadBase(base_path));
    } catch (const model::ScenarioError& e) {
      throw UsageError(e.what());
    }
    // Warnings do not stop the import. Nothing is written until ImportBoard has succeeded, so a
    // refused dump leaves an existing output file as it was.
    for (const std::string& w : board.warnings) std::cerr << "warning: " << w << "\n";
    WriteFileAtomically(out_path, board.toml);
    std::cout << out_path << ": " << board.scenario.functions.size() << " functions, inputs of "
              << (base_path.empty() ? "the default platform" : base_path) << "\n";
  });
}

}  // namespace linkinit::tool
