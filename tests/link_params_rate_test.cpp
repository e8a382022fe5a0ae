// Link rate selection: the common rate of the processor ports, the hub's
// current rate, and the choice between keeping a rate and asking for a
// rate-change reset.
#include "link_params_fixture.h"

namespace linkinit::testing {
namespace {

class RateTest : public LinkParamsTest {
 protected:
  void SetHubRateField(u32 field) { SetReg(kHubControl, 0xD0, 0xABCD0000 | field); }
};

TEST_F(RateTest, HighestCommonRateMapsTheLowestTopRatio) {
  struct Case {
    u8 high0, high1;  // 0: port inactive
    u8 expected;
  };
  const Case cases[] = {
      {24, 22, 2},         {18, 0, 1},   {0, 24, 3},
      {126, 0, 3},         {126, 24, 3}, {20, 0, RATE_NONE},  // only 18, 22, 24 and 126 are rates
      {0, 0, RATE_NONE},                                      // no active port
      {24, 23, RATE_NONE},
  };
  for (const Case& c : cases) {
    cpu(0).active = c.high0 != 0;
    cpu(1).active = c.high1 != 0;
    SetRange(cpu(0), 18, c.high0);
    SetRange(cpu(1), 18, c.high1);
    EXPECT_EQ(c.expected, HighestCommonRate(ctx())) << int(c.high0) << " " << int(c.high1);
  }
  processor().present = 0;
  cpu(0).active = 1;
  SetRange(cpu(0), 18, 24);
  EXPECT_EQ(RATE_NONE, HighestCommonRate(ctx()));
}

TEST_F(RateTest, RateFitsAllPortsNeedsEveryActivePortsRange) {
  cpu(0).active = 1;
  SetRange(cpu(0), 18, 24);
  SetRange(cpu(1), 22, 22);
  EXPECT_EQ(1, RateFitsAllPorts(ctx(), 1));
  cpu(1).active = 1;
  EXPECT_EQ(0, RateFitsAllPorts(ctx(), 1));
  EXPECT_EQ(1, RateFitsAllPorts(ctx(), 2));
  EXPECT_EQ(0, RateFitsAllPorts(ctx(), 3));
  EXPECT_EQ(0, RateFitsAllPorts(ctx(), 4));  // ratio 0 is below every range
  cpu(0).active = cpu(1).active = 0;
  EXPECT_EQ(0, RateFitsAllPorts(ctx(), 2));
}

TEST_F(RateTest, HubRateFieldGivesTheRateCode) {
  const u8 expected[4] = {1, 2, 3, 0};
  for (u32 field = 0; field < 4; ++field) {
    SetHubRateField(field);
    u8 code = 0;
    Run([&] { code = ReadHubLinkRate(ctx()); });
    EXPECT_EQ(expected[field], code) << field;
  }
}

// One boot's rate step, from the caller's request, what the processor ports
// support and the rate the hub runs at.
TEST_F(RateTest, SelectLinkRateKeepsOrChangesTheRate) {
  struct Case {
    const char* name;
    u8 request;
    u8 high0, high1;  // rate_high of the two processor ports; 0: inactive
    u32 hub_field;    // register 0xD0 bits 1:0
    std::vector<u8> statuses;
    u8 link_rate;
    u8 new_link_rate;  // 0: not written
    u32 next_rate;     // ratio written to each active port's 0x54; 0xFF: none
  };
  const Case cases[] = {
      {"request fits, hub already there", 2, 24, 0, 1, {1, 7, 8}, 2, 0, 22},
      {"request above a port falls back to common", 3, 24, 22, 1, {1, 7, 8}, 2, 0, 22},
      {"request differs from hub", 1, 24, 0, 2, {1, 7, 9}, 0, 1, 0xFF},
      {"automatic takes common", 0, 24, 0, 2, {1, 7, 8}, 3, 0, 24},
      {"automatic, hub below common", 0, 24, 0, 0, {1, 7, 9}, 0, 3, 0xFF},
      {"keep the hub's rate", RATE_REQUEST_KEEP, 24, 0, 0, {1, 7, 8}, 1, 0, 18},
      {"keep, hub has no rate: common", RATE_REQUEST_KEEP, 22, 0, 3, {1, 7, 9}, 0, 2, 0xFF},
      {"keep, hub above a port: common", RATE_REQUEST_KEEP, 22, 0, 2, {1, 7, 9}, 0, 2, 0xFF},
      {"unknown request is automatic", 9, 22, 0, 1, {1, 7, 8}, 2, 0, 22},
      {"no common rate, automatic keeps hub", 0, 20, 0, 1, {1, 4, 5}, 2, 0, 22},
      {"no common rate, hub has none", 0, 20, 0, 3, {1, 4, 5}, 0, 0, 0},
      {"no common rate, request differs", 2, 20, 0, 3, {1, 4, 6}, 0, 2, 0xFF},
      {"no common rate, request equals hub", 2, 20, 0, 1, {1, 4, 5}, 2, 0, 22},
      {"no common rate, keep", RATE_REQUEST_KEEP, 20, 0, 2, {1, 4, 5}, 3, 0, 24},
      {"no active processor port", 2, 0, 0, 3, {1, 4, 6}, 0, 2, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(19);
    host().link_rate_request = c.request;
    cpu(0).active = c.high0 != 0;
    cpu(1).active = c.high1 != 0;
    SetRange(cpu(0), 18, c.high0);
    SetRange(cpu(1), 18, c.high1);
    SetHubRateField(c.hub_field);
    Run([&] { SelectLinkRate(ctx()); });
    EXPECT_EQ(c.statuses, PhaseStatuses());
    EXPECT_EQ(c.link_rate, ctx().link_rate);
    EXPECT_EQ(c.new_link_rate, host().new_link_rate);
    const bool change = c.new_link_rate != 0;
    EXPECT_EQ(change ? 0x106u : 0u, host().outcome_flags);
    EXPECT_EQ(change ? 2 : 0, host().reset_kind);
    for (u8 i = 0; i < 2; ++i) {
      const std::vector<u32> writes = WritesTo(i == 0 ? kCpu0 : kCpu1, 0x54);
      if (c.next_rate == 0xFF || cpu(i).active == 0) {
        EXPECT_TRUE(writes.empty()) << "port " << int(i);
      } else {
        EXPECT_EQ(std::vector<u32>{c.next_rate}, writes) << "port " << int(i);
      }
    }
  }
}

TEST_F(RateTest, RateChangeWithProcessorAbsent) {
  processor().present = 0;
  host().link_rate_request = 2;
  SetHubRateField(3);
  Run([&] { SelectLinkRate(ctx()); });
  EXPECT_EQ((std::vector<u8>{1, 4, 6}), PhaseStatuses());
  EXPECT_EQ(2, host().new_link_rate);
  EXPECT_EQ(2, host().reset_kind);
}

TEST_F(RateTest, SkipRequestMakesNoAccess) {
  host().link_rate_request = RATE_REQUEST_SKIP;
  cpu(0).active = 1;
  SetRange(cpu(0), 18, 24);
  Run([&] { SelectLinkRate(ctx()); });
  EXPECT_TRUE(p.trace().empty());
  EXPECT_EQ(0, ctx().link_rate);
}

// The hub is taken at the requested rate only below revision 16, for a
// request that is a rate code and, with a common rate, fits every port;
// otherwise its register is read, so that no boot asks for a rate change
// that the next boot would ask for again.
TEST_F(RateTest, AssumedHubRateOnlyForARunnableRequest) {
  struct Case {
    const char* name;
    u8 revision;
    u8 request;
    u8 high;  // the one active port's rate_high
    u32 hub_field;
    bool hub_read;
    std::vector<u8> statuses;
    u8 link_rate;
    u8 new_link_rate;
  };
  const Case cases[] = {
      {"assumed", 15, 2, 24, 2, false, {1, 7, 8}, 2, 0},
      {"revision 16 reads the hub", 16, 2, 24, 2, true, {1, 7, 9}, 0, 2},
      {"automatic reads the hub", 15, 0, 24, 2, true, {1, 7, 8}, 3, 0},
      {"keep reads the hub", 15, RATE_REQUEST_KEEP, 24, 1, true, {1, 7, 8}, 2, 0},
      {"request a port cannot run reads the hub", 15, 3, 22, 1, true, {1, 7, 8}, 2, 0},
      {"no common rate: assumed", 15, 2, 20, 3, false, {1, 4, 5}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.revision);
    host().assume_requested_rate = 1;
    host().link_rate_request = c.request;
    cpu(0).active = 1;
    SetRange(cpu(0), 18, c.high);
    SetHubRateField(c.hub_field);
    Run([&] { SelectLinkRate(ctx()); });
    EXPECT_EQ(c.hub_read, !ReadsOf(kHubControl, 0xD0).empty());
    EXPECT_EQ(c.statuses, PhaseStatuses());
    EXPECT_EQ(c.link_rate, ctx().link_rate);
    EXPECT_EQ(c.new_link_rate, host().new_link_rate);
  }
}

TEST_F(RateTest, NextRateIsAPlainWriteOfTheRatio) {
  cpu(0).active = 1;
  SetReg(kCpu0, 0x54, 0xFFFFFFFF);
  Run([&] { ApplyLinkRate(ctx(), 3); });
  EXPECT_TRUE(ReadsOf(kCpu0, 0x54).empty());
  EXPECT_EQ(std::vector<u32>{24}, WritesTo(kCpu0, 0x54));
  EXPECT_FALSE(Touched(kCpu1, 0x54));
  EXPECT_EQ(0x00000001u, Reg(kMailbox, 0x9C) & 0xFF);
}

}  // namespace
}  // namespace linkinit::testing
