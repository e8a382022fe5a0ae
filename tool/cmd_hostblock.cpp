// linkinit hostblock: the 772-byte HostBlock image of a scenario's inputs
// (write), an image decoded field by field (decode), and the warnings about
// a scenario's inputs (check).
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "model/host_block_decode.h"
#include "model/host_block_fields.h"
#include "model/input_checks.h"
#include "model/scenario.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

// Rethrows a ScenarioError as a UsageError with the same text, so a scenario that does not load
// leaves the write and check callbacks as the tool's own error type.
model::Scenario Load(const std::string& path) {
  try {
    return model::LoadScenario(path);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

// The warnings read the scenario's [simulation] table too.
std::vector<std::string> Warnings(const model::Scenario& s) {
  // CheckInputs can refuse a scenario that LoadScenario accepted, so its errors need the same
  // translation as in Load.
  try {
    return model::CheckInputs(s);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

HostBlock ReadImage(const std::string& path) {
  // With an error_code, is_directory reports failure through it instead of throwing. A path that
  // does not exist therefore counts as no directory and is refused by the open below. The test
  // comes first because opening a directory as a stream can succeed on Linux, with only the read
  // failing.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw UsageError(path + ": cannot be read: it is a directory");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(path + ": cannot be read");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw UsageError(path + ": cannot be read");
  const std::string data = bytes.str();
  // The exact size is a precondition of the memcpy below, which reads HOST_BLOCK_SIZE bytes
  // whatever the file held. An empty file arrives here as 0 bytes and is refused like one of 771
  // or 773.
  if (data.size() != HOST_BLOCK_SIZE) {
    throw UsageError(path + ": " + std::to_string(data.size()) + " bytes; a HostBlock image is " +
                     std::to_string(HOST_BLOCK_SIZE) + " bytes");
  }
  HostBlock host;
  // Copied rather than viewed through a cast, since the string's buffer need not be aligned for a
  // HostBlock and ends with this function.
  std::memcpy(&host, data.data(), HOST_BLOCK_SIZE);
  return host;
}

// An empty text stands for an option that was not given and becomes nullopt, which tells
// DescribeHostBlock that no address is known.
std::optional<std::uint32_t> Address(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes decimal, hexadecimal with 0x and octal with a leading 0, so 010 is 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // strtoull skips leading spaces and accepts a sign, turning -1 into a huge value, so the first
  // character must be a digit. errno catches overflow of the 64-bit value, and *end catches
  // trailing text. The highest address accepted is 0xFFFFFCFC: 772 bytes from there end exactly at
  // 0xFFFFFFFF.
  if (*end != '\0' || errno != 0 || std::isdigit(static_cast<unsigned char>(text[0])) == 0 ||
      v > 0xFFFFFFFFull - HOST_BLOCK_SIZE + 1) {
    throw UsageError("--address '" + text + "': not a 32-bit address at which 772 bytes fit");
  }
  return static_cast<std::uint32_t>(v);
}

void AddWrite(CLI::App& parent) {
  auto* cmd = parent.add_subcommand("write", "Write the HostBlock image of a scenario's inputs");
  // Static because the options store into these strings and the callback reads them during
  // parsing, after this function has returned.
  static std::string scenario_path, out_path;
  cmd->add_option("scenario", scenario_path, "scenario file (TOML)")->required();
  cmd->add_option("--out", out_path, "image file to write (772 bytes)")->required();
  cmd->callback([] {
    const model::Scenario s = Load(scenario_path);
    // Warnings go to stderr and do not stop the write. They are worked out first, so a scenario
    // that CheckInputs refuses leaves the output file untouched.
    for (const std::string& w : Warnings(s)) {
      std::cerr << scenario_path << ": warning: " << w << "\n";
    }
    // The length is passed explicitly because the image may hold zero bytes, at which a string
    // built from the pointer alone would end.
    WriteFileAtomically(out_path, std::string(reinterpret_cast<const char*>(s.host_block.data()),
                                              s.host_block.size()));
    std::cout << out_path << ": HostBlock image of " << scenario_path << ", " << s.host_block.size()
              << " bytes\n";
  });
}

void AddDecode(CLI::App& parent) {
  auto* cmd = parent.add_subcommand("decode", "Decode a HostBlock image field by field");
  static std::string image_path, out_path, address;
  cmd->add_option("image", image_path, "HostBlock image (772 bytes)")->required();
  cmd->add_option("--address", address,
                  "physical address the block lay at (default: from its pointers)");
  cmd->add_option("--out", out_path, "write the decoding to this file instead of stdout");
  static bool json = false;
  cmd->add_flag("--json", json,
                "write the decoding as one JSON document (docs/schema/hostblock.schema.json)");
  cmd->callback([] {
    // The address is parsed before the image is read, so a bad --address is reported first when
    // both are wrong.
    const std::optional<std::uint32_t> at = Address(address);
    const HostBlock host = ReadImage(image_path);
    // This prefix stays on the first line of the text form; the JSON branch replaces the whole
    // string.
    std::string text = image_path + ": ";
    if (json) {
      // ordered_json keeps insertion order, so the fields appear in the order HostFields lists
      // them rather than sorted by name.
      nlohmann::ordered_json j;
      j["image"] = image_path;
      nlohmann::ordered_json fields;
      for (const model::FieldInfo& f : model::HostFields()) {
        fields[f.name] = model::ReadField(reinterpret_cast<const std::uint8_t*>(&host), f);
      }
      j["fields"] = fields;
      j["lines"] = model::DescribeHostBlock(host, at);
      text = j.dump(2) + "\n";
    } else {
      for (const std::string& line : model::DescribeHostBlock(host, at)) text += line + "\n";
    }
    if (out_path.empty()) {
      std::cout << text;
    } else {
      WriteFileAtomically(out_path, text);
    }
  });
}

void AddCheck(CLI::App& parent) {
  auto* cmd = parent.add_subcommand("check", "Warn about scenario inputs that hurt the bring-up");
  static std::string scenario_path;
  cmd->add_option("scenario", scenario_path, "scenario file (TOML)")->required();
  static bool json = false;
  cmd->add_flag("--json", json,
                "write the warnings as one JSON document (docs/schema/hostblock.schema.json)");
  cmd->callback([] {
    // Warnings do not change the exit status: the callback ends normally with or without them, so
    // a script has to read the output to tell the cases apart.
    const std::vector<std::string> warnings = Warnings(Load(scenario_path));
    if (json) {
      nlohmann::ordered_json j;
      j["scenario"] = scenario_path;
      // With no warnings this is an empty array, so the key is present in either case.
      j["warnings"] = warnings;
      std::cout << j.dump(2) << "\n";
      return;
    }
    for (const std::string& w : warnings) std::cout << scenario_path << ": warning: " << w << "\n";
    if (warnings.empty()) std::cout << scenario_path << ": no warnings\n";
  });
}

}  // namespace

void AddHostBlockCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("hostblock", "Write, decode and check HostBlock images");
  // Exactly one of the three subcommands must be given; a bare hostblock is a usage error.
  cmd->require_subcommand(1);
  AddWrite(*cmd);
  AddDecode(*cmd);
  AddCheck(*cmd);
}

}  // namespace linkinit::tool
