// `linkinit run`: the trace contract and the answer to a bad scenario.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

// Runs single calls with a trace and checks what the trace holds, and what is said and left on
// disk when the input is bad. Run wraps the fixture's Tool so that each call names a scenario and
// a trace file. The tests then parse the trace line by line, look for the file and key in the
// error, or compare the trace with the first boot that simulate writes for the same scenario.
class ToolRun : public ToolTest {
 protected:
  // Puts both paths in quotes, so callers pass them bare, unlike the strings from Library.
  ToolResult Run(const std::string& scenario, const std::string& trace) {
    return Tool("run '" + scenario + "' --trace '" + trace + "'");
  }
};

TEST_F(ToolRun, TraceIsJsonLinesEndingWithTheHostBlock) {
  const std::string scenario = Write("ok.toml", R"(
host_block_address = 0x00090000
[host]
window_base = 0xE0000000
uncore_bus = 0xFF
[[function]]
bus = 0
device = 20
function = 1
registers = { "0x000" = 0x00011A2B }
)");
  const std::string trace = (dir_ / "out.jsonl").string();
  const ToolResult r = Run(scenario, trace);
  ASSERT_EQ(0, r.status) << r.err;
  std::ifstream in(trace);
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  // The first two lines and the last are indexed below, so a shorter trace must stop the test
  // here.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("write", lines[0]["op"]);
  // Device 20 shifted by 15 is 0xA0000 and function 1 shifted by 12 is 0x1000. With offset 0xA8
  // the address is 0xE00A10A8; bus 0 adds nothing.
  EXPECT_EQ(0xE0000000u + (20u << 15) + (1u << 12) + 0xA8, lines[0]["addr"]);
  EXPECT_EQ(0x01700000u, lines[0]["value"]);
  EXPECT_EQ("io_write", lines[1]["op"]);
  // 160 is 0xA0, the code that opens the module's run in a progress code log.
  EXPECT_EQ(160, lines[1]["value"]);
  const nlohmann::json& end = lines.back();
  EXPECT_EQ("end", end["op"]);
  const std::string hex = end["host_block"];
  // 772 bytes at two hex digits each.
  ASSERT_EQ(1544u, hex.size());
  // window_base as given, little-endian; the context's host pointer at 442 + 315.
  EXPECT_EQ("000000e0", hex.substr(0, 8));
  // Byte 757 starts at digit 1514. The pointer must hold the scenario's host_block_address:
  // 0x00090000 in little-endian order is 00 00 09 00.
  EXPECT_EQ("00000900", hex.substr(2 * 757, 8));
}

TEST_F(ToolRun, BadScenarioNamesFileAndKeyAndWritesNoTrace) {
  struct Case {
    const char* text;
    const char* key;
  };
  // Each text breaks one rule, and the key shows how the path to it is spelled, with list
  // positions counted from 0. The offset 0x1000 is just past a function's 4096 bytes, and 0x002 is
  // not a multiple of 4.
  const Case cases[] = {
      {"[host]\nuncore_bus = 300\n", "host.uncore_bus"},
      {"[host]\nno_such_field = 1\n", "host.no_such_field"},
      {"[host]\nplatform_mode = \"one\"\n", "host.platform_mode"},
      {"[[function]]\ndevice = 32\n", "function[0].device"},
      {"[[function]]\nregisters = { \"0x1000\" = 1 }\n", "function[0].registers.0x1000"},
      {"[[function]]\nregisters = { \"0x002\" = 1 }\n", "function[0].registers.0x002"},
      {"[host.hub_port0.rate2]\ntuning_a = [[1, 2, 3]]\n", "host.hub_port0.rate2.tuning_a[0]"},
      {"surprise = 1\n", "surprise"},
      {"host_block = \"00 1\"\n", "host_block"},
  };
  for (const Case& c : cases) {
    const std::string scenario = Write("bad.toml", c.text);
    const std::string trace = (dir_ / "bad.jsonl").string();
    const ToolResult r = Run(scenario, trace);
    EXPECT_EQ(2, r.status) << c.text;
    EXPECT_NE(std::string::npos, r.err.find(scenario)) << r.err;
    // The quotes belong to the searched text, so a longer key that merely contains this one does
    // not match.
    EXPECT_NE(std::string::npos, r.err.find(std::string("'") + c.key + "'")) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    // All cases share one trace path, so a file left by one of them would fail the later ones too.
    EXPECT_FALSE(fs::exists(trace)) << c.text;
  }
}

// A scenario with a [simulation] table describes the bring-up's platform:
// one call of `run` is exactly the first boot of `simulate`.
TEST_F(ToolRun, SimulatedPlatformIsTheFirstBoot) {
  for (const char* name : {"hub_alone", "default_road", "processor_unreachable"}) {
    const std::string scenario = std::string(LINKINIT_SOURCE_DIR) + "/scenarios/" + name + ".toml";
    const std::string trace = (dir_ / (std::string(name) + ".jsonl")).string();
    // run gives 0 even for processor_unreachable, which simulate ends with status 1: here the
    // status tells that the call was played, not that the platform came up.
    ASSERT_EQ(0, Run(scenario, trace).status) << name;
    const std::string boots = (dir_ / name).string();
    // The status is left unchecked because it differs between the three scenarios; only the trace
    // of the first boot matters.
    Tool("simulate '" + scenario + "' --trace '" + boots + "'");
    const std::string first_boot = ReadFile(boots + "/boot-01.jsonl");
    // ReadFile gives an empty string for a missing file, so this rules out that two missing traces
    // compare equal.
    EXPECT_FALSE(first_boot.empty()) << name;
    EXPECT_EQ(ReadFile(trace), first_boot) << name;
  }
}

TEST_F(ToolRun, UnreadableScenarioAndUnwritableTrace) {
  ToolResult r = Run((dir_ / "missing.toml").string(), (dir_ / "t.jsonl").string());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("missing.toml")) << r.err;
  // An empty scenario is accepted, which leaves the trace path as the only thing that can fail.
  const std::string scenario = Write("ok.toml", "");
  // run does not create the missing folder for its trace; it refuses and names the file.
  r = Run(scenario, (dir_ / "no-such-dir" / "t.jsonl").string());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("t.jsonl")) << r.err;
}

}  // namespace
}  // namespace linkinit::testing
