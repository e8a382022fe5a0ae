// The verbs of the linkinit command, each in a file of its own.
#pragma once

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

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
void AddSweepCommand(CLI::App& app);

// bench --sweep: a sweep's bring-ups per second on one core and on all cores.
void RunSweepBench(const std::string& sweep_path, double seconds);

}  // namespace linkinit::tool
