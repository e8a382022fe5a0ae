// What a board's recorded POST codes say: the module's run in each boot,
// each of its codes in words, how the run ended, and, given the board's
// inputs, the first boot and code where the board did something the module
// would not have done on the modelled platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/post_log.h"
#include "model/scenario.h"

namespace linkinit::model {

// How a run of the module ended, by its last code.
enum class Ending {
  kComplete,             // 0xEA
  kResetAfterTuning,     // 0xE9
  kStopAfterTuning,      // 0xEC
  kRateChangeReset,      // 0xA5, phase status 0xE8
  kStopAfterLinkParams,  // 0xA5, phase status 0xEB
  kLinkReset,            // 0xA4: the one-time link reset
  kFatal,                // 0xE0, 0xE1
  kHung,                 // a code after which the module always writes another
  kNoRun,                // no run of the module in the boot
};
// The names of the --json schema: "complete", "reset_after_tuning", ...
const char* EndingName(Ending e);

// The module's run among a boot's codes: the last stretch that starts with
// the module's first code and keeps an order in which the module writes its
// codes (ground/progress_order.h). length 0: no run.
struct ModuleRun {
  std::size_t start = 0, length = 0;
};
ModuleRun FindModuleRun(const std::vector<std::uint8_t>& codes);

// Registers read off the board after its last recorded boot.
struct BoardReadings {
  std::optional<std::uint32_t> mailbox;        // 00:14.1 0x9C
  std::optional<std::uint32_t> fatal_history;  // 00:14.1 0xA0
};

struct BootReading {
  unsigned boot = 0;                // the log's boot number
  std::vector<std::uint8_t> codes;  // every code of the boot
  ModuleRun run;
  std::vector<std::uint8_t> module_codes;
  std::vector<std::string> code_words;  // one per module code
  std::vector<Ending> endings;          // the endings that fit, more than one when they do
  std::vector<std::string> ended;       // one sentence per ending
  std::vector<std::string> notes;       // what to read to tell them apart; what the readings say
};

// Every boot of the log. The readings belong to the last boot.
std::vector<BootReading> ReadBoots(const PostLog& log, const BoardReadings& readings = {});

// The model's bring-up on the board's inputs: the codes each boot writes to
// port 0x80, which is the port a board's log records.
struct ModelBoot {
  unsigned number = 0;
  std::vector<std::uint8_t> codes;
  std::string exit;  // as simulate names it: "halted", "0xE8", ...
};
struct ModelRun {
  std::string scenario;
  std::vector<ModelBoot> boots;
  EndState end = EndState::kStopped;
  std::string why;
  unsigned progress_port = 0x80;  // where the inputs send the module's codes
  unsigned processor_bus = 0;
};
// Plays at least `min_boots` boots when the bring-up goes on that long.
ModelRun PlayModel(const Scenario& s, unsigned min_boots = 0);

// One boot of the log beside the model's boot in the same place (the log's
// first boot beside the model's first): the codes for a report page, and
// where they part.
struct BootBeside {
  unsigned log_boot = 0;
  std::optional<unsigned> model_boot;     // none past the model's last boot
  std::vector<std::uint8_t> log_codes;    // the log's module run
  std::vector<std::uint8_t> model_codes;  // what the model writes to port 0x80
  // The first index where the two differ (the shorter length where one
  // starts the other); none when the boot went as the model says.
  std::optional<std::size_t> first_difference;
  std::vector<std::string> why;  // the difference and the board faults that explain it
};
std::vector<BootBeside> SetBeside(const std::vector<BootReading>& log, const ModelRun& model);

// The first boot of the log that parts from the model, or nullptr.
const BootBeside* FirstParting(const std::vector<BootBeside>& beside);
// "the board went as the model says on every boot of the log", or where it
// parts first and why.
std::string PartingText(const std::vector<BootBeside>& beside);

}  // namespace linkinit::model
