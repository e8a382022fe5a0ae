// A scenario file: the platform of one call (functions, processor identity)
// and the HostBlock the caller passes, as raw bytes and by field name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ground/records.h"
#include "model/platform_model.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace linkinit::model {

// `text` with control characters shown escaped (\x0a), so that it prints as
// one line whatever a file put into a key or value.
std::string OneLine(const std::string& text);

// One line for the user: "FILE: key 'K': what is wrong".
class ScenarioError : public std::runtime_error {
 public:
  explicit ScenarioError(const std::string& what) : std::runtime_error(OneLine(what)) {}
};

struct FunctionSpec {
  unsigned bus = 0, device = 0, function = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> registers;  // offset, dword
};

struct Scenario {
  std::string path;
  std::uint32_t host_block_address = 0x00090000;
  std::array<std::uint8_t, HOST_BLOCK_SIZE> host_block{};
  ProcessorState processor;
  std::vector<FunctionSpec> functions;
  // The whole document, for the tables that other commands read
  // ([simulation], [expect]).
  std::shared_ptr<const toml::table> document;
};

// Top-level tables that belong to other commands; `run` accepts them as they are.
inline constexpr const char* kExtensionTables[] = {"simulation", "expect"};

// A whole input file as text; a directory or a file that cannot be read
// throws ScenarioError naming the path.
std::string ReadInputFile(const std::string& path);
// A TOML text as its table; malformed text throws ScenarioError naming the
// path and the line.
toml::table ParseTomlText(const std::string& text, const std::string& path);
Scenario LoadScenario(const std::string& path);
Scenario ParseScenario(const std::string& text, const std::string& path);

// Lays the scenario into a fresh platform: functions (those `fitted` takes,
// when given), processor, HostBlock.
void ApplyScenario(const Scenario& s, Platform& p,
                   const std::function<bool(const FunctionSpec&)>& fitted = {});

std::string HexBytes(const std::uint8_t* bytes, std::size_t n);

}  // namespace linkinit::model
