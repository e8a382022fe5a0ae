// Reading a board's POST codes: the order table against what the module
// writes, the run among the firmware's codes, the endings, and where a
// board's log parts from the model.
#include "model/post_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ground/progress_order.h"
#include "model/bringup.h"
#include "model/capture.h"
#include "model/default_platform.h"
#include "model/post_log.h"
#include "model/scenario.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

// The directory comes from a macro the build has to define, so the tests find their inputs without
// relying on the working directory. Every file name passed to Model is relative to it.
const fs::path kLibrary = fs::path(LINKINIT_SOURCE_DIR) / "scenarios";

using Codes = std::vector<std::uint8_t>;

// None of these codes, nor those in kFirmwareAfter, is 0xA0, so putting them around a run cannot
// move where the run starts. The three here are why a run behind them is expected at index 3.
const Codes kFirmwareBefore = {0x01, 0x02, 0x19};
const Codes kFirmwareAfter = {0x30, 0x4F};

// The third part defaults to empty, so the same helper can put codes on one side of a run or on
// both.
Codes Joined(const Codes& a, const Codes& b, const Codes& c = {}) {
  Codes out = a;
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

// The names keep the vector's order, separated by single spaces, so comparing with one expected
// string checks which endings were found, how many, and in what order. No endings give an empty
// string.
std::string Names(const std::vector<Ending>& endings) {
  std::string out;
  for (Ending e : endings) out += (out.empty() ? "" : " ") + std::string(EndingName(e));
  return out;
}

std::string AllText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// A log of the given boots, numbered from 1.
PostLog LogOf(const std::vector<Codes>& boots) {
  PostLog log;
  log.files = {"board.txt"};
  for (std::size_t i = 0; i < boots.size(); ++i) {
    log.boots.push_back(LogBoot{static_cast<unsigned>(i + 1), boots[i]});
  }
  return log;
}

// A library scenario, or a board's capture played with the built-in
// platform's inputs.
ModelRun Model(const std::string& name, unsigned min_boots = 0) {
  // A capture is first turned into a scenario, with DefaultPlatform() handed to the import; other
  // files load directly. Both then go through PlayModel, so a test case can name either kind.
  const std::string path = (kLibrary / name).string();
  return PlayModel(
      IsCapture(path) ? ImportBoard({path}, DefaultPlatform()).scenario : LoadScenario(path),
      min_boots);
}

// Every boot of every library bring-up writes its codes in an order the
// table accepts, ending at a code whose row allows the way the call ended;
// and every transition of the table is one some boot takes.
TEST(PostCodes, TheOrderTableHoldsWhatEveryLibraryBootWrites) {
  // Collected over all boots of all scenarios and only compared with the table after the loop,
  // because one scenario takes just some of the transitions.
  std::set<std::pair<int, int>> taken;
  // The iterator does not descend, so the captures under boards/ are not visited; the extension
  // check drops whatever else lies beside the scenarios.
  for (const auto& e : fs::directory_iterator(kLibrary)) {
    if (e.path().extension() != ".toml") continue;
    SCOPED_TRACE(e.path().filename().string());
    const BringupResult r = Simulate(LoadScenario(e.path().string()));
    for (const BootRecord& b : r.boots) {
      SCOPED_TRACE("boot " + std::to_string(b.number));
      // Must stop the test here: the calls to back() below are undefined on an empty sequence.
      ASSERT_FALSE(b.progress.empty());
      const ModuleRun run = FindModuleRun(b.progress);
      // Start 0 together with full length is the order check itself. A code the table does not
      // allow after the one before it would cut the run short, and the length would no longer
      // match.
      EXPECT_EQ(0u, run.start);
      EXPECT_EQ(b.progress.size(), run.length) << "the whole boot is the module's run";
      for (std::size_t i = 1; i < b.progress.size(); ++i) {
        taken.emplace(b.progress[i - 1], b.progress[i]);
      }
      const ProgressStep* last = FindProgressStep(b.progress.back());
      ASSERT_NE(nullptr, last);
      // Stays in place when the call ended in none of the three ways below, so such a boot passes
      // only if its last code's row is marked ENDS_NEVER.
      u8 want = ENDS_NEVER;
      if (b.how == CallEnd::kHalted) want = ENDS_LINK_RESET;
      if (b.how == CallEnd::kFatal) want = ENDS_FATAL;
      // A returned call is split by its status: a nonzero phase_status needs a different last code
      // than a plain return.
      if (b.how == CallEnd::kReturned) want = b.phase_status ? ENDS_PHASE_STATUS : ENDS_RETURN;
      EXPECT_EQ(want, last->ends) << b.exit;
    }
  }
  // Not taken by any library bring-up: 0x03 then 0xA3 (the hub alone with a
  // link on hub port 1 only).
  const std::set<std::pair<int, int>> untaken = {{PROGRESS_HUB_ONLY_LINK, PROGRESS_NODES_DETECTED}};
  for (const ProgressStep& s : PROGRESS_ORDER) {
    for (u8 next : s.next) {
      // A zero in next is no successor code and is skipped.
      if (next == 0 || untaken.count({s.code, next}) != 0) continue;
      EXPECT_EQ(1u, taken.count({s.code, next}))
          << "no library boot writes " << int{next} << " after " << int{s.code};
    }
  }
}

TEST(PostCodes, TheRunIsTheLastStretchInTheModulesOrder) {
  // Nine codes, ending in an exit code. With 0xA1 and 0xA2 appended the run still has length 9,
  // because nothing may follow 0xE9. In the 0x55 case the run stops at 3 although 0xA3 would be a
  // valid successor of 0xA2.
  const Codes module = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA5, 0xAA, 0xE9};
  struct Case {
    const char* what;
    Codes codes;
    std::size_t start, length;
  } cases[] = {
      {"firmware codes before and after", Joined(kFirmwareBefore, module, kFirmwareAfter), 3, 9},
      {"a firmware 0xA0 before the module's", Joined({0x01, 0xA0, 0x19}, module), 3, 9},
      {"a firmware 0xA1 after an exit code", Joined(module, {0xA1, 0xA2}), 0, 9},
      {"a firmware code inside the run ends it", {0xA0, 0xA1, 0xA2, 0x55, 0xA3}, 0, 3},
      {"the last 0xA0 starts the run", {0xA0, 0xA1, 0xA0}, 2, 1},
      {"no 0xA0", {0x01, 0xA1, 0xA2}, 0, 0},
      {"no code", {}, 0, 0},
  };
  for (const Case& c : cases) {
    const ModuleRun run = FindModuleRun(c.codes);
    EXPECT_EQ(c.length, run.length) << c.what;
    // With no run only the length is checked; start is left open.
    if (c.length != 0) {
      EXPECT_EQ(c.start, run.start) << c.what;
    }
  }
}

TEST(PostCodes, EndingsByTheLastCodeAndTheRegistersRead) {
  // These sequences build on each other, so each case adds just the codes that decide its ending.
  const Codes to_a4 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
  const Codes to_a5 = Joined(to_a4, {0xA6, 0xA5});
  const Codes to_aa = Joined(to_a5, {0xA7, 0xA9, 0xA8, 0xAA});
  struct Case {
    const char* what;
    std::vector<Codes> boots;  // the readings belong to the last one
    // The mailbox value comes first and the fatal history second; an empty one was not read. A
    // value is used when its top byte equals the boot's last code. After 0xA5, 0xA5E80000 leaves
    // only rate_change_reset and 0xA5EB0000 only stop_after_link_params, while 0xAA030000 is set
    // aside with a note and both endings remain. The fatal history works alike: after 0xE1,
    // 0xE1030000 names the phase and 0xE0000000 does not count.
    BoardReadings readings;
    // Zero-based, unlike the boot numbers in the log. It matters where neighbours decide: 0xA4
    // followed by another boot is a link reset, but as the log's last boot it may also be a hang.
    std::size_t boot;  // the boot looked at
    const char* endings;
    const char* note;  // in the ending sentences or notes; "" for none wanted
  } cases[] = {
      {"0xA4 with a next boot", {to_a4, to_a5}, {}, 0, "link_reset", ""},
      {"0xA4 as the log's last", {to_a4}, {}, 0, "link_reset hung", "register 0xC0"},
      {"0xA4, the mailbox in port discovery",
       {to_a4},
       {0xA4031500u, {}},
       0,
       "hung",
       "port discovery of a port: reading the port role"},
      {"two link resets in a row",
       {to_a4, to_a4, to_a5},
       {},
       1,
       "link_reset",
       "did not keep the reset setting"},
      {"0xA5", {to_a5}, {}, 0, "rate_change_reset stop_after_link_params", "00:14.1 register 0x9C"},
      {"0xA5, the mailbox at 0xE8", {to_a5}, {0xA5E80000u, {}}, 0, "rate_change_reset", "0xE8"},
      {"0xA5, the mailbox at 0xEB",
       {to_a5},
       {0xA5EB0000u, {}},
       0,
       "stop_after_link_params",
       "0xEB"},
      {"0xA5, a mailbox of another call",
       {to_a5},
       {0xAA030000u, {}},
       0,
       "rate_change_reset stop_after_link_params",
       "not read right after this boot"},
      {"0xE9", {Joined(to_aa, {0xE9})}, {}, 0, "reset_after_tuning", "after hub tuning"},
      {"0xEC", {Joined(to_aa, {0xEC})}, {}, 0, "stop_after_tuning", "stop point after hub tuning"},
      {"0xEA",
       {Joined(to_a5, {0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA})},
       {},
       0,
       "complete",
       "every phase ran"},
      {"0xE0", {{0xA0, 0xA1, 0xA2, 0x03, 0xE0}}, {}, 0, "fatal", "node detection"},
      {"0xE1 without the fatal history",
       {Joined(to_a4, {0xE1})},
       {},
       0,
       "fatal",
       "0x05 the hub port facing the processor"},
      {"0xE1 with the fatal history",
       {Joined(to_a4, {0xE1})},
       {{}, 0xE1030000u},
       0,
       "fatal",
       "port discovery of the hub node failed"},
      {"0xE1, a fatal history of an earlier stop",
       {Joined(to_a4, {0xE1})},
       {{}, 0xE0000000u},
       0,
       "fatal",
       "not read after this stop"},
      {"0xA7", {Joined(to_a5, {0xA7})}, {}, 0, "hung", "port parameter programming"},
      {"0xAB, the mailbox names the step",
       {Joined(to_a5, {0xAA, 0xAB})},
       {0xAB020000u, {}},
       0,
       "hung",
       "the hub peer mask status 2"},
      {"firmware codes only", {kFirmwareBefore}, {}, 0, "no_run", "no 0xA0"},
  };
  for (const Case& c : cases) {
    const std::vector<BootReading> r = ReadBoots(LogOf(c.boots), c.readings);
    const BootReading& b = r[c.boot];
    EXPECT_EQ(c.endings, Names(b.endings)) << c.what;
    // Each ending must come with exactly one sentence, in ended; further remarks go to notes.
    EXPECT_EQ(b.endings.size(), b.ended.size()) << c.what;
    const std::string text = AllText(b.ended) + AllText(b.notes);
    // Searching for an empty string succeeds at position 0, so a case with "" passes whatever the
    // text says.
    EXPECT_NE(std::string::npos, text.find(c.note)) << c.what << "\n" << text;
    EXPECT_EQ(b.module_codes.size(), b.code_words.size()) << c.what;
  }
}

// A log made from one bring-up beside the model of another: where they part
// and the fault named.
TEST(PostCodes, WhereABoardPartsFromTheModel) {
  // The log is made from board and the model from inputs. The boot counts from 1, but index counts
  // from 0 within the module's run, so the three firmware codes put in front of each boot do not
  // shift it.
  struct Case {
    const char* board;
    const char* inputs;
    unsigned boot;
    std::size_t index;
    const char* why;
  } cases[] = {
      {"link_never_trains.toml", "default_road.toml", 4, 7, "a link that did not train"},
      {"hub_ignores_rate_change.toml", "default_road.toml", 3, 7,
       "did not follow the rate-change reset"},
      {"link_never_trains_unprogrammed.toml", "default_road.toml", 2, 7,
       "the hub already ran at the wanted rate"},
      {"default_road.toml", "hub_params_differ.toml", 1, 5, "the one-time link reset"},
      {"hub_params_differ.toml", "default_road.toml", 1, 5, "already held a reset setting"},
      {"hub_params_differ.toml", "port_mode_change.toml", 1, 8, "lost its value over the reset"},
      {"port_mode_change.toml", "hub_params_differ.toml", 1, 8, "another hub revision"},
      {"processor_unreachable.toml", "default_road.toml", 1, 3, "did not answer"},
      {"stop_after_tuning.toml", "default_road.toml", 3, 11, "the stop point after hub tuning"},
      // The inputs as a board's capture: the model plays from its state.
      {"link_never_trains.toml", "boards/default_road.lspci", 4, 7, "a link that did not train"},
      {"default_road.toml", "boards/default_road_without_root.lspci", 2, 5,
       "already held a reset setting"},
      {"default_road.toml", "boards/empty_peer_map.lspci", 1, 5,
       "port discovery failed on one side only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board) + " beside " + c.inputs);
    std::vector<Codes> boots;
    // The loop binds to a data member of the returned ModelRun, which keeps that temporary alive
    // until the loop ends. A member function returning a reference would not do so before C++23.
    for (const ModelBoot& b : Model(c.board).boots) {
      boots.push_back(Joined(kFirmwareBefore, b.codes, kFirmwareAfter));
    }
    const std::vector<BootReading> log = ReadBoots(LogOf(boots));
    // The model is asked for at least as many boots as the log holds, so that later log boots
    // still have one to be compared with.
    const std::vector<BootBeside> beside = SetBeside(log, Model(c.inputs, boots.size()));
    ASSERT_EQ(log.size(), beside.size());
    // Tests whether a difference is present, not its value, so one at index 0 counts too. The
    // first such boot is the parting; later ones may differ merely as a consequence.
    const auto parting = std::find_if(beside.begin(), beside.end(),
                                      [](const BootBeside& b) { return b.first_difference; });
    // Guards the dereferences below when no boot differs.
    ASSERT_NE(beside.end(), parting);
    EXPECT_EQ(c.boot, parting->log_boot);
    EXPECT_EQ(c.index, *parting->first_difference);
    EXPECT_NE(std::string::npos, AllText(parting->why).find(c.why)) << AllText(parting->why);
  }
}

// The default platform's capture writes, boot by boot, the codes the
// built-in platform writes: a log beside either reads the same.
TEST(PostCodes, ACaptureOfThePlatformPlaysAsThePlatform) {
  const ModelRun captured = Model("boards/default_road.lspci");
  const ModelRun built_in = PlayModel(DefaultPlatform());
  // Equal counts are needed before the loop indexes both lists with the same i.
  ASSERT_EQ(built_in.boots.size(), captured.boots.size());
  for (std::size_t i = 0; i < built_in.boots.size(); ++i) {
    EXPECT_EQ(built_in.boots[i].codes, captured.boots[i].codes) << "boot " << i + 1;
    EXPECT_EQ(built_in.boots[i].exit, captured.boots[i].exit) << "boot " << i + 1;
  }
  EXPECT_EQ(built_in.end, captured.end);
}

TEST(PostCodes, FirstDifferenceOfRunsThatStartOneAnother) {
  ModelRun model;
  // Three model boots against four log boots: one equal pair, one pair where each side in turn is
  // the shorter, and one log boot left over.
  model.boots = {{1, {0xA0, 0xA1, 0xA2}, "0xEA"},
                 {2, {0xA0, 0xA1, 0xA2}, "0xEA"},
                 {3, {0xA0, 0xA1}, "halted"}};
  const std::vector<BootReading> log =
      ReadBoots(LogOf({{0xA0, 0xA1, 0xA2}, {0xA0, 0xA1}, {0xA0, 0xA1, 0xA2}, {0xA0}}));
  const std::vector<BootBeside> beside = SetBeside(log, model);
  ASSERT_EQ(4u, beside.size());
  EXPECT_FALSE(beside[0].first_difference) << "the same";
  // When one run is the beginning of the other, the difference lies at the shorter one's length,
  // here 2. The 99 stands for no difference and is beyond any index possible here, so a missing
  // value fails the comparison.
  EXPECT_EQ(2u, beside[1].first_difference.value_or(99)) << "the log's run is the shorter";
  EXPECT_EQ(2u, beside[2].first_difference.value_or(99)) << "the model's run is the shorter";
  EXPECT_FALSE(beside[3].model_boot) << "past the model's last boot";
  // With no model boot beside it, the log's run differs from its first code on.
  EXPECT_EQ(0u, beside[3].first_difference.value_or(99));
  EXPECT_NE(std::string::npos, AllText(beside[3].why).find("ends after 3 boots"));
}

// Inputs that send the module's codes to another port: a log without a run
// of the module is what the model expects, and says why.
TEST(PostCodes, InputsThatSendTheCodesElsewhereExplainAnEmptyLog) {
  const Scenario s = ParseScenario(
      "base = \"default\"\n[host]\nprogress_port_override = 1\nprogress_port = 0x84\n",
      "port84.toml");
  const ModelRun model = PlayModel(s);
  EXPECT_EQ(0x84u, model.progress_port);
  // The model still goes through its boots when the codes go elsewhere, so the log below gets four
  // as well.
  ASSERT_EQ(4u, model.boots.size());
  // Firmware codes alone hold no 0xA0, so every boot reads as one without a run.
  std::vector<Codes> boots(4, Joined(kFirmwareBefore, kFirmwareAfter));
  const std::vector<BootBeside> beside = SetBeside(ReadBoots(LogOf(boots)), model);
  for (const BootBeside& b : beside) {
    // An empty run beside a model that writes nothing here is agreement, yet why is still filled
    // in to explain the silence.
    EXPECT_FALSE(b.first_difference);
    EXPECT_NE(std::string::npos, AllText(b.why).find("to port 0x84 (progress_port_override)"));
  }
  // The board's caller did not set the override: its codes beside a model that writes none.
  std::vector<Codes> written;
  for (const ModelBoot& b : Model("default_road.toml").boots) written.push_back(b.codes);
  const std::vector<BootBeside> other = SetBeside(ReadBoots(LogOf(written)), model);
  // The model's side is empty, so the log's very first module code is already the difference.
  EXPECT_EQ(0u, other[0].first_difference.value_or(99));
  EXPECT_NE(std::string::npos, AllText(other[0].why).find("does not set progress_port_override"));
}

}  // namespace
}  // namespace linkinit::model
