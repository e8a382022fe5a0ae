// The revision-19 sweep of processor tuning register C bits 23:16: its
// choice rule, the early stop, which ports are swept, and the hub port
// settings around it.
#include "link_params_fixture.h"

namespace linkinit::testing {
namespace {

using Log = std::vector<std::string>;

struct Entry {
  u8 k, state;
  u32 reading_a, reading_b;
};

// Entry k holds setting 0xF0 - 16k; entries not listed have state 0x20.
void FillTable(SweepEntry (&table)[SWEEP_ENTRIES], std::initializer_list<Entry> entries) {
  for (u8 k = 0; k < SWEEP_ENTRIES; ++k) {
    table[k] = SweepEntry{static_cast<u8>(0xF0 - 16 * k), 0x20, 0, 0};
  }
  for (const Entry& e : entries) {
    table[e.k].state = e.state;
    table[e.k].reading_a = e.reading_a;
    table[e.k].reading_b = e.reading_b;
  }
}

TEST(SweepChoice, FirstQualifyingEntryPlusOffsetByStateAndReadings) {
  struct Case {
    const char* name;
    std::initializer_list<Entry> entries;
    u8 expected;
  };
  const Case cases[] = {
      {"0x50 clean", {{4, 0x50, 0, 0}}, 0xB2},
      {"0x30 with a reading", {{2, 0x30, 0, 1}, {5, 0x50, 0, 0}}, 0xD3},
      {"0x50 with a reading", {{1, 0x50, 7, 0}}, 0xE4},
      {"0x30 clean, last entry", {{15, 0x30, 0, 0}}, 0x05},
      {"0x40 and others do not qualify", {{0, 0x40, 0, 0}, {3, 0x51, 0, 0}}, SWEEP_FALLBACK},
      {"none", {}, 0x41},
  };
  for (const Case& c : cases) {
    SweepEntry table[SWEEP_ENTRIES];
    FillTable(table, c.entries);
    EXPECT_EQ(c.expected, ChooseSweepSetting(table)) << c.name;
  }
}

class SweepTest : public LinkParamsTest {
 protected:
  void SetState(Bdf hub_block0, u8 state, u32 reading_a = 0, u32 reading_b = 0) {
    SetReg(hub_block0, 0x860, static_cast<u32>(state) << 24 | 0x00ABCDEF);
    SetReg(hub_block0, 0xA10, reading_a);
    SetReg(hub_block0, 0xA14, reading_b);
  }
  std::vector<u32> Settings(Bdf cpu_block0) const {
    std::vector<u32> out;
    for (u32 v : WritesTo(cpu_block0, 0x9C)) out.push_back((v >> 16) & 0xFF);
    return out;
  }
  void Sweep() {
    Run([&] { TuneRev19Links(ctx()); });
  }
};

TEST_F(SweepTest, EarlyStopLeavesTheFirstSetting) {
  Pair(0, 0);
  SetState(kHub0, 0x40, 0x11, 0x22);
  SetReg(kCpu0, 0x9C, 0xFF00FFFF);
  Sweep();
  EXPECT_EQ(std::vector<u32>{0xF0}, Settings(kCpu0));
  EXPECT_EQ(std::vector<u32>{0xFFF0FFFF}, WritesTo(kCpu0, 0x9C));
  EXPECT_EQ(std::vector<u32>{0x1}, WritesTo(kHub0, 0x82C));
  EXPECT_EQ(0xF0, SweepTable[0].setting);
  EXPECT_EQ(0x40, SweepTable[0].state);
  EXPECT_EQ(0x11u, SweepTable[0].reading_a);
  EXPECT_EQ(0x22u, SweepTable[0].reading_b);
  EXPECT_EQ(0, SweepTable[1].setting);
}

TEST_F(SweepTest, FullSweepThenTheChosenSetting) {
  struct Case {
    u8 state;
    u32 reading_a;
    u32 final_setting;
  };
  for (const Case& c : {Case{0x20, 0, 0x41}, Case{0x50, 0, 0xF2}, Case{0x30, 5, 0xF3}}) {
    Build(19);
    Pair(0, 0);
    SetState(kHub0, c.state, c.reading_a);
    Sweep();
    std::vector<u32> expected;
    for (u32 v = 0xF0;; v -= 0x10) {
      expected.push_back(v);
      if (v == 0) break;
    }
    expected.push_back(c.final_setting);
    EXPECT_EQ(expected, Settings(kCpu0)) << int(c.state);
    EXPECT_EQ(17u, WritesTo(kHub0, 0x82C).size());
  }
}

// Per setting: the write, bit 0 on the hub port, then the three reports.
TEST_F(SweepTest, EachSettingIsFollowedByTheHubBitAndItsReports) {
  Pair(0, 0);
  SetState(kHub0, 0x20);
  Sweep();
  std::vector<std::string> order;
  const u32 cpu0 = Addr(kCpu0, 0);
  const u32 hub0 = Addr(kHub0, 0);
  for (const model::Access& a : p.trace()) {
    const char* op = a.op == model::Op::kWrite ? "w" : "r";
    if (a.op != model::Op::kRead && a.op != model::Op::kWrite) continue;
    char line[24];
    if (a.address - cpu0 < 0x1000) {
      std::snprintf(line, sizeof line, "cpu %s %03X", op, a.address - cpu0);
    } else if (a.address - hub0 < 0x1000) {
      std::snprintf(line, sizeof line, "hub %s %03X", op, a.address - hub0);
    } else {
      continue;
    }
    order.emplace_back(line);
  }
  const std::vector<std::string> first = {"cpu r 06C", "cpu w 06C", "cpu r 09C", "cpu w 09C",
                                          "hub r 82C", "hub w 82C", "hub r 860", "hub r A10",
                                          "hub r A14", "cpu r 09C"};
  ASSERT_GE(order.size(), first.size());
  EXPECT_EQ(first, std::vector<std::string>(order.begin(), order.begin() + first.size()));
  EXPECT_EQ(0x8u, Reg(kCpu0, 0x6C));
}

TEST_F(SweepTest, OtherHubRevisionsAreLeftAlone) {
  for (u8 revision : {18, 20}) {
    Build(revision);
    Pair(0, 0);
    Sweep();
    EXPECT_TRUE(p.trace().empty()) << int(revision);
  }
}

// The entry only sweeps with a revision-19 hub present; called directly,
// the sweep still leaves a peer on a hub of another revision alone, and the
// steps do nothing on an absent processor's ports.
TEST_F(SweepTest, DirectCallsCheckThePeerAndTheProcessor) {
  Build(18);
  Pair(0, 0);
  SetState(kHub0, 0x40);
  Run([&] { SweepPortSetting(processor()); });
  EXPECT_EQ(0u, AccessesTo(kCpu0));
  EXPECT_EQ(0u, AccessesTo(kHub0));

  Build(19);
  Pair(0, 0);
  cpu(0).role_flag = 1;
  processor().present = 0;
  SetState(kHub0, 0x40);
  Run([&] {
    SweepPortSetting(processor());
    FinishRev19Sweep(ctx());
  });
  EXPECT_EQ(0u, AccessesTo(kCpu0));
  EXPECT_EQ(0u, AccessesTo(kCpu0B1));
  EXPECT_EQ(0u, AccessesTo(kHub0));
}

// A port without a peer, or whose peer is not on a revision-19 hub, gets
// neither bit 3 nor a sweep.
TEST_F(SweepTest, OnlyPortsLinkedToTheHubAreSwept) {
  Pair(1, 0);
  cpu(0).active = 1;  // no peer
  SetState(kHub0, 0x40);
  Sweep();
  EXPECT_EQ(0u, AccessesTo(kCpu0));
  EXPECT_EQ(std::vector<u32>{0xF0}, Settings(kCpu1));

  Build(19);
  Pair(0, 0);
  cpu(0).peer = PhysOf(cpu(1));
  Sweep();
  EXPECT_EQ(0u, AccessesTo(kCpu0));
}

// Each port's sweep starts from a cleared table: the second port stops at
// its first entry and leaves nothing of the first port's sixteen behind.
TEST_F(SweepTest, EachPortSweepsWithAFreshTable) {
  Pair(0, 0);
  Pair(1, 1);
  SetState(kHub0, 0x20, 9, 9);
  SetState(kHub1, 0x40);
  Sweep();
  EXPECT_EQ(17u, Settings(kCpu0).size());
  EXPECT_EQ(std::vector<u32>{0xF0}, Settings(kCpu1));
  EXPECT_EQ(0x40, SweepTable[0].state);
  for (u8 k = 1; k < SWEEP_ENTRIES; ++k) {
    EXPECT_EQ(0, SweepTable[k].setting) << int(k);
    EXPECT_EQ(0, SweepTable[k].state) << int(k);
    EXPECT_EQ(0u, SweepTable[k].reading_a) << int(k);
  }
}

TEST_F(SweepTest, HubPortFlagsAroundTheSweepAndTheSettledControls) {
  Pair(0, 0);
  hub_port(1).active = 1;
  cpu(0).role_flag = 1;
  cpu(1).active = 1;  // no role: block 1 not touched
  SetState(kHub0, 0x40);
  SetReg(kHubControl, 0x204, 0xFF);
  SetReg(kHubControl, 0x284, 0x20);
  SetReg(kHubControl, 0x200, 0x1);
  SetReg(kCpu0B1, 0x50, 0x80000000);
  Sweep();
  EXPECT_EQ((Log{"r4 0x204", "w4 0x204=0x000000DF", "r4 0x284", "w4 0x284=0x00000000",
                 "w4 0x200=0x00000108", "r4 0x204", "w4 0x204=0x000000FF", "w4 0x280=0x00000108",
                 "r4 0x284", "w4 0x284=0x00000020"}),
            AccessLog(kHubControl));
  EXPECT_EQ(std::vector<u32>{0x80180000}, WritesTo(kCpu0B1, 0x50));
  EXPECT_EQ(0u, AccessesTo(kCpu1B1));
  // The flags are cleared before the first setting and set after the last.
  const auto& t = p.trace();
  size_t first_flag = t.size(), first_setting = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].address == Addr(kHubControl, 0x204) && first_flag == t.size()) first_flag = i;
    if (t[i].address == Addr(kCpu0, 0x9C) && first_setting == t.size()) first_setting = i;
  }
  EXPECT_LT(first_flag, first_setting);
}

}  // namespace
}  // namespace linkinit::testing
