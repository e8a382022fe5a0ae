// linkinit simulate [SCENARIO | FOLDER | CAPTURE] [--boot-limit N] [--trace DIR]
// [--base SCENARIO] [--report PAGE.html [--postcodes LOG...]]: a
// whole bring-up, boot after boot, told boot by boot; or every scenario of
// a folder, one line each.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/bringup.h"
#include "model/bringup_json.h"
#include "model/code_words.h"
#include "model/default_platform.h"
#include "model/diagnosis.h"
#include "model/input_checks.h"
#include "model/register_names.h"
#include "model/report_page.h"
#include "model/scenario.h"
#include "model/text_format.h"
#include "model/trace_json.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

namespace fs = std::filesystem;

// Kept outside SimulateArgs: the option set up in AddSimulateCommand fills it and WriteReport
// reads it.
std::vector<std::string> report_logs;  // --postcodes

using model::Hex;

struct PrintOptions {
  bool words = false;  // each progress code with its words
};

// Prints the changed registers under a heading for each owner. A heading is written when the
// owner's name differs from the one before, so this relies on ChangesByPart keeping the registers
// of one part next to each other.
void PrintChanges(std::ostream& out, const model::BootRecord& b, unsigned processor_bus) {
  std::string owner;
  bool first = true;
  for (const model::RegisterChange* c : model::ChangesByPart(b, processor_bus)) {
    const std::string o = model::OwnerOf(processor_bus, c->bus, c->device, c->function).name;
    if (o != owner) {
      // The first heading carries the label and later ones carry blanks of the same width, so the
      // owners line up in one column.
      out << (first ? "  changed   " : "            ") << o << "\n";
      owner = o;
      first = false;
    }
    std::string fields;
    for (const std::string& f : model::ChangedFields(*c, processor_bus)) {
      fields += (fields.empty() ? "" : ", ") + f;
    }
    out << fmt::format("              {} 0x{:03X} {:<24} 0x{:08X} -> 0x{:08X}  {}\n",
                       model::Bdf(c->bus, c->device, c->function), c->reg,
                       model::RegisterName(processor_bus, c->bus, c->device, c->function, c->reg),
                       c->before, c->after, fields);
  }
}

// Tells one boot in full. The whole result is passed along because the register names need its
// processor bus and CallerText needs the bring-up around the boot.
void PrintBoot(std::ostream& out, const model::BootRecord& b, const model::BringupResult& r,
               const PrintOptions& o) {
  out << "\nboot " << b.number << "\n";
  out << "  links     " << model::LinksText(b) << "\n";
  out << "  progress  " << model::HexCodes(b.progress);
  // The phase status is optional; a boot without one ends the line after its codes.
  if (b.phase_status) out << "; phase status " << Hex(*b.phase_status, 2);
  out << "\n";
  if (o.words) {
    for (const std::string& w : model::ProgressWords(b)) out << "            " << w << "\n";
  }
  out << "  ended     " << model::ExitText(b) << "\n";
  out << "  asked     " << model::AskedText(b) << "\n";
  out << "  outcome   " << Hex(b.outcome_flags, 8) << ": "
      << model::OutcomeFlagNames(b.outcome_flags) << "\n";
  PrintChanges(out, b, r.processor_bus);
  out << "  caller    " << model::CallerText(b, r) << "\n";
}

// One line a boot; identical boots in a row are one line.
void PrintTable(std::ostream& out, const model::BringupResult& r) {
  out << "\n" << fmt::format("{:<8} {:<16} {:<28} {}\n", "boot", "ended", "asked", "changed");
  // The index moves by runs, not by single boots. Each candidate is compared with the first boot
  // of its run. If boots 2, 3 and 4 are the same, i is 1 and j stops at 3, the row reads "2-4",
  // and the loop goes on at index 4.
  for (std::size_t i = 0; i < r.boots.size();) {
    std::size_t j = i;
    while (j + 1 < r.boots.size() && model::SameBoot(r.boots[j + 1], r.boots[i])) ++j;
    const model::BootRecord& b = r.boots[i];
    const std::string boots =
        i == j ? std::to_string(b.number)
               : std::to_string(b.number) + "-" + std::to_string(r.boots[j].number);
    out << fmt::format(
        "{:<8} {:<16} {:<28} {}\n", boots, b.exit, model::AskedShort(b),
        b.changes.size() == 1 ? "1 register" : std::to_string(b.changes.size()) + " registers");
    i = j + 1;
  }
}

// Prints the full account in order: each distinct boot, the table, then the end state with its
// causes and fixes. The expectation comes last, and just when the scenario declares one.
void PrintBringup(std::ostream& out, const model::Scenario& s, const model::BringupResult& r,
                  const model::Expectation& e, const PrintOptions& o) {
  out << s.path << ": " << model::PlatformText(r) << "\n";
  for (std::size_t i = 0; i < r.boots.size();) {
    PrintBoot(out, r.boots[i], r, o);
    std::size_t j = i;
    while (j + 1 < r.boots.size() && model::SameBoot(r.boots[j + 1], r.boots[i])) ++j;
    // The first boot of a run has been told in full, so the rest are named in one line. With boots
    // 2 to 4 alike this reads "boots 3-4: as boot 2"; with 2 and 3 alike it reads "boot 3: as boot
    // 2".
    if (j > i) {
      out << "\n"
          << (j == i + 1 ? "boot " + std::to_string(r.boots[j].number)
                         : "boots " + std::to_string(r.boots[i + 1].number) + "-" +
                               std::to_string(r.boots[j].number))
          << ": as boot " << r.boots[i].number << "\n";
    }
    i = j + 1;
  }
  PrintTable(out, r);
  const model::Diagnosis d = model::Diagnose(s, r);
  out << "\n"
      << r.boots.size() << (r.boots.size() == 1 ? " boot" : " boots") << ", end state "
      << model::EndStateName(r.end) << ": " << d.end << "\n";
  for (const std::string& c : d.causes) out << "  because " << c << "\n";
  for (const model::InputFix& f : d.fixes) out << "  " << model::FixText(f) << "\n";
  if (e.declared) out << model::ExpectationText(r, e) << "\n";
}

struct SimulateArgs {
  std::string scenario_path, trace_dir, base_path, report_path;
  // Zero stands for "not given". The option accepts 1 to 1000, so a user cannot type a zero that
  // would be mistaken for it.
  unsigned boot_limit = 0;
  bool json = false;
  PrintOptions print;
  std::optional<unsigned> Limit() const {
    // An empty optional leaves the choice of the limit to the model, so the default is not
    // repeated here.
    return boot_limit == 0 ? std::nullopt : std::optional<unsigned>(boot_limit);
  }
};

bool IsBootFile(const fs::path& p) {
  const std::string name = p.filename().string();
  // The length is the sum of three parts: 5 characters for "boot-", 2 for the number and 6 for
  // ".jsonl", as in boot-01.jsonl. The check keeps ClearBootFiles from deleting other files in a
  // folder the user named.
  return name.size() == 13 && name.rfind("boot-", 0) == 0 &&
         name.compare(name.size() - 6, 6, ".jsonl") == 0;
}

// A folder left by an earlier, longer run keeps no boot file of it.
void ClearBootFiles(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    // Subfolders are not entered. The error code keeps a file that cannot be removed from
    // throwing, so the loop moves on to the next one.
    if (entry.is_regular_file() && IsBootFile(entry.path())) fs::remove(entry.path(), ec);
  }
}

// Builds the options for Simulate. With a trace folder this also touches the disk: the folder is
// created and its old boot files are removed before the first boot, so call it once the scenario
// has been accepted.
model::BringupOptions Options(std::optional<unsigned> boot_limit, const std::string& trace_dir) {
  model::BringupOptions options;
  options.boot_limit = boot_limit;
  if (!trace_dir.empty()) {
    std::error_code ec;
    fs::create_directories(trace_dir, ec);
    // The second test covers a path that exists but is not a folder. Without it, the trouble would
    // first show when a trace is written.
    if (ec || !fs::is_directory(trace_dir)) throw UsageError(trace_dir + ": cannot be created");
    ClearBootFiles(trace_dir);
    // The folder name is captured by value because the hook is called during Simulate, after this
    // function has returned and its parameters may be gone.
    options.after_boot = [trace_dir](const model::BootRecord& b, const model::Platform& p) {
      // Two digits with a leading zero make the names sort in boot order: boot 3 gives
      // boot-03.jsonl, ahead of boot-10.jsonl.
      const std::string name = fmt::format("boot-{:02}.jsonl", b.number);
      std::ostringstream text;
      model::WriteTrace(text, p, b.how);
      WriteFileAtomically((fs::path(trace_dir) / name).string(), text.str());
    };
  }
  return options;
}

// Turns a scenario error into a usage error, for the path that plays a single file. SimulateFolder
// calls LoadScenario directly, because there a bad file must be counted and not end the run.
model::Scenario Load(const std::string& path) {
  try {
    return model::LoadScenario(path);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

nlohmann::ordered_json ExpectationJson(const model::BringupResult& r, const model::Expectation& e) {
  nlohmann::ordered_json j;
  j["declared"] = e.declared;
  // Without a declared expectation there is nothing to meet, so "met" is absent, not false. A
  // reader has to look at "declared" first.
  if (e.declared) {
    std::string mismatch;
    j["met"] = model::MeetsExpectation(r, e, &mismatch);
    if (!mismatch.empty()) j["mismatch"] = mismatch;
  }
  return j;
}

// The page of `simulate --report`, in the words the terminal shows.
// Says where the page is and, with a log, whether the board went as the model says.
void WriteReport(const std::string& path, const model::Scenario& s, const model::BringupResult& r,
                 const std::vector<std::string>* capture_warnings, bool say) {
  model::ReportInputs inputs;
  // The pointer does two jobs: null means the bring-up did not come from a capture, while an empty
  // list means a capture that gave no warnings.
  inputs.capture = capture_warnings != nullptr;
  if (capture_warnings != nullptr) inputs.capture_warnings = *capture_warnings;
  inputs.log = ReportLogOf(report_logs, s);
  WriteFileAtomically(path, model::ReportPage(s, r, inputs));
  // The caller passes false with --json, so that standard output holds the JSON document and
  // nothing after it. The page is written either way.
  if (!say) return;
  std::cout << "the page: " << path << "\n";
  if (!inputs.log) return;
  for (const std::string& w : inputs.log->warnings) std::cout << "warning: " << w << "\n";
  // A log without a recorded code has nothing to compare, so its note is shown in place of the
  // point where board and model part.
  std::cout << "beside the board's log " << inputs.log->files << ": "
            << (inputs.log->codes_recorded == 0 ? "no code was recorded; " + inputs.log->empty_note
                                                : model::PartingText(inputs.log->beside))
            << "\n";
}

// Plays one bring-up and reports it. The status is 0 when the links end up and 1 otherwise; a
// declared expectation is shown but does not change it, so a scenario that fails as expected still
// gives 1.
int SimulateOne(const model::Scenario& s, const SimulateArgs& args,
                const std::vector<std::string>* capture_warnings = nullptr) {
  model::BringupResult r;
  model::Expectation e;
  std::vector<std::string> warnings;
  try {
    // These reads come before Simulate and Options so that a scenario they refuse is reported
    // before a trace folder is created or cleared.
    e = model::ReadExpectation(s);
    // The rules are dropped here; the call is made for its ScenarioError, which would otherwise
    // come up outside this try block.
    model::ReadSimulationRules(s);
    warnings = model::InputWarnings(s);
  } catch (const model::ScenarioError& err) {
    throw UsageError(err.what());
  }
  r = model::Simulate(s, Options(args.Limit(), args.trace_dir));
  if (args.json) {
    nlohmann::ordered_json j = model::BringupJson(s, r, warnings);
    j["expectation"] = ExpectationJson(r, e);
    std::cout << j.dump(2) << "\n";
  } else {
    // The caller's inputs, checked before the first boot.
    for (const std::string& w : warnings) std::cout << "warning: " << w << "\n";
    PrintBringup(std::cout, s, r, e, args.print);
  }
  if (!args.report_path.empty()) {
    WriteReport(args.report_path, s, r, capture_warnings, !args.json);
  }
  return r.end == model::EndState::kUp ? 0 : 1;
}

// Plays the scenarios directly inside the folder, without going into subfolders. Each one is
// judged by its declared expectation and not by its end state, so a scenario expected to end
// fatally can count as met.
int SimulateFolder(const std::string& folder, const SimulateArgs& args) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".toml") {
      files.push_back(entry.path().string());
    }
  }
  // Directory iteration has no promised order; sorting gives the same list and the same output on
  // each run.
  std::sort(files.begin(), files.end());
  if (files.empty()) throw UsageError(folder + ": no scenario (*.toml) in it");
  unsigned met = 0, missed = 0, undeclared = 0, invalid = 0;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const std::string& file : files) {
    std::ostringstream line;
    nlohmann::ordered_json j;
    j["scenario"] = file;
    try {
      const model::Scenario s = model::LoadScenario(file);
      const model::Expectation e = model::ReadExpectation(s);
      // Each scenario gets its own trace subfolder, named after its file without the extension:
      // with --trace out, a.toml goes to out/a. In one shared folder, Options would clear the
      // previous scenario's boot files.
      const std::string dir =
          args.trace_dir.empty() ? "" : (fs::path(args.trace_dir) / fs::path(file).stem()).string();
      const model::BringupResult r = model::Simulate(s, Options(args.Limit(), dir));
      const std::vector<std::string> warnings = model::InputWarnings(s);
      j["end"] = model::EndStateName(r.end);
      j["boots"] = r.boots.size();
      std::vector<std::string> exits;
      for (const model::BootRecord& b : r.boots) exits.push_back(b.exit);
      j["exits"] = exits;
      j["warnings"] = warnings;
      j["expectation"] = ExpectationJson(r, e);
      j["diagnosis"] = model::DiagnosisJson(model::Diagnose(s, r));
      line << file << ": " << model::EndStateName(r.end) << " after " << r.boots.size()
           << (r.boots.size() == 1 ? " boot" : " boots") << " (" << model::ExitSummary(r) << ")";
      if (!warnings.empty()) {
        line << ", " << warnings.size()
             << (warnings.size() == 1 ? " input warning" : " input warnings");
      }
      std::string mismatch;
      if (!e.declared) {
        ++undeclared;
        line << ", no expectation declared\n";
      } else if (model::MeetsExpectation(r, e, &mismatch)) {
        ++met;
        line << ", as expected\n";
      } else {
        ++missed;
        line << ", NOT as expected: " << mismatch << "\n";
      }
    } catch (const model::ScenarioError& err) {
      ++invalid;
      j["error"] = err.what();
      line << err.what() << "\n";
    }
    if (args.json) {
      all.push_back(j);
    } else {
      std::cout << line.str();
      // Flushed after each file so that a long run shows its progress even when the output is
      // piped.
      std::cout.flush();
    }
  }
  if (args.json) {
    nlohmann::ordered_json out;
    out["scenarios"] = all;
    out["summary"] = {{"as_expected", met},
                      {"not_as_expected", missed},
                      {"without_expectation", undeclared},
                      {"invalid", invalid}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << files.size() << " scenarios: " << met << " as expected, " << missed
              << " not as expected, " << undeclared << " without an expectation, " << invalid
              << " invalid\n";
  }
  // Invalid scenarios outrank missed expectations. With 3 met, 1 missed and 1 invalid the status
  // is 2; without the invalid one it is 1. Undeclared expectations leave it at 0.
  if (invalid != 0) return 2;
  return missed != 0 ? 1 : 0;
}

}  // namespace

// Defined outside the unnamed namespace because the run command uses it too, to finish its
// sentence about the module on a captured board.
std::string BootVerdict(const model::BootRecord& b) {
  return model::ExitText(b) + "; it asked for " + model::AskedText(b);
}

void AddSimulateCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("simulate",
                                 "Play a whole bring-up, boot after boot, on a modelled platform");
  // Static because the options bind to its fields by reference and the callback reads them after
  // this function has returned.
  static SimulateArgs args;
  cmd->add_option("scenario", args.scenario_path,
                  "scenario file (TOML), or a folder of them, or a board's capture (lspci "
                  "-xxxx text, sysfs config files); default: the built-in platform");
  cmd->add_option("--base", args.base_path,
                  "with a capture: the scenario giving the inputs (default: the built-in "
                  "platform's)");
  cmd->add_option("--report", args.report_path, "write the bring-up as a page (HTML)");
  AddReportLogOption(*cmd, report_logs);
  cmd->add_option("--boot-limit", args.boot_limit, "boots before the caller gives up (default 16)")
      ->check(CLI::Range(1, 1000));
  cmd->add_option("--trace", args.trace_dir,
                  "folder for each boot's trace (boot-01.jsonl, ...); its earlier boot files are "
                  "removed first");
  cmd->add_flag("--json", args.json,
                "write the bring-up as one JSON document (docs/schema/simulate.schema.json)");
  cmd->add_flag("--words", args.print.words, "show each progress code with its words");
  cmd->callback([] {
    int status;
    // The scenario is optional, so an empty path is ruled out before it is looked at as a capture.
    const bool capture = !args.scenario_path.empty() && IsCaptureInput(args.scenario_path);
    if (!args.base_path.empty() && !capture) {
      throw UsageError("--base applies to a board's capture");
    }
    // A capture can itself be a folder of sysfs config files, so it is excluded before the folder
    // test. The same order is needed in the dispatch below, where a capture folder would otherwise
    // be searched for scenarios.
    if (!args.report_path.empty() && !args.scenario_path.empty() && !capture &&
        fs::is_directory(args.scenario_path)) {
      throw UsageError("--report applies to one bring-up, not a folder");
    }
    if (args.scenario_path.empty()) {
      status = SimulateOne(model::DefaultPlatform(), args);
    } else if (capture) {
      std::vector<std::string> warnings;
      const model::Scenario s = ScenarioOfCapture(args.scenario_path, args.base_path, &warnings);
      // The list is passed even when it is empty, because its presence is what tells WriteReport
      // that this is a capture.
      status = SimulateOne(s, args, &warnings);
    } else if (fs::is_directory(args.scenario_path)) {
      status = SimulateFolder(args.scenario_path, args);
    } else {
      status = SimulateOne(Load(args.scenario_path), args);
    }
    // The callback returns nothing, so a nonzero status leaves it as an exception.
    if (status != 0) throw ExitStatus{status};
  });
}

}  // namespace linkinit::tool
