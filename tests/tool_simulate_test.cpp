// `linkinit simulate`: the story of a bring-up, exit statuses, traces per
// boot, and a folder of scenarios.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

using Result = ToolResult;

// Plays whole bring-ups and checks the story told on stdout, the exit status and the trace of each
// boot. The class's own Tool puts the subcommand in front, so the tests pass only its arguments.
// Single scenarios are checked through the end line and the files boot-01.jsonl onwards, folders
// through one line per scenario and a summary. Status 0 means up or as declared, 1 means not, and
// 2 means that a scenario or an argument was refused.
class ToolSimulate : public ToolTest {
 protected:
  // Hides the fixture's Tool. The ToolTest:: in front is needed, since without it the method would
  // call itself without end.
  Result Tool(const std::string& args) { return ToolTest::Tool("simulate " + args); }
};

TEST_F(ToolSimulate, TheDefaultPlatformComesUpBootByBoot) {
  // With no scenario named, the tool plays its built-in default platform.
  const Result r = Tool("");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", r.err);
  // The flags value 0x2E6 has bits 1, 2, 5, 6, 7 and 9 set, which gives the six names in the
  // expected line.
  for (const char* text :
       {"\nboot 1\n", "\nboot 4\n", "halted on the reset path", "returned 0xE8 (phase status)",
        "a reset for a link-rate change (reset_kind 2), new_link_rate 3 (ratio 24)",
        "returned 0xE9",
        "0x000002E6: RESET_A RESET_B HUB_PARAMS LINK_OPTIONS PORT_PARAMS PORT_MODE",
        "returned 0xEA", "processor node\n", "ff:00.0 0x0C0 reset setting", "hub port 0\n",
        "00:10.0 0x0F8 hub link parameters      0x00000000 -> 0x11111164"}) {
    EXPECT_NE(std::string::npos, r.out.find(text)) << text << "\n" << r.out;
  }
  // Together with the \"boot 4\" heading found above, this shows that the bring-up took exactly
  // four boots.
  EXPECT_EQ(std::string::npos, r.out.find("\nboot 5\n"));
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  // For a platform that comes up, no causes or fixes follow, so the end line is the very last one.
  EXPECT_EQ(0u, lines.back().find("4 boots, end state up: ")) << lines.back();
}

TEST_F(ToolSimulate, ExitStatusSaysWhetherThePlatformCameUp) {
  struct Case {
    std::string args;
    int status;
    const char* last_line;
  };
  // Fatal, out of boots and stopped by the caller all give 1; only end state up gives 0. The count
  // also has to read \"1 boot\" in the singular.
  const Case cases[] = {
      {Library("processor_unreachable.toml"), 1, "1 boot, end state fatal: "},
      {Library("link_never_trains.toml"), 1, "6 boots, end state boot_limit: not up within 6"},
      {"--boot-limit 2", 1, "2 boots, end state boot_limit: not up within 2 boots"},
      {Library("stop_after_tuning.toml"), 1, "4 boots, end state stopped: "},
      {Library("hub_alone.toml"), 0, "1 boot, end state up: "},
  };
  for (const Case& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << c.args;
    // The end line comes after the table, followed by its causes, fixes
    // and, for a declared scenario, the verdict on its expectation.
    const auto end = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
      // The search runs from the back, so it finds the last line with an end state, even with
      // several lines after it.
      return l.find(", end state ") != std::string::npos;
    });
    // Must stop the test when nothing was found, because the next check dereferences the iterator.
    ASSERT_NE(lines.rend(), end) << r.out;
    // Only the start of the line is compared, so the entries in the table may be cut short, as
    // \"not up within 6\" is.
    EXPECT_EQ(0u, end->find(c.last_line)) << c.args << ": " << *end;
  }
  const Result fatal = Tool(Library("processor_unreachable.toml"));
  EXPECT_NE(std::string::npos,
            fatal.out.find("fatal stop 0xE0 0x00 from node detection, raised when the processor "
                           "node cannot be reached"))
      << fatal.out;
}

TEST_F(ToolSimulate, ABadScenarioIsOneLineAndStatusTwo) {
  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {"base = \"default\"\n[simulation]\nboot_limit = 0\n", "simulation.boot_limit"},
      {"base = \"default\"\n[simulation]\nlinks = [{ processor_port = 3, hub_port = 0 }]\n",
       "simulation.links[0].processor_port"},
      {"base = \"default\"\n[expect]\nexits = [\"sideways\"]\n", "expect.exits[0]"},
      {"base = \"nowhere\"\n", "base"},
      {"[host]\nuncore_bus = 256\n", "host.uncore_bus"},
      // The file's own tables are counted, not those of the base.
      {"base = \"default\"\n[[function]]\nbus = 300\n", "function[0].bus"},
      {"base = \"default\"\n[simulation]\nwindow_base = 0xE8000000\n", "simulation.window_base"},
  };
  for (const Case& c : cases) {
    const std::string file = Write("bad.toml", c.text);
    // A trace folder is asked for only to show that a refused scenario leaves no boot file in it.
    const Result r = Tool("'" + file + "' --trace '" + (dir_ / "traces").string() + "'");
    EXPECT_EQ(2, r.status) << c.text;
    EXPECT_EQ("", r.out) << c.text;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    // The file, the word key and the quoted path to the key must stand together, in this form.
    EXPECT_NE(std::string::npos, r.err.find(file + ": key '" + c.key + "'")) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "traces" / "boot-01.jsonl")) << c.text;
  }
  EXPECT_EQ(2, Tool("'" + (dir_ / "missing.toml").string() + "'").status);
  // A limit of 0 is refused on the command line just as boot_limit = 0 is in a file.
  EXPECT_EQ(2, Tool("--boot-limit 0").status);
}

TEST_F(ToolSimulate, EachBootsTraceInTheContractsFormat) {
  const fs::path traces = dir_ / "traces";
  const Result r = Tool("--trace '" + traces.string() + "'");
  ASSERT_EQ(0, r.status) << r.err;
  // How each boot ends, with boot 1 at index 0: the first halts and the other three return.
  const char* hows[] = {"halted", "returned", "returned", "returned"};
  for (int boot = 1; boot <= 4; ++boot) {
    // The name has two digits, so the fixed 0 in front is right only for boots 1 to 9.
    const fs::path file = traces / ("boot-0" + std::to_string(boot) + ".jsonl");
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::vector<std::string> lines = Lines(ReadFile(file));
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& l : lines) {
      // Each line has to be a JSON document by itself, so that a reader can take the trace one
      // line at a time.
      EXPECT_TRUE(nlohmann::json::accept(l)) << l;
    }
    const nlohmann::json first = nlohmann::json::parse(lines.front());
    EXPECT_EQ("write", first["op"]);
    EXPECT_EQ(0x01700000u, first["value"]) << "the hub scratch set-up comes first";
    const nlohmann::json end = nlohmann::json::parse(lines.back());
    EXPECT_EQ("end", end["op"]);
    EXPECT_EQ(hows[boot - 1], end["how"]) << file;
    EXPECT_EQ(1544u, end["host_block"].get<std::string>().size());
    if (boot == 1) {
      // A boot that halts records the halt itself just before the end line. The check for at least
      // 3 lines above keeps this index in range.
      EXPECT_EQ("hlt", nlohmann::json::parse(lines[lines.size() - 2])["op"]);
    }
  }
  EXPECT_FALSE(fs::exists(traces / "boot-05.jsonl"));
}

// A folder from an earlier, longer run keeps none of its boot files; files
// the tool does not own stay.
TEST_F(ToolSimulate, ATraceFolderHoldsOnlyThisRunsBoots) {
  const fs::path traces = dir_ / "traces";
  // Leaves four boot files behind for the shorter run to clean up.
  ASSERT_EQ(0, Tool("--trace '" + traces.string() + "'").status);
  ASSERT_TRUE(fs::exists(traces / "boot-04.jsonl"));
  Write("traces/notes.txt", "mine\n");
  // Two boots are too few for this platform, so status 1 is expected here; the files are what this
  // test is about.
  EXPECT_EQ(1, Tool("--boot-limit 2 --trace '" + traces.string() + "'").status);
  EXPECT_TRUE(fs::exists(traces / "boot-02.jsonl"));
  // Boots 3 and 4 were not played this time. Files left from the first run would look like part of
  // the second.
  EXPECT_FALSE(fs::exists(traces / "boot-03.jsonl"));
  EXPECT_FALSE(fs::exists(traces / "boot-04.jsonl"));
  EXPECT_EQ("mine\n", ReadFile(traces / "notes.txt"));
}

// The end of a bring-up: a table of the boots, identical boots collapsed,
// and a scenario without functions warned about.
TEST_F(ToolSimulate, TheEndIsATableAndRepeatsCollapse) {
  const Result r = Tool(Library("hub_ignores_rate_change.toml"));
  // Boots 4 and 5 repeat boot 3, so they share one line and get no heading of their own; the table
  // joins all three as 3-5.
  EXPECT_NE(std::string::npos, r.out.find("\nboots 4-5: as boot 3\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\nboot 4\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n3-5      0xE8 ")) << r.out;
  const Result empty = Tool("'" + Write("empty.toml", "") + "'");
  // The warning must open stdout, ahead of the story, while hostblock write sends its warnings to
  // stderr.
  EXPECT_EQ(0u, empty.out.find("warning: function: the scenario lists no [[function]]"))
      << empty.out;
}

TEST_F(ToolSimulate, AFolderIsOneLinePerScenarioAndASummary) {
  Write("lib/a_up.toml",
        "# comes up\nbase = \"default\"\n[expect]\nexits = [\"halted\", \"0xE8\", \"0xE9\", "
        "\"0xEA\"]\nend = \"up\"\n");
  // The platform comes up here too, but in 4 boots where 1 is declared, so this scenario alone
  // brings the status to 1.
  Write("lib/b_wrong.toml", "# expects too little\nbase = \"default\"\n[expect]\nboots = 1\n");
  Write("lib/c_plain.toml", "base = \"default\"\n");
  Write("lib/notes.txt", "not a scenario\n");
  Result r = Tool("'" + (dir_ / "lib").string() + "' --trace '" + (dir_ / "t").string() + "'");
  EXPECT_EQ(1, r.status) << r.out << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // Three scenarios and the summary; notes.txt must not get a line. The checks by index need the
  // lines in the order of the file names.
  ASSERT_EQ(4u, lines.size()) << r.out;
  EXPECT_NE(std::string::npos, lines[0].find("a_up.toml: up after 4 boots (halted 0xE8 0xE9 "
                                             "0xEA), as expected"))
      << lines[0];
  EXPECT_NE(std::string::npos,
            lines[1].find("b_wrong.toml: up after 4 boots (halted 0xE8 0xE9 0xEA), NOT as "
                          "expected: expected 1 boots, took 4"))
      << lines[1];
  EXPECT_NE(std::string::npos, lines[2].find("c_plain.toml: up after 4 boots"));
  EXPECT_NE(std::string::npos, lines[2].find("no expectation declared"));
  EXPECT_EQ("3 scenarios: 1 as expected, 1 not as expected, 1 without an expectation, 0 invalid",
            lines[3]);
  // Each scenario gets a trace folder of its own, named after the file without .toml, so that
  // their boot files do not overwrite each other.
  EXPECT_TRUE(fs::exists(dir_ / "t" / "a_up" / "boot-04.jsonl"));
  EXPECT_TRUE(fs::exists(dir_ / "t" / "c_plain" / "boot-01.jsonl"));

  Write("lib/d_bad.toml", "[simulation]\nsweep_lock = 0x05\n");
  r = Tool("'" + (dir_ / "lib").string() + "'");
  // One invalid scenario raises the status from 1 to 2, yet the others are still played and
  // reported.
  EXPECT_EQ(2, r.status);
  lines = Lines(r.out);
  // Four scenarios and the summary: the invalid one keeps its place in the list, with its error as
  // its line.
  ASSERT_EQ(5u, lines.size()) << r.out;
  EXPECT_NE(std::string::npos, lines[3].find("d_bad.toml: key 'simulation.sweep_lock'"));
  EXPECT_EQ("4 scenarios: 1 as expected, 1 not as expected, 1 without an expectation, 1 invalid",
            lines[4]);
}

TEST_F(ToolSimulate, TheLibraryRunsAsDeclared) {
  // An empty name makes Library give the scenarios folder itself, so every scenario directly in it
  // is held to what it declares.
  const Result r = Tool(Library(""));
  EXPECT_EQ(0, r.status) << r.out;
  // The space in front of the 0 matters: without it, \"10 not as expected\" would match as well.
  EXPECT_NE(std::string::npos, r.out.find(" 0 not as expected, ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" 0 invalid\n")) << r.out;
}

}  // namespace
}  // namespace linkinit::testing
