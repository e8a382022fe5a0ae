// A running board's configuration space as engineers capture it (the text
// of `lspci -x`, `-xxx` or `-xxxx` in any of its header forms, or the
// binary `config` files of sysfs), and the scenario that plays that board:
// its functions as captured, every other input from a base scenario.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "model/scenario.h"

namespace linkinit::model {

struct CapturedFunction {
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  std::vector<std::uint8_t> bytes;  // from offset 0: 64, 256 or 4096 bytes, or what the rows gave
  std::string where;                // "board.txt:12", or the binary file's path
};

// Reads one capture: an lspci text file, a binary file named by its
// function (`0000:ff:02.1`, `ff:02.1.bin`), or a folder of them or of
// `DDDD:BB:DD.F/config`. Anything that is no part of a dump throws
// ScenarioError naming file:line (or the file).
std::vector<CapturedFunction> ReadCapture(const std::string& path);

// The text of lspci -x/-xxx/-xxxx as read from `in`; `path` names it in errors.
std::vector<CapturedFunction> ReadLspciText(std::istream& in, const std::string& path);

// Whether `path` is a capture rather than a scenario: a folder holding a
// function named by its slot, a file named by its slot, or a file (not
// *.toml) whose first line that is not blank is an lspci header.
bool IsCapture(const std::string& path);

// The base scenario of an import: `path`, or the default platform when empty.
Scenario LoadBase(const std::string& path);

struct BoardImport {
  std::string toml;                   // the scenario file
  Scenario scenario;                  // the same, parsed
  std::vector<std::string> warnings;  // what the capture cannot say, one line each
};

// The captures' functions with the base's HostBlock, processor values and
// platform rules (the cabling and the hub's rate follow the captured state).
// The warnings name functions the module reads that no capture holds,
// functions captured short of 4096 bytes and functions captured twice.
BoardImport ImportBoard(const std::vector<std::string>& captures, const Scenario& base);

// The HostBlock's inputs that are not zero, by scenario key and TOML value:
// {"host.uncore_bus", "0xFF"}, {"host.hub_port0.rate1.tuning_a", "[[1, 0x30], ...]"}.
std::vector<std::pair<std::string, std::string>> NonZeroInputs(const std::uint8_t* host);

}  // namespace linkinit::model
