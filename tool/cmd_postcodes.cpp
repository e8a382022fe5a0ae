// linkinit postcodes LOG... [--scenario S | --capture DUMP [--base S]]
// [--mailbox V] [--fatal-history V] [--json]: what each boot of a board's
// POST-code log did, and where the board parts from the model of its inputs;
// and the log beside the model on the page of `simulate --report`.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "ground/codes.h"
#include "model/post_codes.h"
#include "model/post_log.h"
#include "model/report_page.h"
#include "model/scenario.h"
#include "model/text_format.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

namespace fs = std::filesystem;

// The two register values stay as text here, so that an option not given (empty) differs from a
// value of 0. Run converts them with Register.
struct PostcodesArgs {
  std::vector<std::string> logs;
  std::string scenario, capture, base, mailbox, fatal_history;
  bool json = false;
};

// Converts an optional register value; the option's name is passed in so the error can say which
// one was wrong. Empty text gives nullopt.
std::optional<std::uint32_t> Register(const std::string& option, const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The digit test refuses a sign or leading space, which strtoull would accept. 0xFFFFFFFF
  // passes, while 0x100000000 fits the 64-bit type but is refused by the last comparison.
  if (*end != '\0' || errno != 0 || std::isdigit(static_cast<unsigned char>(text[0])) == 0 ||
      v > 0xFFFFFFFFull) {
    throw UsageError(option + " '" + text + "': not a 32-bit number");
  }
  return static_cast<std::uint32_t>(v);
}

// The boot's codes with the module's run in brackets.
std::string Marked(const model::BootReading& r) {
  std::string out;
  for (std::size_t i = 0; i < r.codes.size(); ++i) {
    // A run of length 0 means the boot has none, and no bracket is printed. With start 2 and
    // length 3 the bracket opens before index 2 and closes after index 4, where i + 1 equals 5. A
    // run of length 1 gets both brackets around the same code.
    const bool open = r.run.length != 0 && i == r.run.start;
    const bool close = r.run.length != 0 && i + 1 == r.run.start + r.run.length;
    out += (i == 0 ? "" : " ") + std::string(open ? "[" : "") + model::Hex(r.codes[i], 2) +
           (close ? "]" : "");
  }
  return out.empty() ? "no code" : out;
}

std::string Files(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& f : files) out += (out.empty() ? "" : ", ") + f;
  return out;
}

// Counts the codes of all boots together. Zero is what the callers treat as an empty log, even
// when the log lists boots.
std::size_t CodeCount(const model::PostLog& log) {
  std::size_t n = 0;
  for (const model::LogBoot& b : log.boots) n += b.codes.size();
  return n;
}

// What the model says of a log in which no code was recorded.
std::string EmptyLogNote(const model::ModelRun& model) {
  // Tested first because a moved port explains the empty log by itself: the codes went where the
  // log does not look.
  if (model.progress_port != DEFAULT_PROGRESS_PORT) {
    return "the inputs " + model.scenario + " send the module's codes to port " +
           model::Hex(model.progress_port, 2) +
           " (progress_port_override), not to port 0x80 that the log records: that explains an "
           "empty log";
  }
  // The model may have played no boot, and front() on an empty vector is undefined, so that case
  // counts as 0 codes.
  const std::size_t first = model.boots.empty() ? 0 : model.boots.front().codes.size();
  return "the model of " + model.scenario + " writes " + std::to_string(first) +
         " codes to port 0x80 on its first boot: the module was not called, or the log did not "
         "record port 0x80";
}

// Shared by the postcodes command, the report page and the --postcodes option check, so a log that
// does not read gives the same UsageError in each.
model::PostLog ReadLog(const std::vector<std::string>& paths) {
  try {
    return model::ReadPostLog(paths);
  } catch (const model::PostLogError& e) {
    throw UsageError(e.what());
  }
}

// The number of boots asked for is the log's, so each recorded boot can have a counterpart. The
// model may still end with fewer, which the output shows as a boot beside no model boot.
model::ModelRun Play(const model::Scenario& s, std::size_t boots) {
  try {
    return model::PlayModel(s, static_cast<unsigned>(boots));
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

// The board's inputs: a scenario, or a capture played with the inputs of a base.
std::optional<model::Scenario> Inputs(const PostcodesArgs& args) {
  // Contradictory options are refused before anything is loaded. --base together with --scenario
  // but no capture also ends here.
  if (!args.base.empty() && args.capture.empty()) {
    throw UsageError("--base applies to a board's capture (--capture)");
  }
  if (!args.scenario.empty() && !args.capture.empty()) {
    throw UsageError("--scenario and --capture both give the board's inputs: give one of them");
  }
  if (!args.capture.empty()) {
    // Both conditions must hold, so a capture that merely has the .toml extension is still
    // accepted. A file that is neither a capture nor .toml goes on to the import, which reports
    // its own error.
    if (!IsCaptureInput(args.capture) && fs::path(args.capture).extension() == ".toml") {
      throw UsageError(args.capture +
                       ": a scenario, not a board's capture: give it with "
                       "--scenario, or as --base beside the capture");
    }
    return ScenarioOfCapture(args.capture, args.base);
  }
  // No inputs is a valid request: Run then reads the log alone and compares nothing.
  if (args.scenario.empty()) return std::nullopt;
  try {
    return model::LoadScenario(args.scenario);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

// Writes the readings of the log first, then the comparison if a model was played. The vector
// beside is read only when model is set.
void PrintText(const model::PostLog& log, const std::vector<model::BootReading>& reading,
               const std::optional<model::ModelRun>& model,
               const std::vector<model::BootBeside>& beside) {
  std::ostream& out = std::cout;
  const std::size_t count = CodeCount(log);
  if (count == 0) {
    out << Files(log.files) << ": no code was recorded\n";
  } else {
    out << Files(log.files) << ": " << log.boots.size()
        << (log.boots.size() == 1 ? " boot, " : " boots, ") << count << " codes; the module's "
        << "run of each boot in brackets\n";
  }
  for (const model::BootReading& r : reading) {
    // A log with no code at all prints no boots. In a log that has codes elsewhere, a boot without
    // any is still listed, and Marked writes "no code" for it.
    if (count == 0) break;
    out << "\nboot " << r.boot << ": " << Marked(r) << "\n";
    for (const std::string& w : r.code_words) out << "  " << w << "\n";
    // The codes may fit several endings. ended and endings run in parallel, so index i gives the
    // name and the text of the same ending.
    if (r.ended.size() == 1) {
      out << "  ended: " << r.ended[0] << "\n";
    } else {
      out << "  ended in one of " << r.ended.size() << " ways the codes fit:\n";
      for (std::size_t i = 0; i < r.ended.size(); ++i) {
        out << "    " << model::EndingName(r.endings[i]) << ": " << r.ended[i] << "\n";
      }
    }
    for (const std::string& n : r.notes) out << "  " << n << "\n";
  }
  if (!model) return;
  // Setting an empty log beside the model would say nothing useful, so a note on why it may be
  // empty takes its place.
  if (count == 0) {
    out << EmptyLogNote(*model) << "\n";
    return;
  }
  out << "\nbeside the model of " << model->scenario << " (" << model->boots.size()
      << (model->boots.size() == 1 ? " boot, " : " boots, ") << model::EndStateName(model->end)
      << ")\n";
  for (const model::BootBeside& b : beside) {
    out << "  boot " << b.log_boot;
    if (b.model_boot) {
      out << " beside model boot " << *b.model_boot;
    } else {
      out << " beside no model boot";
    }
    if (!b.first_difference) {
      out << ": the same\n";
    } else {
      // first_difference is a 0-based index and people count from 1, so index 0 prints as code 1.
      // The JSON form keeps the index as it is.
      out << ": parts at code " << *b.first_difference + 1 << "\n";
      out << "    board  " << model::HexCodes(b.log_codes) << "\n";
      out << "    model  " << model::HexCodes(b.model_codes) << "\n";
    }
    for (const std::string& w : b.why) out << "    " << w << "\n";
  }
  out << model::PartingText(beside) << "\n";
}

// Carries the same content as PrintText for programs. Keys that depend on a model are left out
// when no inputs were given, while a value that is missing within a comparison is null.
nlohmann::json Json(const model::PostLog& log, const std::vector<model::BootReading>& reading,
                    const std::optional<model::ModelRun>& model,
                    const std::vector<model::BootBeside>& beside) {
  nlohmann::json doc;
  doc["files"] = log.files;
  doc["warnings"] = log.warnings;
  doc["codes_recorded"] = CodeCount(log);
  doc["boots"] = nlohmann::json::array();
  // One index serves both vectors below, so beside must hold one entry for each reading, in the
  // same order.
  for (std::size_t i = 0; i < reading.size(); ++i) {
    const model::BootReading& r = reading[i];
    nlohmann::json b;
    b["boot"] = r.boot;
    b["codes"] = r.codes;
    // Null rather than 0 for a boot without a run, since 0 is a valid start: a run may begin at
    // the first code.
    b["run_start"] = r.run.length != 0 ? nlohmann::json(r.run.start) : nlohmann::json(nullptr);
    b["module_codes"] = r.module_codes;
    b["endings"] = nlohmann::json::array();
    for (model::Ending e : r.endings) b["endings"].push_back(model::EndingName(e));
    b["ended"] = r.ended;
    b["notes"] = r.notes;
    if (model) {
      const model::BootBeside& s = beside[i];
      b["model_boot"] = s.model_boot ? nlohmann::json(*s.model_boot) : nlohmann::json(nullptr);
      b["model_codes"] = s.model_codes;
      b["first_difference"] =
          s.first_difference ? nlohmann::json(*s.first_difference) : nlohmann::json(nullptr);
      b["why"] = s.why;
    }
    doc["boots"].push_back(b);
  }
  if (model) {
    doc["model"] = {{"scenario", model->scenario},
                    {"boots", model->boots.size()},
                    {"end", model::EndStateName(model->end)},
                    {"why", model->why},
                    {"progress_port", model->progress_port}};
    // FirstParting gives null when no boot parts from the model. When it gives an entry, that
    // entry's first_difference must be set, because it is dereferenced here. The index is 0-based
    // within the boot named beside it.
    const model::BootBeside* parting = model::FirstParting(beside);
    doc["parts_at"] = parting == nullptr ? nlohmann::json(nullptr)
                                         : nlohmann::json{{"boot", parting->log_boot},
                                                          {"index", *parting->first_difference}};
  }
  return doc;
}

// Returns the exit status: 1 when a log with codes parts from the model, otherwise 0. Unusable
// input leaves as a UsageError instead. Without inputs there is no model, and the result is 0
// whatever the log holds.
int Run(const PostcodesArgs& args) {
  model::BoardReadings readings;
  // Both register values are parsed before the log is read, so a mistyped number is reported
  // without waiting for the files.
  readings.mailbox = Register("--mailbox", args.mailbox);
  readings.fatal_history = Register("--fatal-history", args.fatal_history);
  const model::PostLog log = ReadLog(args.logs);
  // The log's warnings go to stderr in both output forms, which keeps stdout a single JSON
  // document under --json.
  for (const std::string& w : log.warnings) std::cerr << "warning: " << w << "\n";
  const std::vector<model::BootReading> reading = model::ReadBoots(log, readings);
  std::optional<model::ModelRun> model;
  std::vector<model::BootBeside> beside;
  // If no inputs were given, model stays unset and beside empty, and both output functions take
  // that as no comparison to show.
  if (const std::optional<model::Scenario> inputs = Inputs(args)) {
    model = Play(*inputs, log.boots.size());
    beside = model::SetBeside(reading, *model);
  }
  if (args.json) {
    std::cout << Json(log, reading, model, beside).dump(2) << "\n";
  } else {
    PrintText(log, reading, model, beside);
  }
  // An empty log is no error, whatever the model writes.
  return model && CodeCount(log) != 0 && model::FirstParting(beside) != nullptr ? 1 : 0;
}

}  // namespace

// Builds the log's part of the simulate report by the same steps as Run, but with a scenario the
// caller has already loaded and without register readings. No log files means no such part, given
// as nullopt.
std::optional<model::ReportLog> ReportLogOf(const std::vector<std::string>& logs,
                                            const model::Scenario& s) {
  if (logs.empty()) return std::nullopt;
  const model::PostLog log = ReadLog(logs);
  // The scenario is played here for as many boots as the log has, separately from whatever run the
  // caller makes.
  const model::ModelRun model = Play(s, log.boots.size());
  model::ReportLog page;
  page.files = Files(log.files);
  page.codes_recorded = CodeCount(log);
  page.warnings = log.warnings;
  page.beside = model::SetBeside(model::ReadBoots(log), model);
  // The note is set only for a log without codes.
  if (page.codes_recorded == 0) page.empty_note = EmptyLogNote(model);
  return page;
}

// The --report option must already exist on simulate, because get_option throws when the name is
// unknown. The caller owns logs, which has to live until parsing is done. Each path is read alone
// during parsing and the result dropped; ReportLogOf later reads all of them together.
void AddReportLogOption(CLI::App& simulate, std::vector<std::string>& logs) {
  simulate
      .add_option("--postcodes", logs,
                  "with --report: the board's POST-code log (as postcodes reads it), each boot's "
                  "codes set beside the model's on the page; give the scenario before it")
      ->needs(simulate.get_option("--report"))
      // Read before the bring-up plays, so that a log that does not read stops it in one line.
      ->each([](const std::string& path) { ReadLog({path}); });
}

void AddPostcodesCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "postcodes",
      "Read a board's POST-code log: what each boot did, and where it parts from "
      "the model of its inputs");
  // Static so that it is still there when parsing fills it and the callback, which captures
  // nothing, reads it.
  static PostcodesArgs args;
  cmd->add_option("log", args.logs,
                  "the log: Redfish PostCodes pages (JSON), a JSON array of one boot's codes, or "
                  "POST card text with `boot N` lines")
      ->required();
  cmd->add_option("--scenario", args.scenario,
                  "the board's inputs: play its bring-up and set it beside the log");
  cmd->add_option("--capture", args.capture,
                  "the board's inputs as its capture (lspci -xxxx text, sysfs config files): the "
                  "bring-up plays from the captured state");
  cmd->add_option("--base", args.base,
                  "with --capture: the scenario giving the inputs (default: the built-in "
                  "platform's)");
  cmd->add_option("--mailbox", args.mailbox,
                  "status mailbox (00:14.1 register 0x9C) read after the last boot");
  cmd->add_option("--fatal-history", args.fatal_history,
                  "fatal history (00:14.1 register 0xA0) read after the last boot");
  cmd->add_flag("--json", args.json, "one JSON object (docs/schema/postcodes.schema.json)");
  cmd->callback([] {
    // A callback returns nothing, so a nonzero status travels as an exception. The output has been
    // printed by then.
    const int status = Run(args);
    if (status != 0) throw ExitStatus{status};
  });
}

}  // namespace linkinit::tool
