// `linkinit decode` and `linkinit hostblock`: what the user sees, exit
// statuses, and files written whole or not at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/scenario.h"
#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

using Result = ToolResult;

// Runs the built tool through the shell and checks its words for register values and for host
// block images. Each call goes through the fixture's Tool, which captures exit status, stdout and
// stderr apart, so a test can tell an answer on stdout from a complaint on stderr. The host block
// tests first write a scenario or an image into the scratch folder, then hold the result against
// the model's own loader or against a traced run. Refused input is expected to give status 2 and
// one line on stderr.
class ToolDecode : public ToolTest {};

TEST_F(ToolDecode, MailboxAndFatalHistoryInWords) {
  // Bytes count from the low end: 0xA4031500 has 0x15 in byte 1 and the discovery status 3 in byte
  // 2. The fatal value is read from the high end, so 0xE1020000 gives the pair 0xE1/0x02.
  const Result r = Tool("decode --mailbox 0xA4031500 --fatal 0xE1020000");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, r.out.find("status mailbox 0xA4031500\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("port discovery status 3")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("byte 1 = 0x15: port discovery of a port: reading the port role"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("fatal history 0xE1020000\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0xE1/0x02: port discovery")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("from an earlier call")) << r.out;
}

// All ones is what a board gives where nothing answers; it is no code.
TEST_F(ToolDecode, AllOnesSaysNothingAnswers) {
  // Both options must treat 0xFFFFFFFF alike and point to window_base as the setting to look at.
  for (const char* option : {"--mailbox", "--fatal"}) {
    const Result r = Tool(std::string("decode ") + option + " 0xFFFFFFFF");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("all ones: nothing answers at the ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("window_base")) << r.out;
    // All ones must be caught before the code lookup, or the user would also be told that the
    // value is an unknown code.
    EXPECT_EQ(std::string::npos, r.out.find("not a progress code")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not a fatal code pair")) << r.out;
  }
}

TEST_F(ToolDecode, ProgressOutcomeFlagsAndResetKind) {
  // 0x86 sets bits 1, 2 and 7, which is why three flag names are expected below.
  const Result r = Tool("decode --progress 0xA4 --outcome-flags 0x86 --reset-kind 1");
  ASSERT_EQ(0, r.status) << r.err;
  // Position 0 pins the progress line to the top of the output; the other lines may stand anywhere
  // after it.
  EXPECT_EQ(0u, r.out.find("progress 0xA4: default port layout done\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("outcome_flags 0x00000086: RESET_A RESET_B PORT_PARAMS"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("reset_kind 1: reset requested\n")) << r.out;
}

TEST_F(ToolDecode, BadArgumentsGiveOneLineAndStatus2) {
  // In order: no option at all, a stray letter after the digits, one more than a byte holds, a
  // negative number, and one more than 32 bits hold.
  const char* cases[] = {
      "decode",
      "decode --mailbox 0xA4x",
      "decode --progress 0x100",
      "decode --reset-kind -1",
      "decode --fatal 0x100000000",
  };
  for (const char* args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(2, r.status) << args;
    // Counting newlines proves exactly one line, so neither a usage text nor a second message may
    // follow.
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << args << "\n" << r.err;
    EXPECT_EQ("", r.out) << args;
  }
}

// d54_value_b = 8 and outcome_flags = 0x10 each draw one warning and the other keys draw none,
// which the count of 2 below relies on. The block address is looked for again after decoding.
const char* kScenario = R"(
host_block_address = 0x00100000
[host]
window_base = 0xE0000000
uncore_bus = 0xFF
outcome_flags = 0x10
[host.hub_port1]
d54_override = 1
d54_value_b = 8
[host.processor_port0.rate3]
tuning_a = [[1, 0x80], [0, 0], [1, 0x7F]]
)";

TEST_F(ToolDecode, HostBlockWriteGivesTheScenariosBytesAndWarnsOnStderr) {
  const std::string scenario = Write("s.toml", kScenario);
  const fs::path image = dir_ / "s.bin";
  const Result r = Tool("hostblock write '" + scenario + "' --out '" + image.string() + "'");
  ASSERT_EQ(0, r.status) << r.err;
  const std::string bytes = ReadFile(image);
  // This has to stop the test on a wrong size, because the comparison below reads 772 bytes from
  // the string whatever its length.
  ASSERT_EQ(772u, bytes.size());
  const linkinit::model::Scenario s = linkinit::model::LoadScenario(scenario);
  // The expected bytes come from the model's loader in this process, so the test needs no byte
  // table of its own.
  EXPECT_EQ(0, std::memcmp(bytes.data(), s.host_block.data(), 772));
  // Warnings leave the status at 0 and go to stderr, one line for each doubtful key.
  EXPECT_EQ(2, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("warning: host.hub_port1.d54_value_b = 8:")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("warning: host.outcome_flags = 0x10:")) << r.err;

  const Result check = Tool("hostblock check '" + scenario + "'");
  ASSERT_EQ(0, check.status) << check.err;
  // check prints on stdout, byte for byte, what write puts on stderr.
  EXPECT_EQ(r.err, check.out);

  const std::string clean = Write("clean.toml", "[host]\nuncore_bus = 1\n");
  const Result none = Tool("hostblock check '" + clean + "'");
  EXPECT_EQ(0, none.status);
  EXPECT_EQ(clean + ": no warnings\n", none.out);
}

TEST_F(ToolDecode, HostBlockDecodeOfAnImageAfterACall) {
  const std::string scenario = Write("s.toml", kScenario);
  const fs::path trace = dir_ / "t.jsonl";
  // The run's trace ends with the host block as the call left it, and that block becomes the image
  // to decode.
  ASSERT_EQ(0, Tool("run '" + scenario + "' --trace '" + trace.string() + "'").status);
  const std::string text = ReadFile(trace);
  // rfind takes the last host block in the trace. The searched text is 14 characters long, so
  // adding 14 lands on the first hex digit.
  const std::size_t at = text.rfind("\"host_block\":\"") + 14;
  std::string image;
  // Two hex digits make one byte: digits 2i and 2i+1 give byte i, so \"e0\" becomes 0xE0, and 772
  // bytes use 1544 digits.
  for (std::size_t i = 0; i < 772; ++i) {
    image.push_back(static_cast<char>(std::stoul(text.substr(at + 2 * i, 2), nullptr, 16)));
  }
  const std::string path = Write("after.bin", image);
  const Result r = Tool("hostblock decode '" + path + "'");
  ASSERT_EQ(0, r.status) << r.err;
  // The command names only the image, so the address 0x00100000 has to be found from the image
  // itself.
  EXPECT_EQ(0u, r.out.find(path + ": HostBlock, 772 bytes, at 0x00100000")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("host = 0x00100000 -> the HostBlock")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("outcome_flags = 0x00000010: LINKS_GOOD")) << r.out;

  const fs::path out = dir_ / "decoded.txt";
  const Result to_file = Tool("hostblock decode '" + path + "' --out '" + out.string() + "'");
  ASSERT_EQ(0, to_file.status) << to_file.err;
  // With --out the text moves to the file unchanged and stdout stays empty.
  EXPECT_EQ("", to_file.out);
  EXPECT_EQ(r.out, ReadFile(out));
}

TEST_F(ToolDecode, HostBlockDecodeOfAWrongSizeNamesFileAndSize) {
  // An empty file, one byte short, one byte over, and exactly twice the size, which a check for
  // multiples of 772 would let through.
  for (std::size_t size : {0u, 771u, 773u, 1544u}) {
    const std::string path = Write("bad.bin", std::string(size, '\0'));
    const fs::path out = dir_ / "decoded.txt";
    const Result r = Tool("hostblock decode '" + path + "' --out '" + out.string() + "'");
    EXPECT_EQ(2, r.status) << size;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(path + ": " + std::to_string(size) + " bytes"))
        << r.err;
    // The size must be refused before the output file is opened, or an empty decoded.txt would be
    // left behind.
    EXPECT_FALSE(fs::exists(out)) << size;
    EXPECT_EQ("", r.out);
  }
  // A file that cannot be read has its own message and is not reported as 0 bytes.
  const Result missing = Tool("hostblock decode '" + (dir_ / "none.bin").string() + "'");
  EXPECT_EQ(2, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("none.bin: cannot be read")) << missing.err;
}

TEST_F(ToolDecode, HostBlockWriteOfABadScenarioWritesNothing) {
  // 300 is past 255, the highest bus number, so loading fails before there is an image to write.
  const std::string scenario = Write("bad.toml", "[host]\nuncore_bus = 300\n");
  const fs::path image = dir_ / "s.bin";
  const Result r = Tool("hostblock write '" + scenario + "' --out '" + image.string() + "'");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("'host.uncore_bus'")) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  EXPECT_FALSE(fs::exists(image));
}

}  // namespace
}  // namespace linkinit::testing
