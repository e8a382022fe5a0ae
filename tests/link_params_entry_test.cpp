// The entry's exits after link parameter programming, on the platform of
// the rate-change scenario.
#include "link_params_fixture.h"
#include "model/scenario.h"

namespace linkinit::testing {
namespace {

class LinkParamsExitTest : public ModelTest {
 protected:
  void SetUp() override {
    const model::Scenario s =
        model::LoadScenario(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/rate_change.toml");
    model::ApplyScenario(s, p);
  }
  u32 Mailbox() const { return Reg(kMailbox, 0x9C); }
  void SetHubRateCode(u8 code) { SetReg(kHubControl, 0xD0, code - 1u); }
};

TEST_F(LinkParamsExitTest, RateChangeEndsTheCallWithE8) {
  ASSERT_EQ(model::CallEnd::kReturned, p.Call());
  EXPECT_EQ(0xA5E80000u, Mailbox());  // progress 0xA5 still in byte 3
  const std::vector<u8> progress = ProgressPortBytes();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(0xA5, progress.back());
  EXPECT_EQ(0x106u, host().outcome_flags);
  EXPECT_EQ(2, host().reset_kind);
  EXPECT_EQ(3, host().new_link_rate);
  EXPECT_EQ(0, host().context.link_rate);
}

TEST_F(LinkParamsExitTest, StopPointWinsOverThePendingRateChange) {
  host().stop_flags = STOP_AFTER_LINK_PARAMS | STOP_AFTER_TUNING;
  p.Call();
  EXPECT_EQ(0xA5EB0000u, Mailbox());
  EXPECT_EQ(0xA5, ProgressPortBytes().back());
  EXPECT_EQ(2, host().reset_kind);
}

TEST_F(LinkParamsExitTest, StopPointWithTheRateAlreadyRight) {
  host().stop_flags = STOP_AFTER_LINK_PARAMS;
  SetHubRateCode(3);
  p.Call();
  EXPECT_EQ(0xA5EB0000u, Mailbox());
  EXPECT_EQ(0xA5, ProgressPortBytes().back());
  EXPECT_EQ(3, host().context.link_rate);
  EXPECT_EQ(std::vector<u32>{24}, WritesTo(kCpu0, 0x54));
  EXPECT_FALSE(Touched(kCpu0, 0xA4));  // no port programmed
  EXPECT_EQ(0u, host().outcome_flags);
  EXPECT_EQ(0, host().reset_kind);
}

// The test reads the fields as they stand: a rate-change bit that the
// caller left set, with a reset kind, ends the call the same way.
TEST_F(LinkParamsExitTest, CallerLeftRateChangeBitsEndTheCallToo) {
  host().link_program_mode = 0;
  host().outcome_flags = 0x100;
  host().reset_kind = 1;
  p.Call();
  EXPECT_EQ(0xA5E80000u, Mailbox());
}

// Later phases may follow; what this phase leaves is the same.
TEST_F(LinkParamsExitTest, NoExitHereWithoutRateChangeOrStopPoint) {
  SetHubRateCode(3);
  p.Call();
  const std::vector<u8> progress = ProgressPortBytes();
  const auto a6 = std::find(progress.begin(), progress.end(), 0xA6);
  ASSERT_LE(5, progress.end() - a6);
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5, 0xA7, 0xA9, 0xA8}), std::vector<u8>(a6, a6 + 5));
  for (u32 status : PhaseStatuses()) {
    EXPECT_NE(0xE8u, status);
    EXPECT_NE(0xEBu, status);
  }
  EXPECT_EQ(0x80u, host().outcome_flags & 0x180);
}

}  // namespace
}  // namespace linkinit::testing
