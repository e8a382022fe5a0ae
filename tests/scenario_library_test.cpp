// The scenario library: every scenario is valid and ends as it declares,
// the declared ends cover every way a call ends, and a few stories are told
// as the comments say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/capture.h"
#include "model/default_platform.h"
#include "model/register_names.h"
#include "model/scenario.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

// The path is fixed at build time, so the tests find the scenarios whatever directory they are run
// from.
const fs::path kLibrary = fs::path(LINKINIT_SOURCE_DIR) / "scenarios";

// Takes the *.toml files directly under scenarios/. The walk does not go into subdirectories, so
// the sweep files under sweeps/ are not loaded as scenarios. The directory iterator gives no fixed
// order; the sort keeps the order of failures the same from run to run.
std::vector<fs::path> LibraryFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kLibrary)) {
    if (e.path().extension() == ".toml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The name is relative to scenarios/ and needs its extension.
BringupResult Play(const std::string& name) {
  return Simulate(LoadScenario((kLibrary / name).string()));
}

// The register diff of simulate names every register a boot changes, from
// the module's register map: a register the map misses shows up unnamed.
TEST(ScenarioLibrary, EveryChangedRegisterHasAName) {
  for (const fs::path& file : LibraryFiles()) {
    const BringupResult r = Simulate(LoadScenario(file.string()));
    for (const BootRecord& b : r.boots) {
      for (const RegisterChange& c : b.changes) {
        // An empty string is how RegisterName says it does not know the register. The processor's
        // bus comes from the result, since a platform may have its processor on a bus other than
        // 0xFF.
        EXPECT_STRNE("", RegisterName(r.processor_bus, c.bus, c.device, c.function, c.reg))
            << file.filename().string() << ", boot " << b.number << ": "
            << Bdf(c.bus, c.device, c.function) << " " << Hex(c.reg, 3);
      }
    }
  }
}

TEST(ScenarioLibrary, EveryScenarioEndsAsItDeclares) {
  // Filled only by scenarios that declare an expectation, then checked after the loop for coverage
  // of the ways a call and a bring-up can end.
  std::set<std::string> exits, ends;
  for (const fs::path& file : LibraryFiles()) {
    SCOPED_TRACE(file.filename().string());
    Scenario s;
    // A file that does not load ends the whole test here, so the coverage checks below do not run
    // on a partial set.
    ASSERT_NO_THROW(s = LoadScenario(file.string()));
    const Expectation e = ReadExpectation(s);
    const BringupResult r = Simulate(s);
    // An undeclared scenario must still load and play, but it adds nothing to the coverage sets.
    if (!e.declared) continue;
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: 0 when the line opens with "# ", npos otherwise.
    EXPECT_EQ(0u, first.rfind("# ", 0)) << "a declared scenario starts with what it shows";
    std::string mismatch;
    EXPECT_TRUE(MeetsExpectation(r, e, &mismatch)) << mismatch << "; " << r.why;
    EXPECT_TRUE(e.exits && e.end) << "declares the exit of each boot and the end";
    for (const BootRecord& b : r.boots) exits.insert(b.exit);
    ends.insert(EndStateName(r.end));
  }
  for (const char* x :
       {"halted", "0xE8", "0xE9", "0xEA", "0xEB", "0xEC", "fatal 0xE0 0x00", "fatal 0xE1 0x05"}) {
    // The match is on the whole exit text, so "fatal 0xE0 0x00" is not covered by a fatal exit
    // with another second code.
    EXPECT_EQ(1u, exits.count(x)) << "no declared scenario ends a call with " << x;
  }
  for (const char* x : {"up", "stopped", "fatal", "boot_limit"}) {
    EXPECT_EQ(1u, ends.count(x)) << "no declared scenario ends its bring-up " << x;
  }
}

TEST(ScenarioLibrary, TheDefaultPlatformWalksTheRoad) {
  const BringupResult r = Simulate(DefaultPlatform());
  ASSERT_EQ(EndState::kUp, r.end) << r.why;
  // Asserted rather than expected because the lines below index up to boots[3]. The indexes count
  // from 0, so boots[2] is boot 3.
  ASSERT_EQ(4u, r.boots.size()) << ExitSummary(r);
  EXPECT_EQ("halted 0xE8 0xE9 0xEA", ExitSummary(r));
  EXPECT_TRUE(r.boots[0].module_reset);
  EXPECT_EQ(3, r.boots[1].new_link_rate);
  EXPECT_EQ(2, r.boots[1].reset_kind);
  EXPECT_NE(0u, r.boots[2].outcome_flags & 0x80) << "the parameter boot";
  EXPECT_EQ(1, r.boots[2].reset_kind);
  EXPECT_FALSE(r.boots[2].links[0].good);
  EXPECT_TRUE(r.boots[3].links[0].good) << "the reset applied the parameters";
  EXPECT_EQ(3, r.boots[3].current_link_rate);
  // The whole word is compared, not one bit: 0x11 is 0x10 | 0x01, so the 0x80 seen two boots
  // earlier must be clear again.
  EXPECT_EQ(0x11u, r.boots[3].outcome_flags) << "complete, links good";
  EXPECT_TRUE(r.processor.answers);
  EXPECT_EQ(0x2C41, r.processor.device_id);
  EXPECT_EQ(19, r.hub.revision);
}

// The register a boot left, from its list of changes.
std::optional<std::uint32_t> Changed(const BootRecord& b, unsigned bus, unsigned dev, unsigned fn,
                                     unsigned reg) {
  // An empty result means the boot's list has no entry for the register, which keeps "unchanged"
  // apart from "changed to 0".
  for (const RegisterChange& c : b.changes) {
    if (c.bus == bus && c.device == dev && c.function == fn && c.reg == reg) return c.after;
  }
  return std::nullopt;
}

TEST(ScenarioLibrary, TheSweepSettlesWhereTheHubAnswers) {
  struct Case {
    const char* file;
    std::uint32_t setting;  // tuning register C bits 23:16 of processor port 0
  };
  for (const Case& c : {Case{"default_road.toml", 0xA0}, Case{"sweep_never_locks.toml", 0xA3}}) {
    const BringupResult r = Play(c.file);
    const auto tuning_c = Changed(r.boots.back(), 0xFF, 2, 1, 0x9C);
    ASSERT_TRUE(tuning_c.has_value()) << c.file;
    // The shift brings bits 23:16 down to the low byte: a register of 0x00A31234 gives 0xA3.
    EXPECT_EQ(c.setting, (*tuning_c >> 16) & 0xFF) << c.file;
    // The optional itself is tested: the register must be missing from the list of changes,
    // whatever its value.
    EXPECT_FALSE(Changed(r.boots.back(), 0, 13, 0, 0x860)) << "the hub's answer is not the call's";
  }
}

TEST(ScenarioLibrary, APortModeChangeAsksForAResetAfterACompleteCall) {
  const BringupResult r = Play("port_mode_change.toml");
  ASSERT_EQ(2u, r.boots.size());
  EXPECT_EQ(1, r.boots[0].reset_kind);
  // Both flags must be set in the same boot: the call ran to completion (0x001) and still asked
  // for a reset.
  EXPECT_NE(0u, r.boots[0].outcome_flags & 0x200);
  EXPECT_NE(0u, r.boots[0].outcome_flags & 0x001);
  EXPECT_EQ(CallerStep::kReset, r.boots[0].next);
  EXPECT_EQ(0, r.boots[1].reset_kind);
}

TEST(ScenarioLibrary, ABringUpThatDoesNotComeUpSaysWhy) {
  struct Case {
    const char* file;
    const char* because;
  };
  const Case cases[] = {
      {"link_never_trains.toml",
       "link processor port 0 - hub port 0 was up but not in the good state in boot 4, after "
       "boot 3 programmed the port parameters and the platform was reset (it does not train)"},
      {"two_links.toml", "found 4 link ends in the good state where it expects 2"},
      {"hub_ignores_rate_change.toml", "the hub still ran at rate code 1"},
      {"hub_alone_programming.toml", "without the processor node"},
  };
  for (const Case& c : cases) {
    const BringupResult r = Play(c.file);
    EXPECT_EQ(EndState::kBootLimit, r.end) << c.file;
    // Only a part of the sentence is matched, so the words around it may change without breaking
    // the test.
    EXPECT_NE(std::string::npos, r.why.find(c.because)) << c.file << ": " << r.why;
  }
}

// The board captures: every one listed with its end, and each ends so.
TEST(ScenarioLibrary, BoardCapturesEndAsDeclared) {
  const fs::path boards = kLibrary / "boards";
  std::ifstream list(boards / "expected-ends.txt");
  // Without this stop, a list that cannot be opened would run the loop zero times.
  ASSERT_TRUE(list) << "scenarios/boards/expected-ends.txt";
  std::set<std::string> listed;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string capture, base, end;
    std::size_t warnings = 0;
    // Four columns split at spaces: capture file, base, number of import warnings, end state. The
    // rest of the line is the exits.
    fields >> capture >> base >> warnings >> end;
    std::string exits;
    // The exits hold spaces themselves, as in "halted 0xE8 0xE9 0xEA", so the rest of the line is
    // read whole; >> would stop after "halted".
    std::getline(fields >> std::ws, exits);
    SCOPED_TRACE(capture);
    listed.insert(capture);
    // The word "default" in the base column becomes an empty path for LoadBase; another name is a
    // file beside the capture.
    const BoardImport board = ImportBoard(
        {(boards / capture).string()}, LoadBase(base == "default" ? "" : (boards / base).string()));
    EXPECT_EQ(warnings, board.warnings.size());
    const BringupResult r = Simulate(board.scenario);
    EXPECT_EQ(end, EndStateName(r.end)) << r.why;
    EXPECT_EQ(exits, ExitSummary(r));
  }
  // The check the other way round: a capture added to the directory without a line in the list
  // fails here.
  for (const auto& e : fs::directory_iterator(boards)) {
    const std::string name = e.path().filename().string();
    if (name == "expected-ends.txt" || name == "README.md") continue;
    EXPECT_EQ(1u, listed.count(name)) << name << " has no expected end";
    EXPECT_NE(".toml", e.path().extension()) << "the library's scenarios are the *.toml one up";
  }
}

}  // namespace
}  // namespace linkinit::model
