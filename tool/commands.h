// The verbs of the linkinit command, each in a file of its own.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace linkinit::model {
struct Scenario;
struct BootRecord;
struct ReportLog;
}  // namespace linkinit::model

namespace linkinit::tool {

// A failure the user caused: one line on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A verb that ends with a status other than 0 and has said all it has to say.
struct ExitStatus {
  int status;
};

// Writes the whole file or nothing: a temporary beside it is renamed over it.
void WriteFileAtomically(const std::string& path, const std::string& content);

void AddRunCommand(CLI::App& app);
void AddSimulateCommand(CLI::App& app);
void AddDecodeCommand(CLI::App& app);
void AddHostBlockCommand(CLI::App& app);
void AddQemuCommand(CLI::App& app);
void AddBenchCommand(CLI::App& app);
void AddImportCommand(CLI::App& app);

// A board's capture (lspci text, sysfs files) as the scenario that plays it,
// with the inputs of `base_path` (default: the built-in platform's); the
// capture's warnings go to stderr.
bool IsCaptureInput(const std::string& path);
model::Scenario ScenarioOfCapture(const std::string& capture, const std::string& base_path,
                                  std::vector<std::string>* warnings = nullptr);

// One boot in the words of `simulate`: how the call ended and what it asked.
std::string BootVerdict(const model::BootRecord& b);
void AddPostcodesCommand(CLI::App& app);

// simulate's --postcodes LOG...: the board's POST-code log for the page of
// --report, read as the option is parsed; and the log set beside the model
// of `s`, boot by boot (none without a log).
void AddReportLogOption(CLI::App& simulate, std::vector<std::string>& logs);
std::optional<model::ReportLog> ReportLogOf(const std::vector<std::string>& logs,
                                            const model::Scenario& s);
void AddSweepCommand(CLI::App& app);

// bench --sweep: a sweep's bring-ups per second on one core and on all cores.
void RunSweepBench(const std::string& sweep_path, double seconds, unsigned runs);

}  // namespace linkinit::tool
