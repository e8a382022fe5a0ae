// `linkinit postcodes`: a log in every form read back, bad input refused in
// one line, an empty log, the exit statuses, and the --json schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

// Feeds recorded progress code logs to the tool and checks how it reads them, compares them with
// the model and refuses bad ones. Logs, Board and the fixture's Library build quoted paths for the
// command line; bad and empty logs are written into the scratch folder instead. A log alone is
// only read back, while --scenario or --capture adds a comparison with the codes the model writes.
// The exit status is 0 for agreement or plain reading, 1 when board and model part, and 2 for
// refused input.
std::string Logs(const char* name) {
  return "'" + (fs::path(LINKINIT_SOURCE_DIR) / "scenarios" / "logs" / name).string() + "'";
}

class ToolPostcodes : public ToolTest {};

TEST_F(ToolPostcodes, TheDefaultRoadsRedfishPagesReadBackToFourBoots) {
  const ToolResult r =
      Tool("postcodes " + Logs("default_road.page2.json") + " " + Logs("default_road.page1.json"));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // Each text is searched for on its own, so this loop does not check the order of the lines.
  for (const char* line : {
           "boot 37: 0x01 0x02 0x19 0x1A [0xA0 0xA1 0xA2 0xA3 0xA4]\n",
           "  ended: the one-time link reset",
           "boot 38: 0x01 0x02 0x19 0x1A [0xA0 0xA1 0xA2 0xA3 0xA4 0xA6 0xA5] 0x30 0x4F 0x60 "
           "0x7F\n",
           "    rate_change_reset: returned asking for a rate-change reset",
           "    stop_after_link_params: returned at the caller's stop point after link parameters",
           "  ended: returned asking for a reset after hub tuning (0xE9)",
           "  ended: complete: every phase ran (0xEA)",
           "  0xA7 (link rate selected)\n",
       }) {
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
  }
  // Without a scenario or a capture there is nothing to compare with, and the comparison section
  // must be left out.
  EXPECT_EQ(std::string::npos, r.out.find("beside the model")) << "no inputs, no model";
}

TEST_F(ToolPostcodes, ABoardThatPartsFromTheModelExits1) {
  const ToolResult r = Tool("postcodes " + Logs("link_stops_training.json") + " --scenario " +
                            Library("default_road.toml"));
  // Status 1 means that the log was read and differs from the model; status 2 is kept for input
  // that cannot be used.
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  boot 3 beside model boot 3: the same\n")) << r.out;
  // Codes count from 1 within the run that starts at 0xA0. After 0xA0 to 0xA4, 0xA6 and 0xA5,
  // which are seven codes, the next one is code 8.
  EXPECT_NE(std::string::npos, r.out.find("  boot 4 beside model boot 4: parts at code 8\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("the board parts from the model at boot 4: at code 8 of the run, after "
                       "0xA5, the board wrote 0xA7 (link rate selected) where the model writes "
                       "0xAA"))
      << r.out;
  // The counterpart: the same scenario beside a log that matches it gives status 0, so the 1 above
  // comes from the log.
  const ToolResult same =
      Tool("postcodes " + Logs("default_road.txt") + " --scenario " + Library("default_road.toml"));
  EXPECT_EQ(0, same.status) << same.err;
  EXPECT_NE(std::string::npos,
            same.out.find("the board went as the model says on every boot of the log\n"));
}

// The name may be a single capture file or a folder, as with the sysfs capture stop_after_tuning.
// The quotes are part of the result, so callers must not add their own.
std::string Board(const char* name) {
  return "'" + (fs::path(LINKINIT_SOURCE_DIR) / "scenarios" / "boards" / name).string() + "'";
}

// The board's inputs as its capture: the model plays from the captured
// state, with the inputs of --base.
TEST_F(ToolPostcodes, ACapturesBringupIsSetBesideTheLog) {
  struct Case {
    // Already quoted, and may hold several paths with spaces between them, since it is pasted into
    // the command as it stands.
    std::string log;
    std::string inputs;
    int status;
    const char* line;  // the verdict, or a line of it
  } cases[] = {
      {Logs("default_road.txt"), "--capture " + Board("default_road.lspci"), 0,
       "the board went as the model says on every boot of the log\n"},
      {Logs("default_road.page1.json") + " " + Logs("default_road.page2.json"),
       "--capture " + Board("hub_rev16.lspci") + " --base " + Library("hub_rev16.toml"), 0,
       "the board went as the model says on every boot of the log\n"},
      {Logs("empty_peer_map.txt"), "--capture " + Board("empty_peer_map.lspci"), 0,
       "the board went as the model says on every boot of the log\n"},
      {Logs("link_stops_training.json"), "--capture " + Board("default_road.lspci"), 1,
       "the board parts from the model at boot 4: at code 8 of the run, after 0xA5, the board "
       "wrote 0xA7 (link rate selected) where the model writes 0xAA"},
      // sysfs, the inputs of its base: the caller stops after hub tuning.
      {Logs("default_road.txt"),
       "--capture " + Board("stop_after_tuning") + " --base " + Library("stop_after_tuning.toml"),
       1,
       "the board parts from the model at boot 3: at code 12 of the run, after 0xAA, the board "
       "wrote 0xE9"},
      // Without root the capture holds 64 bytes: the model finds the links
      // down on every boot and takes the one-time link reset again.
      {Logs("default_road.txt"), "--capture " + Board("default_road_without_root.lspci"), 1,
       "the board parts from the model at boot 2: at code 6 of the run, after 0xA4, the board "
       "wrote 0xA6"},
  };
  for (const Case& c : cases) {
    // Names the case in each failure below, because the checks themselves print only the tool's
    // output.
    SCOPED_TRACE(c.log + " " + c.inputs);
    const ToolResult r = Tool("postcodes " + c.log + " " + c.inputs);
    EXPECT_EQ(c.status, r.status) << r.err;
    // The newline in front makes sure the heading starts a line of its own.
    EXPECT_NE(std::string::npos, r.out.find("\nbeside the model of ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.line)) << r.out;
  }
  // What the capture cannot say is said, as simulate says it.
  const ToolResult short_rows = Tool("postcodes " + Logs("default_road.txt") + " --capture " +
                                     Board("default_road_without_root.lspci"));
  // The capture with only 64 bytes of each function still plays, so what it lacks has to be told
  // on stderr.
  EXPECT_NE(std::string::npos, short_rows.err.find("warning: ")) << short_rows.err;

  // The default platform's capture plays as the platform does: beside the
  // log, every line after the model's name reads the same.
  const auto beside = [](const std::string& out) {
    // The match starts at the newline before the heading. Searching again from at + 1 finds the
    // end of the heading, so the model's name, which differs between the two calls, is cut off.
    // Output without the heading gives an empty string.
    const std::size_t at = out.find("\nbeside the model of ");
    return at == std::string::npos ? "" : out.substr(out.find('\n', at + 1));
  };
  for (const char* log : {"default_road.txt", "link_stops_training.json"}) {
    const ToolResult captured =
        Tool("postcodes " + Logs(log) + " --capture " + Board("default_road.lspci"));
    const ToolResult built_in =
        Tool("postcodes " + Logs(log) + " --scenario " + Library("default_road.toml"));
    // Two outputs without a comparison would both give an empty string and pass the equality
    // check, so this one has to rule that out.
    EXPECT_NE("", beside(captured.out)) << log;
    EXPECT_EQ(beside(built_in.out), beside(captured.out)) << log;
  }
}

TEST_F(ToolPostcodes, BadInputGivesOneLineNamingTheFileAndLineOrEntry) {
  // One good entry and the start of a second, which a case completes. Adding [2, 0.001]}]} leaves
  // B2-2 without a code, and the message must name B2-2 and not the good B2-1.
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
  // Line numbers count from 1 and values are shown in hex: in array_above_ff.json the decimal 256
  // stands on the fourth line, so the message reads :4: code 0x100. Errors inside a Redfish entry
  // name its Id instead, or its index when it is not an object.
  for (const Case& c : cases) {
    const std::string path = Write(c.name, c.content);
    const ToolResult r = Tool("postcodes '" + path + "'");
    EXPECT_EQ(2, r.status) << c.name;
    // Nothing may be printed for the good codes that stand before the bad one.
    EXPECT_EQ("", r.out) << c.name;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.name << "\n" << r.err;
    // Position 0 fixes the program name, the path and the start of the message; more words may
    // follow on the same line.
    EXPECT_EQ(0u, r.err.find("linkinit: " + path + c.message)) << c.name << "\n" << r.err;
  }
}

TEST_F(ToolPostcodes, BadArgumentsGiveOneLine) {
  Write("x.txt", "A0\n");
  const std::string x = "'" + (dir_ / "x.txt").string() + "'";
  // The first element is spelled out as std::string because all elements must have one type for
  // the list's type to be deduced, and the others are string sums.
  for (const std::string& args : {
           std::string("postcodes"),
           "postcodes '" + (dir_ / "missing.txt").string() + "'",
           "postcodes " + x + " --mailbox 0xA5Z",
           "postcodes " + x + " --fatal-history 0x100000000",
           "postcodes " + x + " --scenario '" + (dir_ / "missing.toml").string() + "'",
       }) {
    const ToolResult r = Tool(args);
    EXPECT_EQ(2, r.status) << args;
    // A missing file, a value with a stray letter, one past 32 bits and a missing scenario all
    // keep to the one-line rule.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << args << "\n" << r.err;
  }
}

TEST_F(ToolPostcodes, AnEmptyLogIsNoError) {
  // Empty in each form: a collection without members, a bare array, a file of zero bytes, and a
  // boot line with no codes after it.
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
    // An empty log is not worth a warning either; the one line on stdout is the whole answer.
    EXPECT_EQ("", r.err) << c.name;
    EXPECT_EQ(path + ": no code was recorded\n", r.out) << c.name;
  }
  // Inputs that send the module's codes to another port explain it.
  const std::string inputs = Write("port84.toml",
                                   "base = \"default\"\n[host]\nprogress_port_override = 1\n"
                                   "progress_port = 0x84\n");
  // empty.json is left in the scratch folder by the loop above, so this call has to come after it.
  const ToolResult r =
      Tool("postcodes '" + (dir_ / "empty.json").string() + "' --scenario '" + inputs + "'");
  EXPECT_EQ(0, r.status) << r.err;
  // The override moves the codes to port 0x84, so a log taken at port 0x80 stays empty even when
  // the module runs. The status stays 0.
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
  // The two macros are string literals that join their neighbours when compiled, so they cannot be
  // replaced by variables without adding + signs. The script gets the tool, the source folder and
  // the scratch folder, in that order.
  const std::string cmd =
      "python3 '" +
      (fs::path(LINKINIT_SOURCE_DIR) / "tests" / "postcodes_schema_check.py").string() +
      "' '" LINKINIT_TOOL_PATH "' '" LINKINIT_SOURCE_DIR "' '" + dir_.string() + "' >'" +
      out.string() + "' 2>&1";
  const int raw = std::system(cmd.c_str());
  const std::string text = ReadFile(out);
  // system returns a wait status, so the script's exit status has to be unpacked first.
  EXPECT_EQ(0, WEXITSTATUS(raw)) << text;
  // Shows that the script got as far as trying broken documents; status 0 alone would not say so.
  EXPECT_NE(std::string::npos, text.find("breakages refused")) << text;
}

}  // namespace
}  // namespace linkinit::testing
