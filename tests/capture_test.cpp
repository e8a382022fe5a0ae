// A board's capture as a scenario: every lspci header form and the sysfs
// forms give the board back register for register, the captured default
// platform comes up as the built-in one does, and what a capture cannot say
// is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "capture_fixture.h"
#include "code_names.h"
#include "model/capture.h"
#include "model/default_platform.h"
#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

// The registers a scenario gives a function, as a full 4 KiB image.
std::map<std::uint16_t, std::vector<std::uint8_t>> Images(const model::Scenario& s) {
  std::map<std::uint16_t, std::vector<std::uint8_t>> out;
  for (const model::FunctionSpec& f : s.functions) {
    std::vector<std::uint8_t> bytes(4096, 0);
    // The value is copied in host byte order, so on a little-endian host its low byte lands at the
    // register's own offset, as in configuration space. The offset must leave room for four bytes,
    // 0xFFC at most. Bytes that no register covers stay 0, so a register left out and one given as
    // 0 compare equal.
    for (const auto& [offset, value] : f.registers) std::memcpy(&bytes[offset], &value, 4);
    out[model::FunctionKey(f.bus, f.device, f.function)] = bytes;
  }
  return out;
}

std::map<std::uint16_t, std::vector<std::uint8_t>> Images(const std::vector<BoardFunction>& b) {
  std::map<std::uint16_t, std::vector<std::uint8_t>> out;
  // Keyed as in the overload above, so the two maps compare directly whatever order the functions
  // come in.
  for (const BoardFunction& f : b) out[model::FunctionKey(f.bus, f.device, f.function)] = f.bytes;
  return out;
}

// Each test starts from the default platform's board at power-on, turns it into some form of
// capture and imports that again. The default platform is also the base of the import, so a
// difference in the result comes from the capture's path and not from other inputs.
class Capture : public ToolTest {
 protected:
  // The second argument fills in what configuration space does not hold, such as the host block.
  model::BoardImport Import(const std::vector<std::string>& paths) {
    return model::ImportBoard(paths, model::DefaultPlatform());
  }
  std::vector<BoardFunction> board_ = PowerOnBoard(model::DefaultPlatform());
};

TEST_F(Capture, EveryFormGivesTheBoardBackAndItComesUpAsTheBuiltInPlatform) {
  // The reference run, made once; each capture below has to reproduce its exit summary, reason and
  // boots.
  const model::BringupResult built_in = model::Simulate(model::DefaultPlatform());
  struct Case {
    const char* name;
    std::string path;
  };
  std::vector<Case> cases;
  // Two domain choices times three header forms give six texts. The names, from plain.txt to
  // D-nn.txt, keep the files apart, so all of them exist before the checking loop starts.
  for (bool domain : {false, true}) {
    for (Header form : {Header::kPlain, Header::kNumeric, Header::kNumericAndNames}) {
      const std::string name =
          std::string(domain ? "D-" : "") + (form == Header::kPlain     ? "plain"
                                             : form == Header::kNumeric ? "n"
                                                                        : "nn");
      cases.push_back({"lspci", Write(name + ".txt", LspciText(board_, form, domain))});
    }
  }
  WriteSysfs(board_, dir_ / "sysfs");
  cases.push_back({"sysfs folder", (dir_ / "sysfs").string()});
  // One binary file per function, named by it, in a folder of their own.
  for (const BoardFunction& f : board_) {
    // The address appears only in the file name, for example ff:00.0.bin, as the raw bytes do not
    // say which function they belong to.
    Write(fmt::format("files/{:02x}:{:02x}.{:x}.bin", f.bus, f.device, f.function),
          std::string(f.bytes.begin(), f.bytes.end()));
  }
  cases.push_back({"files named by function", (dir_ / "files").string()});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(model::IsCapture(c.path));
    const model::BoardImport board = Import({c.path});
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(board.warnings.empty()) << board.warnings.front();
    EXPECT_EQ(Images(board_), Images(board.scenario));
    EXPECT_EQ(model::DefaultPlatform().host_block, board.scenario.host_block);
    const model::BringupResult r = model::Simulate(board.scenario);
    EXPECT_EQ(model::ExitSummary(built_in), model::ExitSummary(r));
    EXPECT_EQ(built_in.why, r.why);
    // The loop indexes both lists with one counter, so their lengths have to match before it
    // starts.
    ASSERT_EQ(built_in.boots.size(), r.boots.size());
    for (std::size_t i = 0; i < r.boots.size(); ++i) {
      EXPECT_EQ(built_in.boots[i].progress, r.boots[i].progress) << "boot " << i + 1;
      // Only the number of changes is compared here, not their contents.
      EXPECT_EQ(built_in.boots[i].changes.size(), r.boots[i].changes.size()) << "boot " << i + 1;
    }
  }
}

// A single binary file is a capture of the function its name gives, and
// several captures add up.
TEST_F(Capture, SingleFilesAddUp) {
  std::vector<std::string> paths;
  for (const BoardFunction& f : board_) {
    // Unlike the .bin files above, these names carry the domain and no added suffix, and each path
    // is passed on its own instead of through a folder.
    paths.push_back(Write(fmt::format("0000:{:02x}:{:02x}.{:x}", f.bus, f.device, f.function),
                          std::string(f.bytes.begin(), f.bytes.end())));
  }
  const model::BoardImport board = Import(paths);
  EXPECT_TRUE(board.warnings.empty());
  EXPECT_EQ(Images(board_), Images(board.scenario));
}

TEST_F(Capture, WhatTheCaptureCannotSayIsSaid) {
  // Copies the board without the one function that matches all three numbers, which makes it
  // absent from the capture text.
  auto without = [&](unsigned bus, unsigned device, unsigned function) {
    std::vector<BoardFunction> b;
    for (const BoardFunction& f : board_) {
      if (f.bus != bus || f.device != device || f.function != function) b.push_back(f);
    }
    return b;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> warnings;  // each must be one of the warnings, in order
  };
  // Each row damages the capture in one way. A 64-byte dump ends at 0x40 and a 256-byte dump at
  // 0x100, and the expected texts name those limits. In the row with the other domain, the bytes
  // 57 7e 60 0b read low byte first as 7e57:0b60, in agreement with the header above them.
  const Case cases[] = {
      {"hub port 1's block 0 left out",
       LspciText(without(0, 13, 1), Header::kNumeric, false),
       {"the capture lacks 00:0d.1 (hub port 1), which the module reads: it will read as absent"}},
      {"the processor node left out",
       LspciText(without(0xFF, 0, 0), Header::kNumeric, false),
       {"the capture lacks ff:00.0 (processor node)"}},
      {"lspci without root",
       LspciText(board_, Header::kNumericAndNames, true, 64),
       {"00:0d.0 (hub port 0) is captured with 64 bytes only",
        "the module reads up to 0x840 there, and from 0x040 on every byte reads 0",
        "ff:00.0 (processor node) is captured with 64 bytes only",
        "ff:02.1 (processor port 0) is captured with 64 bytes only ("}},
      {"lspci -xxx",
       LspciText(board_, Header::kNumeric, false, 256),
       {"00:0d.0 (hub port 0) is captured with 256 bytes only", "the module reads up to 0x",
        "from 0x100 on every byte reads 0"}},
      {"a function of another domain",
       LspciText(board_, Header::kNumeric, false) +
           "10000:e1:00.0 0104: 7e57:0b60\n00: 57 7e 60 0b 00 00 00 00 00 00 04 01 00 00 00 00\n",
       {"10000:e1:00.0 (", ") is left out: the module reaches domain 0000 only"}},
      {"one function twice, the second short",
       LspciText(board_, Header::kNumeric, false) +
           LspciText({board_.front()}, Header::kNumeric, false, 64),
       {"ff:00.0 is captured twice (", "the one from ", "(4096 bytes) is used"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const model::BoardImport board = Import({Write("board.txt", c.text)});
    std::string all;
    for (const std::string& w : board.warnings) {
      // A warning must fit on one line, since the tool prints each one after its own "warning: "
      // prefix.
      EXPECT_EQ(std::string::npos, w.find('\n'));
      all += w + "\n";
    }
    // The words, without the test's own folder in the file names.
    std::string words = all;
    for (std::size_t p = words.find(dir_.string()); p != std::string::npos;
         p = words.find(dir_.string())) {
      // The folder's path could itself hold words shaped like code names. Each pass removes one
      // occurrence and searches again from the start, so the loop ends when none is left.
      words.erase(p, dir_.string().size());
    }
    EXPECT_EQ(std::vector<std::string>{}, CodeNames(words));
    std::size_t at = 0;
    for (const std::string& want : c.warnings) {
      // The search resumes at the start of the previous match, not at the next warning, so several
      // pieces may come from one warning but must appear in the listed order.
      const std::size_t found = all.find(want, at);
      ASSERT_NE(std::string::npos, found) << "missing, or out of order: " << want << "\n" << all;
      at = found;
    }
  }
  // The whole capture says all the module reads.
  EXPECT_TRUE(
      Import({Write("board.txt", LspciText(board_, Header::kPlain, false))}).warnings.empty());
}

// The tool: import writes the scenario, and simulate and run play a capture
// directly as they play the imported file.
TEST_F(Capture, ImportSimulateAndRun) {
  const std::string capture = Write("board.txt", LspciText(board_, Header::kNumericAndNames, true));
  const std::string out = (dir_ / "board.toml").string();
  const ToolResult imported = Tool("import '" + capture + "' --out '" + out + "'");
  ASSERT_EQ(0, imported.status) << imported.err;
  EXPECT_EQ("", imported.err);
  EXPECT_NE(std::string::npos, imported.out.find("19 functions"));

  const ToolResult from_file = Tool("simulate '" + out + "'");
  const ToolResult from_capture = Tool("simulate '" + capture + "'");
  const ToolResult built_in = Tool("simulate");
  EXPECT_EQ(0, from_capture.status);
  // Drops the first line, which names the source of the scenario and so differs between the runs.
  // The output must contain a newline, as substr throws when given npos.
  auto body = [](const std::string& text) { return text.substr(text.find('\n')); };
  EXPECT_EQ(body(built_in.out), body(from_capture.out));
  EXPECT_EQ(body(from_file.out), body(from_capture.out));
  // With 0 as its last argument rfind tries only the start of the text, so a result of 0 means
  // that the output begins with these words.
  EXPECT_EQ(0u, from_capture.out.rfind(capture + ": processor 0x2C41", 0));

  const ToolResult run =
      Tool("run '" + capture + "' --trace '" + (dir_ / "t.jsonl").string() + "'");
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos,
            run.out.find("on this board the module halted on the reset path: the module started "
                         "the platform reset itself"))
      << run.out;
  const ToolResult run_built_in = Tool("run " + Library("default_road.toml") + " --trace '" +
                                       (dir_ / "u.jsonl").string() + "'");
  // The traces are compared byte for byte, so the captured board must make the same accesses as
  // the library scenario, not just reach the same end.
  EXPECT_EQ(ReadFile(dir_ / "u.jsonl"), ReadFile(dir_ / "t.jsonl"));

  // --base gives the inputs: a stop flag in the base stops the board there.
  const std::string base = Write("stop.toml", "base = \"default\"\n[host]\nstop_flags = 1\n");
  const ToolResult stopped = Tool("simulate '" + capture + "' --base '" + base + "'");
  // A stopped board gives exit status 1, where the completed simulation above gave 0.
  EXPECT_EQ(1, stopped.status);
  EXPECT_NE(std::string::npos, stopped.out.find("end state stopped")) << stopped.out;
  // Warnings go to stderr, one line each; the scenario is still written.
  const std::string short_capture =
      Write("short.txt", LspciText(board_, Header::kNumeric, false, 64));
  const ToolResult warned = Tool("import '" + short_capture + "' --out '" + out + "'");
  EXPECT_EQ(0, warned.status);
  for (const std::string& line : Lines(warned.err)) EXPECT_EQ(0u, line.rfind("warning: ", 0));
  // The loop above also passes when there are no lines, so this check proves that a warning was
  // printed.
  EXPECT_FALSE(warned.err.empty());
}

}  // namespace
}  // namespace linkinit::testing
