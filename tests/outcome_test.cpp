// Outcome flags, the reset test of the entry and the link-state summary.
#include "ground/outcome.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

class OutcomeTest : public ModelTest {
 protected:
  // Both nodes are present here but no port is active, so each test must activate or link the
  // ports it counts on.
  void SetUp() override { BuildTopology(); }
};

// Every resetting kind carries the shared bits 0x006 plus one bit of its own: a rate change gives
// 0x100 | 0x006 = 0x106. Kinds 0 and 7 record nothing.
TEST_F(OutcomeTest, EachKindAddsItsBitsAndSetsResetKind) {
  struct Case {
    std::vector<u8> kinds;
    u32 flags;
    u8 reset_kind;
    u8 reset_required;
  };
  const Case cases[] = {
      {{OUTCOME_RATE_CHANGE}, 0x106, 2, 1},
      {{OUTCOME_PORT_PARAMS}, 0x086, 1, 1},
      {{OUTCOME_COMPLETE}, 0x001, 0, 0},
      {{OUTCOME_HUB_PARAMS}, 0x026, 1, 1},
      {{OUTCOME_LINK_OPTIONS}, 0x046, 1, 1},
      {{OUTCOME_PORT_MODE}, 0x206, 1, 0},  // a port mode change lets the call go on
      {{OUTCOME_HUB_PARAMS, OUTCOME_PORT_MODE}, 0x226, 1, 1},
      {{0}, 0, 0, 0},
      {{7}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // RecordOutcome only adds to the flags, so a case would inherit the bits of the one before it
    // without this clearing. The program mode must be nonzero for bit 0x080 to count in
    // ResetRequired.
    host().outcome_flags = 0;
    host().reset_kind = 0;
    host().link_program_mode = 1;
    Run([&] {
      for (u8 kind : c.kinds) RecordOutcome(ctx(), kind);
    });
    EXPECT_EQ(c.flags, host().outcome_flags) << int(c.kinds[0]);
    EXPECT_EQ(c.reset_kind, host().reset_kind) << int(c.kinds[0]);
    EXPECT_EQ(c.reset_required, ResetRequired(host())) << int(c.kinds[0]);
  }
}

// With a reset kind set, bits 0x020, 0x040 and 0x100 each ask for a reset by themselves, while
// 0x080 also needs a nonzero program mode. Bits 0x200 and 0x001 do not ask for one.
TEST_F(OutcomeTest, ResetRequiredReadsTheFieldsAsTheyStand) {
  struct Case {
    u32 flags;
    u8 reset_kind;
    u8 link_program_mode;
    u8 expected;
  };
  const Case cases[] = {
      {0x080, 1, 0, 0},                    // parameters programmed, but programming is off
      {0x080, 1, 2, 1}, {0x3E0, 0, 1, 0},  // no reset kind: caller-set bits do not count
      {0x020, 2, 0, 1}, {0x040, 1, 0, 1}, {0x100, 1, 0, 1}, {0x200, 1, 1, 0}, {0x001, 1, 1, 0},
  };
  for (const Case& c : cases) {
    host().outcome_flags = c.flags;
    host().reset_kind = c.reset_kind;
    host().link_program_mode = c.link_program_mode;
    EXPECT_EQ(c.expected, ResetRequired(host())) << std::hex << c.flags;
  }
}

TEST_F(OutcomeTest, BitsAreOnlyAddedAndLinksGoodIsNoted) {
  host().outcome_flags = 0x8;
  host().current_link_rate = 0x55;
  // Both ends of one link are flagged good, which is what adds 0x10. The caller's 0x8 survives,
  // giving 0x21E in all, and the marker 0x55 shows that this kind leaves the rate alone.
  Link(0);
  processor().ports[0].link_flag = 1;
  hub().ports[0].link_flag = 1;
  Run([&] { RecordOutcome(ctx(), OUTCOME_PORT_MODE); });
  EXPECT_EQ(0x8u | 0x206 | 0x10, host().outcome_flags);
  EXPECT_EQ(0x55, host().current_link_rate);
}

TEST_F(OutcomeTest, CompleteRecordsTheCurrentRate) {
  Run([&] { RecordOutcome(ctx(), OUTCOME_COMPLETE); });
  EXPECT_EQ(RATE_NONE, host().current_link_rate);  // no active processor port
  EXPECT_EQ(0, host().reset_kind);
  processor().ports[1].active = 1;
  processor().ports[1].rate[0] = 22;
  Run([&] { RecordOutcome(ctx(), OUTCOME_COMPLETE); });
  EXPECT_EQ(2, host().current_link_rate);
}

// Ratios 18, 22 and 24 map to codes 1, 2 and 3, and 20 has no code. With 20 on an active port 0
// the result is RATE_NONE even though port 1 holds 22; the search does not go on.
TEST_F(OutcomeTest, CurrentRateCodeLooksOnlyAtTheFirstActivePort) {
  struct Case {
    u8 ratio0, ratio1;
    bool active0;
    u8 expected;
  };
  for (const Case& c : {Case{18, 24, true, 1}, Case{24, 18, true, 3}, Case{20, 22, true, RATE_NONE},
                        Case{20, 22, false, 2}}) {
    processor().ports[0].active = c.active0;
    processor().ports[0].rate[0] = c.ratio0;
    processor().ports[1].active = 1;
    processor().ports[1].rate[0] = c.ratio1;
    Run([&] { EXPECT_EQ(c.expected, CurrentRateCode(ctx())); });
  }
  // Port 1 is still active with ratio 22, so only the missing processor explains RATE_NONE.
  processor().present = 0;
  Run([&] { EXPECT_EQ(RATE_NONE, CurrentRateCode(ctx())); });
}

TEST_F(OutcomeTest, AllLinksGoodWantsExactlyTwoGoodEnds) {
  Link(0);
  processor().ports[0].link_flag = 1;
  hub().ports[0].link_flag = 1;
  Run([&] { EXPECT_EQ(1, AllLinksGood(ctx())); });
  processor().ports[1].active = 1;
  processor().ports[1].link_flag = 1;
  Run([&] { EXPECT_EQ(0, AllLinksGood(ctx())); });  // three good ends is not good either
  // This leaves one good end, the processor's port 0.
  processor().ports[1].active = 0;
  hub().ports[0].link_flag = 0;
  Run([&] { EXPECT_EQ(0, AllLinksGood(ctx())); });
  // Inactive ports do not count, whatever their flag.
  hub().ports[0].link_flag = 1;
  hub().ports[1].link_flag = 1;
  Run([&] { EXPECT_EQ(1, AllLinksGood(ctx())); });
  // The hub's port 0 keeps its active mark and flag, yet no longer completes the pair once its
  // node is absent.
  hub().present = 0;
  Run([&] { EXPECT_EQ(0, AllLinksGood(ctx())); });
}

}  // namespace
}  // namespace linkinit::testing
