// `linkinit postcodes`: a log in every form read back, bad input refused in
// one line, an empty log, the exit statuses, and the --json schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

std::string Logs(const char* name) {
  return "'" + (fs::path(LINKINIT_SOURCE_DIR) / "scenarios" / "logs" / name).string() + "'";
}

class ToolPostcodes : public ToolTest {};

TEST_F(ToolPostcodes, TheDefaultRoadsRedfishPagesReadBackToFourBoots) {
  const ToolResult r =
      Tool("postcodes " + Logs("default_road.page2.json") + " " + Logs("default_road.page1.json"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  for (const char* line : {
           "boot 37: 0x01 0x02 0x19 0x1A [0xA0 0xA1 0xA2 0xA3 0xA4]\n",
           "  ended: the one-time link reset",
           "boot 38: 0x01 0x02 0x19 0x1A [0xA0 0xA1 0xA2 0xA3 0xA4 0xA6 0xA5] 0x30 0x4F 0x60 "
           "0x7F\n",
           "    rate_change_reset: returned asking for a rate-change reset",
           "    stop_after_link_params: returned at the caller's STOP_AFTER_LINK_PARAMS",
           "  ended: returned asking for a reset after hub tuning (0xE9)",
           "  ended: complete: every phase ran (0xEA)",
           "  0xA7 (link rate selected)\n",
       }) {
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
  }
  EXPECT_EQ(std::string::npos, r.out.find("beside the model")) << "no inputs, no model";
}

TEST_F(ToolPostcodes, ABoardThatPartsFromTheModelExits1) {
  const ToolResult r = Tool("postcodes " + Logs("link_stops_training.json") + " --scenario " +
                            Library("default_road.toml"));
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  boot 3 beside model boot 3: the same\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("  boot 4 beside model boot 4: parts at code 8\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("the board parts from the model at boot 4: at code 8 of the run, after "
                       "0xA5, the board wrote 0xA7 (link rate selected) where the model writes "
                       "0xAA"))
      << r.out;
  const ToolResult same =
      Tool("postcodes " + Logs("default_road.txt") + " --scenario " + Library("default_road.toml"));
  EXPECT_EQ(0, same.status) << same.err;
  EXPECT_NE(std::string::npos,
            same.out.find("the board went as the model says on every boot of the log\n"));
}

TEST_F(ToolPostcodes, BadInputGivesOneLineNamingTheFileAndLineOrEntry) {
  const std::string entry =
      R"({"Id": "B2-1", "MessageArgs": [2, 0.0, "0xA0"]}, {"Id": "B2-2", "MessageArgs": )";
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // after the file's path
  } cases[] = {
      {"malformed.json", "{\"Members\": [\n  {\"Id\": \"B1-1\",\n  }\n]}\n", ":3: malformed JSON"},
      {"truncated.json", "[1, 2,\n 3", ":2: malformed JSON"},
      {"no_code.json", "{\"Members\": [" + entry + "[2, 0.001]}]}",
       ": entry B2-2: no code (MessageArgs holds [2,0.001])"},
      {"no_args.json", R"({"Members": [{"Id": "B1-1", "Message": "POST Code: 0xA0"}]})",
       ": entry B1-1: no MessageArgs"},
      {"not_an_entry.json", R"({"Members": [7]})", ": Members[0]: not a LogEntry object"},
      {"above_ff.json", "{\"Members\": [" + entry + "[2, 0.001, \"0x1A0\"]}]}",
       ": entry B2-2: code 0x1A0 is above 0xFF"},
      {"boot_word.json", R"({"Members": [{"Id": "B4-1", "MessageArgs": ["four", 0, "0xA0"]}]})",
       ": entry B4-1: boot count \"four\" is not a number"},
      {"code_word.json", R"({"Members": [{"Id": "B4-1", "MessageArgs": [4, 0, "0xZ0"]}]})",
       ": entry B4-1: code '0xZ0' is not hex"},
      {"not_a_collection.json", R"({"Name": "BIOS POST Code Log"})",
       ":1: not a Redfish LogEntryCollection"},
      {"array_above_ff.json", "[\n  160,\n  161,\n  256\n]\n", ":4: code 0x100 is above 0xFF"},
      {"array_bad_pair.json", "[[0.0, \"0xA0\"],\n [0.1, \"0xG1\"]]", ":2: code '0xG1' is not hex"},
      {"array_not_pair.json", "[[0.0, \"0xA0\", 3]]", ":1: [0.0,\"0xA0\",3] is not a [time, code]"},
      {"boot_word.txt", "# card\nboot four\nA0 A1\n", ":2: boot number 'four' is not a number"},
      {"bad_token.txt", "boot 1\nA0 A1\nA2 G7 A3\n", ":3: 'G7' is not a hex code"},
      {"above_ff.txt", "boot 1\n0xA0 0x1A5\n", ":2: code 0x1A5 is above 0xFF"},
      {"loose.txt", "A0 A1\nboot 2\nA0\n", ":2: codes before the first `boot N` line"},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.content);
    const ToolResult r = Tool("postcodes '" + path + "'");
    EXPECT_EQ(2, r.status) << c.name;
    EXPECT_EQ("", r.out) << c.name;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.name << "\n" << r.err;
    EXPECT_EQ(0u, r.err.find("linkinit: " + path + c.message)) << c.name << "\n" << r.err;
  }
}

TEST_F(ToolPostcodes, BadArgumentsGiveOneLine) {
  Write("x.txt", "A0\n");
  const std::string x = "'" + (dir_ / "x.txt").string() + "'";
  for (const std::string& args :
       {std::string("postcodes"), "postcodes '" + (dir_ / "missing.txt").string() + "'",
        "postcodes " + x + " --mailbox 0xA5Z", "postcodes " + x + " --fatal-history 0x100000000",
        "postcodes " + x + " --scenario '" + (dir_ / "missing.toml").string() + "'"}) {
    const ToolResult r = Tool(args);
    EXPECT_EQ(2, r.status) << args;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << args << "\n" << r.err;
  }
}

TEST_F(ToolPostcodes, AnEmptyLogIsNoError) {
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"empty.json", R"({"Members": [], "Members@odata.count": 0})"},
      {"empty_array.json", "[]"},
      {"empty.txt", ""},
      {"comments.txt", "# the card showed nothing\nboot 1\n"},
  };
  for (const auto& c : cases) {
    const std::string path = Write(c.name, c.content);
    const ToolResult r = Tool("postcodes '" + path + "'");
    EXPECT_EQ(0, r.status) << c.name << r.err;
    EXPECT_EQ("", r.err) << c.name;
    EXPECT_EQ(path + ": no code was recorded\n", r.out) << c.name;
  }
  // Inputs that send the module's codes to another port explain it.
  const std::string inputs = Write("port84.toml",
                                   "base = \"default\"\n[host]\nprogress_port_override = 1\n"
                                   "progress_port = 0x84\n");
  const ToolResult r =
      Tool("postcodes '" + (dir_ / "empty.json").string() + "' --scenario '" + inputs + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("send the module's codes to port 0x84 "
                                          "(progress_port_override), not to port 0x80 that the "
                                          "log records: that explains an empty log"))
      << r.out;
}

// The --json output of several logs against docs/schema/postcodes.schema.json
// (python3-jsonschema); the check also makes sure the schema refuses
// documents that break it.
TEST_F(ToolPostcodes, JsonFollowsItsSchema) {
  const fs::path out = dir_ / "check.out";
  const std::string cmd =
      "python3 '" +
      (fs::path(LINKINIT_SOURCE_DIR) / "tests" / "postcodes_schema_check.py").string() +
      "' '" LINKINIT_TOOL_PATH "' '" LINKINIT_SOURCE_DIR "' '" + dir_.string() + "' >'" +
      out.string() + "' 2>&1";
  const int raw = std::system(cmd.c_str());
  const std::string text = ReadFile(out);
  EXPECT_EQ(0, WEXITSTATUS(raw)) << text;
  EXPECT_NE(std::string::npos, text.find("breakages refused")) << text;
}

}  // namespace
}  // namespace linkinit::testing
