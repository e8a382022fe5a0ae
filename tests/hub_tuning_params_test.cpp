// The hub's packed parameter register, the tuning phase's outcomes, and the
// exits the entry takes after it.
#include <algorithm>
#include <cstdio>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "hub_tuning_fixture.h"

namespace linkinit::testing {
namespace {

// Checks how the hub's parameter register is packed, compared and programmed, and what the tuning
// phase leaves for the rest of the call. HubParamsTest seeds registers in a model of the platform,
// runs one function through Run and compares the recorded accesses with fixed expectations.
// HubTuningExitTest makes the whole call instead and judges it by the progress bytes and the flags
// in the host block. Build or FreshPlatform comes before any seeding, and checks that expect no
// write rely on the trace holding just the latest Run.
class HubParamsTest : public HubTuningTest {
 protected:
  // The mailbox writes and parameter writes of ProgramHubParams, as one sequence.
  std::vector<std::string> ProgramSequence() const {
    std::vector<std::string> out;
    for (const model::Access& a : p.trace()) {
      if (a.op != model::Op::kWrite) continue;
      if (a.address == Addr(kMailbox, 0x9C)) {
        char text[16];
        // Only the low half is kept, as four digits with byte 1 first: a write of 0xAA010202
        // becomes "mb 0202", whatever the upper half holds.
        std::snprintf(text, sizeof text, "mb %04X", static_cast<unsigned>(a.value & 0xFFFF));
        out.emplace_back(text);
      }
      for (u8 i = 0; i < 2; ++i) {
        if (a.address == Addr(HubBlock1(i), HUB_PARAMS_REG))
          out.push_back("F8 port " + std::to_string(i));
      }
    }
    return out;
  }
};

// Element 0 has no field: 0 and 0xFF in its place add no bit to the result. Elements 1 to 4 fill
// the low three bits of nibbles 6 to 3, element 5 goes to nibble 7, element 6 to nibble 2 and
// element 7 to bits 0 to 6. In the last case 0xF9 is cut to 1, 0xFD to 5 and 0xFF to 0x7F, which
// gives 0x5123467F.
TEST_F(HubParamsTest, ElementsLandInTheirFieldsCutToWidthWithoutARead) {
  struct Case {
    HubLinkParams params;
    u32 value;
  };
  const Case cases[] = {
      {DEFAULT_HUB_PARAMS, kDefaultHubParams},
      {ALTERNATIVE_HUB_PARAMS, kAlternativeHubParams},
      {{{0, 1, 2, 3, 4, 5, 6, 0x55}}, 0x51234655},
      {{{0xFF, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}}, 0x5123467F},
  };
  Build();
  // All ones are held beforehand, so a write merged with the old value would show: bit 31, for
  // one, is clear in 0x51234655.
  SetReg(HubBlock1(1), HUB_PARAMS_REG, 0xFFFFFFFF);
  for (const Case& c : cases) {
    Run([&] { WriteHubParams(ctx(), hub(), c.params, 1); });
    EXPECT_EQ(RegValues{c.value}, WritesTo(HubBlock1(1), HUB_PARAMS_REG)) << std::hex << c.value;
    EXPECT_TRUE(ReadsOf(HubBlock1(1), HUB_PARAMS_REG).empty());
    EXPECT_TRUE(WritesTo(HubBlock1(0), HUB_PARAMS_REG).empty());
  }
}

TEST_F(HubParamsTest, PlatformModeChoosesTheSetWritten) {
  struct Case {
    u8 platform_mode;
    u32 value;
  };
  for (const Case& c : {Case{0, kDefaultHubParams}, Case{1, kAlternativeHubParams},
                        Case{2, kAlternativeHubParams}, Case{3, kDefaultHubParams}}) {
    Build();
    host().platform_mode = c.platform_mode;
    hub().ports[0].active = 1;
    // Zero matches neither set, so the phase has to write, and the written value shows which set
    // was chosen.
    SetReg(HubBlock1(0), HUB_PARAMS_REG, 0);
    Run([&] { TuneHubLinks(ctx()); });
    EXPECT_EQ(RegValues{c.value}, WritesTo(HubBlock1(0), HUB_PARAMS_REG)) << int(c.platform_mode);
  }
}

TEST_F(HubParamsTest, BitsWithoutAnElementAreIgnoredEveryFieldCounts) {
  struct Case {
    u8 platform_mode;
    u32 held;
    u8 match;
  };
  std::vector<Case> cases;
  for (u8 mode : {0, 1}) {
    const u32 expected = mode == 0 ? kDefaultHubParams : kAlternativeHubParams;
    cases.push_back({mode, expected, 1});
    // 0x88888880 sets the top bit of the six upper nibbles and bit 7, the seven bits that no
    // element fills, all at once; the loop below tries them singly.
    cases.push_back({mode, expected | 0x88888880, 1});
    for (unsigned bit : {31, 27, 23, 19, 15, 11, 7})
      cases.push_back({mode, expected | 1u << bit, 1});
    // One bit from each field, and both ends (0 and 6) of the seven-bit one. The shift binds
    // tighter than the XOR, so exactly that bit is flipped and the value differs from the set
    // whatever the field held.
    for (unsigned bit : {28, 24, 20, 16, 12, 8, 0, 6})
      cases.push_back({mode, expected ^ 1u << bit, 0});
  }
  for (const Case& c : cases) {
    Build();
    host().platform_mode = c.platform_mode;
    hub().ports[1].active = 1;
    SetReg(HubBlock1(1), HUB_PARAMS_REG, c.held);
    u8 match = 0xFF;
    Run([&] { match = HubParamsMatch(ctx()); });
    EXPECT_EQ(c.match, match) << int(c.platform_mode) << " " << std::hex << c.held;
  }
}

TEST_F(HubParamsTest, WithoutActiveHubPortNothingIsReadOrWritten) {
  Build();
  // Link(0) also makes hub port 0 active, which PhaseRecordsEachOutcomeItFinds relies on, so the
  // flag has to be cleared after it.
  Link(0);
  hub().ports[0].active = 0;
  // Both registers hold a value that would count as a mismatch, so a result of 1 means that the
  // inactive ports were skipped.
  SetReg(HubBlock1(0), HUB_PARAMS_REG, 0);
  SetReg(HubBlock1(1), HUB_PARAMS_REG, 0);
  u8 match = 0;
  Run([&] { match = HubParamsMatch(ctx()); });
  EXPECT_EQ(1, match);
  Run([&] { TuneHubLinks(ctx()); });
  for (u8 i = 0; i < 2; ++i) EXPECT_FALSE(Touched(HubBlock1(i), HUB_PARAMS_REG)) << int(i);
  EXPECT_EQ(0u, host().outcome_flags & OUTCOME_FLAG_HUB_PARAMS);
  EXPECT_EQ(0, host().reset_kind);
}

TEST_F(HubParamsTest, OnlyActivePortsAreRewrittenAndTheNextBootFindsThem) {
  Build();
  hub().ports[0].active = 1;
  SetReg(HubBlock1(0), HUB_PARAMS_REG, 0x01111164);
  SetReg(HubBlock1(1), HUB_PARAMS_REG, 0);
  Run([&] { TuneHubLinks(ctx()); });
  EXPECT_EQ(RegValues{kDefaultHubParams}, WritesTo(HubBlock1(0), HUB_PARAMS_REG));
  EXPECT_FALSE(Touched(HubBlock1(1), HUB_PARAMS_REG));
  EXPECT_EQ(0x26u, host().outcome_flags);
  EXPECT_EQ(1, host().reset_kind);

  // The outcome fields are cleared as for a new boot while the registers keep what the first run
  // wrote, so the second run must find a match and ask for no reset.
  host().outcome_flags = 0;
  host().reset_kind = 0;
  Run([&] { TuneHubLinks(ctx()); });
  EXPECT_TRUE(WritesTo(HubBlock1(0), HUB_PARAMS_REG).empty());
  EXPECT_EQ(0u, host().outcome_flags);
  EXPECT_EQ(0, host().reset_kind);
}

TEST_F(HubParamsTest, StatusBytesAroundEachSet) {
  struct Case {
    u8 platform_mode;
    std::vector<std::string> sequence;
  };
  // The default set has one group of marks around both ports: 0001 before the writes, then 0002
  // and 0202 as byte 0 and byte 1 are updated in turn. With the alternative set, 0102 stands twice
  // between the ports, because byte 1 is still 1 when byte 0 is set to 2 again for port 1.
  const Case cases[] = {
      {0, {"mb 0001", "F8 port 0", "F8 port 1", "mb 0002", "mb 0202"}},
      // The alternative set marks every port: byte 0 = 2, the write, byte 1 = 1.
      {1, {"mb 0002", "F8 port 0", "mb 0102", "mb 0102", "F8 port 1", "mb 0102"}},
  };
  for (const Case& c : cases) {
    Build();
    host().platform_mode = c.platform_mode;
    hub().ports[0].active = 1;
    hub().ports[1].active = 1;
    SetReg(kMailbox, 0x9C, 0xAA010000);
    Run([&] { ProgramHubParams(ctx()); });
    EXPECT_EQ(c.sequence, ProgramSequence()) << int(c.platform_mode);
  }
}

TEST_F(HubParamsTest, PhaseRecordsEachOutcomeItFinds) {
  struct Case {
    const char* name;
    bool params_differ;
    bool mode_changes;
    bool option_changes;
    u32 flags;
  };
  // Each change has a bit of its own, 0x20, 0x200 or 0x40, on top of the shared 0x06. The flags
  // are combined, not added, so all three give 0x266.
  const Case cases[] = {
      {"nothing", false, false, false, 0x000},  {"parameters", true, false, false, 0x026},
      {"port mode", false, true, false, 0x206}, {"link option", false, false, true, 0x046},
      {"all three", true, true, true, 0x266},
  };
  for (const Case& c : cases) {
    Build(19);
    Link(0);
    SetReg(HubBlock1(0), HUB_PARAMS_REG, c.params_differ ? 0 : kDefaultHubParams);
    SetReg(HubBlock0(0), 0xFE4, c.mode_changes ? 0 : 1u << 23);
    // The hub end wants option 2 in every case and both ends offer it through bit 14, so the
    // processor's setting alone decides whether anything changes.
    CpuSettings(0).option2_enable = c.option_changes ? 1 : 0;
    HubSettings(0).option2_enable = 1;
    SetReg(CpuBlock0(0), 0x68, 1u << 14);
    SetReg(HubBlock0(0), 0x828, 1u << 14);
    Run([&] { TuneHubLinks(ctx()); });
    EXPECT_EQ(c.flags, host().outcome_flags) << c.name;
    EXPECT_EQ(c.flags != 0 ? 1 : 0, host().reset_kind) << c.name;
    EXPECT_EQ((std::vector<u8>{1, 2, 3}), PhaseStatuses()) << c.name;
  }
}

TEST_F(HubParamsTest, HubAbsentLeavesEverythingButTheMailbox) {
  Build(19);
  hub().present = 0;
  // The ports stay marked active, so it is the absent hub that must hold back the register
  // accesses.
  hub().ports[0].active = 1;
  hub().ports[1].active = 1;
  host().hub_settings.rev16_settings = 1;
  Run([&] { TuneHubLinks(ctx()); });
  for (const model::Access& a : p.trace()) {
    if (a.op == model::Op::kRead || a.op == model::Op::kWrite) {
      EXPECT_EQ(Addr(kMailbox, 0x9C), a.address) << std::hex << a.address;
    }
  }
  EXPECT_EQ(0u, host().outcome_flags);
}

// The steps of the phase, and the passes of link option negotiation, in
// the order the hub sees them.
TEST_F(HubParamsTest, PhaseStepsReachTheHubInOrder) {
  using model::Op;
  Build(19);
  Link(0);
  hub().ports[1].active = 1;
  CpuSettings(0).option2_enable = 1;
  HubSettings(0).option2_enable = 1;
  SetReg(CpuBlock0(0), 0x68, 1u << 14);
  SetReg(HubBlock0(0), 0x828, 1u << 14);
  Run([&] { TuneHubLinks(ctx()); });
  // The last argument of PositionOf picks an occurrence, counted from 0: on revision 19 register
  // 0xF8C is written twice, early in the phase and again after the port constants.
  EXPECT_TRUE(InOrder({
      PositionOf(Op::kRead, HubBlock1(0), HUB_PARAMS_REG),  // parameter check
      PositionOf(Op::kRead, HubBlock0(0), 0xFE4),           // port mode
      StatusPosition(2),
      PositionOf(Op::kWrite, HubBlock0(0), 0xF8C, 0),  // revision-19 port setting
      PositionOf(Op::kRead, CpuBlock0(0), 0x68),       // option 2 pass
      PositionOf(Op::kRead, HubBlock0(1), HUB_D54_REG),
      PositionOf(Op::kWrite, HubBlock1(0), 0x80),  // block pass after every 0xD54
      PositionOf(Op::kWrite, HubBlock0(0), 0xB34),
      PositionOf(Op::kWrite, HubBlock0(0), 0xF8C, 1),  // late setting after the constants
      StatusPosition(3),
  }));

  Build(16);
  hub().ports[0].active = 1;
  hub().ports[1].active = 1;
  host().hub_settings.rev16_settings = 1;
  Run([&] { TuneHubLinks(ctx()); });
  EXPECT_TRUE(InOrder({
      StatusPosition(2),
      PositionOf(Op::kWrite, HubBlock1(1), 0x80),  // block pass
      PositionOf(Op::kWrite, HubBlock0(0), 0xBE4),
      PositionOf(Op::kWrite, HubBlock0(1), 0xF00),  // every port before the fixed writes
      PositionOf(Op::kWrite, {0, 13, 3}, 0x280),
      PositionOf(Op::kWrite, {0, 13, 7}, 0x144),
      PositionOf(Op::kWrite, HubBlock0(0), 0xD58),
      PositionOf(Op::kWrite, HubBlock1(1), 0x84, 2),  // port 1's last block write
      PositionOf(Op::kWrite, HubBlock0(0), 0xB34),    // constants after the revision-16 values
      StatusPosition(3),
  }));
}

// A whole call on a platform whose one link is up and good at both ends:
// processor port 0 and hub port 0.
class HubTuningExitTest : public HubTuningTest {
 protected:
  // Leaves the parameter register and the port mode as tuning wants them, so a case gets a change
  // only by overwriting them afterwards.
  void BuildGoodLink(u8 hub_revision) {
    SetReg({0, 20, 0}, 0x000, 0x3C000000 | kVendor);
    SetReg({0, 20, 0}, 0x008, hub_revision);
    Answer(kMailbox, kVendor);
    Answer({0, 20, 2}, kVendor);
    Answer({0, 16, 1}, kVendor);
    SetReg({kProcessorBus, 0, 0}, 0x000, 0x2C700000 | kVendor);
    SetReg({kProcessorBus, 0, 0}, 0x008, 2);
    Answer(CpuBlock0(0), kVendor);
    SetReg(CpuBlock0(0), 0x80, 0x04000001);  // link up, good state
    SetReg(CpuBlock0(0), 0x50, 0x18121612);  // ratios: current 18
    SetReg(CpuBlock1(0), 0x50, 0x80000000);  // faces the hub
    Answer(HubBlock0(0), kVendor);
    SetReg(HubBlock0(0), 0x840, 0x04000001);
    SetReg(HubBlock1(0), 0xD4, 0x00000100);  // peer map: sub-node 2
    SetReg(HubBlock1(0), HUB_PARAMS_REG, kDefaultHubParams);
    SetReg(HubBlock0(0), 0xFE4, 1u << 23);
  }
};

TEST_F(HubTuningExitTest, ResetRequiredAndTheStopPointEndTheCall) {
  struct Case {
    const char* name;
    u32 params;
    u32 fe4;
    u8 stop_flags;
    u32 flags_in;
    u8 reset_kind_in;
    u8 exit;  // 0: the call goes on past tuning
    u32 flags;
  };
  // The stop point wins over the hub reset when both apply. Port mode alone sets a reset kind in
  // the phase but not bit 0x20, and the call goes on; the caller's 0x20 with reset kind 1 ends the
  // call though tuning changed nothing. 0x36 is the parameters' 0x26 plus 0x10.
  const Case cases[] = {
      {"parameters differ", 0, 1u << 23, 0, 0, 0, EXIT_HUB_RESET, 0x36},
      {"parameters differ, stop point", 0, 1u << 23, STOP_AFTER_TUNING, 0, 0, EXIT_STOP_TUNING,
       0x36},
      {"nothing to change, stop point", kDefaultHubParams, 1u << 23, STOP_AFTER_TUNING, 0, 0,
       EXIT_STOP_TUNING, 0},
      // The call completes, and the complete outcome notes the good links.
      {"nothing to change", kDefaultHubParams, 1u << 23, 0, 0, 0, 0, 0x10},
      {"port mode alone", kDefaultHubParams, 0, 0, 0, 0, 0, 0x216},
      {"caller's reason bit", kDefaultHubParams, 1u << 23, 0, 0x20, 1, EXIT_HUB_RESET, 0x20},
  };
  for (const Case& c : cases) {
    FreshPlatform();
    host().stop_flags = c.stop_flags;
    host().outcome_flags = c.flags_in;
    host().reset_kind = c.reset_kind_in;
    BuildGoodLink(19);
    SetReg(HubBlock1(0), HUB_PARAMS_REG, c.params);
    SetReg(HubBlock0(0), 0xFE4, c.fe4);
    ASSERT_EQ(model::CallEnd::kReturned, p.Call()) << c.name;
    const std::vector<u8> progress = ProgressPortBytes();
    const auto tuning = std::find(progress.begin(), progress.end(), PROGRESS_HUB_TUNING);
    ASSERT_NE(progress.end(), tuning) << c.name;
    // Bytes up to and including the tuning code are dropped; on an early exit, the exit code must
    // be the only one left.
    const std::vector<u8> after(tuning + 1, progress.end());
    if (c.exit != 0) {
      EXPECT_EQ(std::vector<u8>{c.exit}, after) << c.name;
      EXPECT_EQ(u32{c.exit} << 24, Reg(kMailbox, 0x9C)) << c.name;
    } else {
      EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), EXIT_HUB_RESET)) << c.name;
      EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), EXIT_STOP_TUNING)) << c.name;
    }
    EXPECT_EQ(c.flags, host().outcome_flags & ~OUTCOME_FLAG_COMPLETE) << c.name;
  }
}

}  // namespace
}  // namespace linkinit::testing
