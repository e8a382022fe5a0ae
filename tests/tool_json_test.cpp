// --json of run, simulate, decode and hostblock decode|check: each document
// meets its definition in docs/schema/linkinit.schema.json, checked by a
// JSON Schema validator (tests/check_json_schema.py).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

// Runs the tool with --json and has a Python script judge the documents against the schema.
// ExpectValid runs each command through Tool, saves its stdout in the scratch folder, and passes
// the saved files to one script call for one definition. The last test parses a document itself,
// since it checks particular values and not the shape.
class ToolJson : public ToolTest {
 protected:
  // Writes each command's stdout to a file and checks the files against
  // the schema's definition `command`.
  void ExpectValid(const std::string& command, const std::vector<std::string>& args) {
    // Grows into a list of quoted paths, each with a space before it, ready to be appended to the
    // shell command.
    std::string files;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const ToolResult r = Tool(args[i]);
      // Status 1 is a full answer too: simulate gives it when the platform does not come up, and
      // its document must still be valid. Refused input gives 2 and fails here.
      EXPECT_TRUE(r.status == 0 || r.status == 1) << args[i] << ": " << r.err;
      EXPECT_TRUE(nlohmann::json::accept(r.out)) << args[i] << ": " << r.out;
      files += " '" + Write(command + std::to_string(i) + ".json", r.out) + "'";
    }
    // The script's stdout and stderr both go to this file, so a failure can print the validator's
    // own words.
    const fs::path report = dir_ / "schema.txt";
    const std::string check = "python3 '" + std::string(LINKINIT_SOURCE_DIR) +
                              "/tests/check_json_schema.py' '" + LINKINIT_SOURCE_DIR +
                              "/docs/schema/linkinit.schema.json' " + command + files + " >'" +
                              report.string() + "' 2>&1";
    // The raw status is 0 only when the shell ended normally with exit status 0, so it needs no
    // unpacking. A missing python3 fails here as well.
    EXPECT_EQ(0, std::system(check.c_str())) << ReadFile(report);
  }
};

TEST_F(ToolJson, SimulateMeetsItsSchema) {
  // The calls cover platforms that come up, hit the boot limit, stop on a fatal code or stop at
  // the caller's wish, and also a whole folder, whose document must meet the same definition.
  ExpectValid("simulate", {"simulate --json", "simulate --json --boot-limit 2",
                           "simulate --json " + Library("processor_unreachable.toml"),
                           "simulate --json " + Library("window_base_elsewhere.toml"),
                           "simulate --json " + Library("link_never_trains.toml"),
                           "simulate --json " + Library("stop_after_tuning.toml"),
                           "simulate --json '" + std::string(LINKINIT_SOURCE_DIR) + "/scenarios'"});
}

TEST_F(ToolJson, RunDecodeAndHostBlockMeetTheirSchemas) {
  // The second run also writes a trace, and its stdout must still be a single JSON document.
  ExpectValid("run", {"run --json " + Library("default_road.toml"),
                      "run --json " + Library("processor_unreachable.toml") + " --trace '" +
                          (dir_ / "t.jsonl").string() + "'"});
  // One value that is no code, then every kind of value in one call.
  ExpectValid("decode", {"decode --json --mailbox 0xFFFFFFFF",
                         "decode --json --progress 0xA4 --mailbox 0xA4031500 --fatal 0xE1020000 "
                         "--outcome-flags 0x86 --reset-kind 2"});
  const std::string image = (dir_ / "hb.bin").string();
  // The image has to exist before hostblock decode can read it, so a failed write ends the test
  // here.
  ASSERT_EQ(
      0, Tool("hostblock write " + Library("default_road.toml") + " --out '" + image + "'").status);
  ExpectValid("hostblock", {"hostblock decode --json '" + image + "'",
                            "hostblock check --json " + Library("processor_unreachable.toml")});
}

// The documents say what the text says: the diagnosis and its fix.
TEST_F(ToolJson, TheDiagnosisNamesTheInputToChange) {
  const ToolResult r = Tool("simulate --json " + Library("processor_unreachable.toml"));
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ("fatal", j["end"]);
  ASSERT_EQ(1u, j["diagnosis"]["fixes"].size()) << r.out;
  EXPECT_EQ("host.uncore_bus", j["diagnosis"]["fixes"][0]["key"]);
  EXPECT_EQ("0xFF", j["diagnosis"]["fixes"][0]["wanted"]);
  // The last silent address is on bus fe while the wanted uncore_bus is 0xFF: together they show
  // where the module looked and where it should have looked.
  EXPECT_EQ("fe:00.0", j["boots"][0]["silent"].back()) << "where the module looked";
}

}  // namespace
}  // namespace linkinit::testing
