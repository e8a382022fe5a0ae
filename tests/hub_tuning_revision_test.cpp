// The settings that depend on the hub's revision.
#include "ground/outcome.h"
#include "hub_tuning_fixture.h"

namespace linkinit::testing {
namespace {

// Checks which hub settings depend on the revision and which values they write. The first test
// runs the whole phase at five revisions around the thresholds; the others call the port mode,
// revision-16 and constants steps on their own. Where a register is changed and not simply
// overwritten, it is seeded first, so that the recorded write shows which bits are kept. A port
// has to be marked active after Build, or the per-port writes pass it over.
class HubRevisionTest : public HubTuningTest {};

TEST_F(HubRevisionTest, EachStepKeepsItsRevisionThreshold) {
  struct Case {
    u8 revision;
    bool port_mode;      // 19 or later
    bool rev16;          // exactly 16
    bool block_profile;  // 16 or later
    RegValues f8c;       // 0x280000 exactly on 19, then 0x4000 from 19 on
  };
  // From a held 1, revision 19 first adds 0x280000, giving 0x280001, and later 0x4000, giving
  // 0x284001. Revision 20 makes only the later change, giving 0x4001.
  const Case cases[] = {
      {15, false, false, false, {}},     {16, false, true, true, {}},
      {18, false, false, true, {}},      {19, true, false, true, {0x280001, 0x284001}},
      {20, true, false, true, {0x4001}},
  };
  for (const Case& c : cases) {
    Build(c.revision);
    hub().ports[0].active = 1;
    // The host switch is on for every revision, so the revision alone decides whether these values
    // go out.
    host().hub_settings.rev16_settings = 1;
    SetReg(HubBlock1(0), HUB_PARAMS_REG, kDefaultHubParams);
    SetReg(HubBlock0(0), 0xFE4, 0);
    SetReg(HubBlock0(0), 0xF8C, 1);
    Run([&] { TuneHubLinks(ctx()); });
    const int r = c.revision;
    EXPECT_EQ(c.port_mode ? RegValues{1u << 23} : RegValues{}, WritesTo(HubBlock0(0), 0xFE4)) << r;
    EXPECT_EQ(c.port_mode ? OUTCOME_FLAG_PORT_MODE : 0u,
              host().outcome_flags & OUTCOME_FLAG_PORT_MODE)
        << r;
    EXPECT_EQ(c.f8c, WritesTo(HubBlock0(0), 0xF8C)) << r;
    EXPECT_EQ(c.rev16, !WritesTo(HubBlock0(0), 0xBE4).empty()) << r;
    EXPECT_EQ(c.rev16, !WritesTo({0, 13, 7}, 0x1D4).empty()) << r;
    EXPECT_EQ(c.block_profile, !WritesTo(HubBlock1(0), 0x80).empty()) << r;
    EXPECT_EQ(RegValues{0xA4000660}, WritesTo(HubBlock0(0), 0xB34)) << r;
  }
}

TEST_F(HubRevisionTest, PortModeFollowsTheHostSwitch) {
  struct Case {
    const char* name;
    u8 select;
    u32 held;
    RegValues fe4, f9c;
    u8 changed;
  };
  // With the switch at 1, bit 23 of 0xFE4 is cleared and bit 18 of 0xF9C is set, 0x3 becoming
  // 0x40003. With it at 0, bit 23 is set and 0xF9C is left alone. The 0x5 held in 0xFE4 has to
  // survive in both directions.
  const Case cases[] = {
      {"cleared when selected", 1, 0x00800005, {0x5}, {0x40003}, 1},
      // Bit 18 of 0xF9C is written anyway; only bit 23 counts as a change.
      {"already clear when selected", 1, 0x5, {}, {0x40003}, 0},
      {"set when not selected", 0, 0x5, {0x00800005}, {}, 1},
      {"already set when not selected", 0, 0x00800005, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Build(19);
    hub().ports[1].active = 1;
    host().hub_mode_select = c.select;
    SetReg(HubBlock0(1), 0xFE4, c.held);
    SetReg(HubBlock0(1), 0xF9C, 0x3);
    u8 changed = 0xFF;
    Run([&] { changed = SetHubPortMode(ctx()); });
    EXPECT_EQ(c.changed, changed) << c.name;
    EXPECT_EQ(c.fe4, WritesTo(HubBlock0(1), 0xFE4)) << c.name;
    EXPECT_EQ(c.f9c, WritesTo(HubBlock0(1), 0xF9C)) << c.name;
    EXPECT_EQ(0u, AccessesTo(HubBlock0(0))) << c.name;
  }
}

TEST_F(HubRevisionTest, PortModeChangeOnAnyPortCounts) {
  Build(20);
  hub().ports[0].active = 1;
  hub().ports[1].active = 1;
  // Port 0 already has the bit and port 1 lacks it, so a result taken from the first port alone
  // would be 0.
  SetReg(HubBlock0(0), 0xFE4, 1u << 23);
  SetReg(HubBlock0(1), 0xFE4, 0);
  u8 changed = 0;
  Run([&] { changed = SetHubPortMode(ctx()); });
  EXPECT_EQ(1, changed);
  EXPECT_TRUE(WritesTo(HubBlock0(0), 0xFE4).empty());
  EXPECT_EQ(RegValues{1u << 23}, WritesTo(HubBlock0(1), 0xFE4));
}

TEST_F(HubRevisionTest, Rev16SettingsNeedTheHostSwitch) {
  Build(16);
  hub().ports[0].active = 1;
  Run([&] { ApplyHubRev16Settings(ctx()); });
  EXPECT_TRUE(ConfigWrites().empty());
  EXPECT_TRUE(p.trace().empty());
}

// Whole values go out without a read; only 0xD58 keeps bits of its own.
TEST_F(HubRevisionTest, Rev16SettingsOnHubPort1Alone) {
  Build(16);
  hub().ports[1].active = 1;
  host().hub_settings.rev16_settings = 1;
  // Byte 1 is 0x3F here and must become 0xC1, which takes both setting and clearing bits; the ones
  // around it must stay.
  SetReg(HubBlock0(1), 0xD58, 0xFFFF3FFF);
  Run([&] { ApplyHubRev16Settings(ctx()); });
  EXPECT_EQ(RegValues{0x1C0000}, WritesTo(HubBlock0(1), 0xBE0));
  EXPECT_EQ(RegValues{0x0C}, WritesTo(HubBlock0(1), 0xBE4));
  EXPECT_EQ(RegValues{0}, WritesTo(HubBlock0(1), 0xF00));
  EXPECT_EQ(RegValues{0xFFFFC1FF}, WritesTo(HubBlock0(1), 0xD58));
  EXPECT_EQ((Writes{{0x280, 0}}), WritesIn(HubBlock0(0)));  // one of the fixed writes
  EXPECT_EQ(0u, AccessesTo(HubBlock1(0)));
  // The order counts: 0x84 is written twice and has to end at 0x04.
  EXPECT_EQ(
      (Writes{
          {0x84, 0x0C}, {0x82, 0x0080}, {0x81, 0x0F}, {0x8E, 0x802F}, {0x85, 0x20}, {0x84, 0x04}}),
      WritesIn(HubBlock1(1)));
  EXPECT_EQ(RegValues{0}, WritesTo({0, 13, 3}, 0x280));
  EXPECT_EQ(RegValues{0}, WritesTo({0, 14, 0}, 0x280));
  // Three of the 13 fixed writes go to 0x280 on other functions, which leaves ten on {0, 13, 7}.
  EXPECT_EQ(13u, WritesIn({0, 13, 7}).size() + WritesTo({0, 13, 3}, 0x280).size() +
                     WritesTo({0, 13, 0}, 0x280).size() + WritesTo({0, 14, 0}, 0x280).size());
  EXPECT_EQ(RegValues{0x77}, WritesTo({0, 13, 7}, 0x144));
  std::vector<u32> reads;
  for (const model::Access& a : p.trace()) {
    if (a.op == model::Op::kRead) reads.push_back(a.address);
  }
  EXPECT_EQ(RegValues{Addr(HubBlock0(1), 0xD58)}, reads);
}

TEST_F(HubRevisionTest, Rev16PortRegisterByPort) {
  struct Case {
    u8 port;
    u32 held;
    u32 written;
    u32 be0;
  };
  // Byte 1 of 0xD58 becomes 0xC0 on port 0, whether it held all ones or zeros, and 0xC1 on port 1;
  // the other bytes keep their value.
  for (const Case& c : {Case{0, 0xFFFFFFFF, 0xFFFFC0FF, 0x18}, Case{0, 0, 0xC000, 0x18},
                        Case{1, 0, 0xC100, 0x1C0000}}) {
    Build(16);
    hub().ports[c.port].active = 1;
    host().hub_settings.rev16_settings = 1;
    SetReg(HubBlock0(c.port), 0xD58, c.held);
    Run([&] { ApplyHubRev16Settings(ctx()); });
    EXPECT_EQ(RegValues{c.written}, WritesTo(HubBlock0(c.port), 0xD58)) << int(c.port);
    EXPECT_EQ(RegValues{c.be0}, WritesTo(HubBlock0(c.port), 0xBE0)) << int(c.port);
  }
}

TEST_F(HubRevisionTest, PortConstantsOnEveryActivePortWithoutReads) {
  Build(15);
  hub().ports[0].active = 1;
  hub().ports[1].active = 1;
  Run([&] { ApplyHubPortConstants(ctx()); });
  const Writes constants = {{0xB34, 0xA4000660}, {0xB40, 0x8}, {0xB30, 0x0555438C}};
  EXPECT_EQ(constants, WritesIn(HubBlock0(0)));
  EXPECT_EQ(constants, WritesIn(HubBlock0(1)));
  // Three writes on each of two ports make six, which leaves no room for a read.
  EXPECT_EQ(6u, p.trace().size());
  // Ports are finished one at a time: port 0 gets its last constant before port 1 gets its first.
  EXPECT_LT(FirstAccess(model::Op::kWrite, HubBlock0(0), 0xB30),
            FirstAccess(model::Op::kWrite, HubBlock0(1), 0xB34));
}

}  // namespace
}  // namespace linkinit::testing
