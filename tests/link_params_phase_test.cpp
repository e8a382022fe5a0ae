// The link parameter phase's paths, and its steps that do not depend on the
// rate: bit 22, the processor link slots and the parking of idle hub ports.
#include "link_params_fixture.h"

namespace linkinit::testing {
namespace {

using Log = std::vector<std::string>;

// Runs the link parameter phase, and single steps of it, on a modelled two-node topology and
// checks what reaches the registers, the status mailbox and the host block. Each test seeds host
// block fields, port records and registers, makes the call through Run, then reads the trace and
// the state left behind. The trace holds the accesses of the latest Run, so a second Run in one
// test is judged by itself. Port 0 of both nodes is the usual link. The slot tests build on the
// same helpers but pair both processor ports, as each slot is bound to a port of its own.
class PhaseTest : public LinkParamsTest {
 protected:
  // Processor port 0 linked with hub port 0; both ends good or not.
  void LinkCpu0(u8 good) {
    Link(0);
    cpu(0).link_flag = good;
    hub_port(0).link_flag = good;
    SetRange(cpu(0), 18, 24);
  }
  // The hub holds the rate as its code minus one in bits 1:0 of 0xD0, so code 3 is stored as 2.
  // Code 0 would wrap to all ones, which reads back as field 3, the value for no rate.
  void SetHubRateCode(u8 code) { SetReg(kHubControl, 0xD0, code - 1u); }

  // Configuration writes outside the status mailbox, as the log shows them.
  Log WritesOutsideMailbox() const {
    Log out;
    for (const model::Access& a : ConfigWrites()) {
      // Statuses go out through this one register; leaving them out lets a test compare its whole
      // list of configuration writes without spelling out the progress of the phase.
      if (a.address == Addr(kMailbox, 0x9C)) continue;
      char line[40];
      std::snprintf(line, sizeof line, "0x%08X=0x%08X", a.address, static_cast<u32>(a.value));
      out.emplace_back(line);
    }
    return out;
  }
  std::string W(Bdf f, u32 reg, u32 value) const {
    char line[40];
    std::snprintf(line, sizeof line, "0x%08X=0x%08X", Addr(f, reg), value);
    return line;
  }
};

TEST_F(PhaseTest, ModeZeroOnlyPreparesTheHubControls) {
  host().link_program_mode = 0;
  LinkCpu0(0);
  // Moves activity to hub port 1, so the write to 0x280 is shown not to depend on port 0.
  hub_port(0).active = 0;
  hub_port(1).active = 1;
  SetReg(kHubControl, 0x1C0, 0x10);
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5}), Progress());
  // Register 0x1C0 started at 0x10 and ends at 0x13: bits 1:0 are set and the rest is kept. The
  // processor link is not good here, yet mode 0 leaves the rate, the ports and the outcome flags
  // alone.
  EXPECT_EQ(
      (Log{W(kHubControl, 0x280, 0x1), W(kHubControl, 0x1C0, 0x13), W(kHubControl, 0x1EC, 0x3)}),
      WritesOutsideMailbox());
  EXPECT_EQ(0u, host().outcome_flags);
}

TEST_F(PhaseTest, HubControlsWithoutActivePortAndWithoutHub) {
  Run([&] { PrepareHubPortControls(ctx()); });
  // With no hub port active 0x280 is left out, while the other two controls are still written.
  EXPECT_EQ((Log{W(kHubControl, 0x1C0, 0x3), W(kHubControl, 0x1EC, 0x3)}), WritesOutsideMailbox());
  hub().present = 0;
  // An active port in the record must not matter once the hub is marked absent; nothing at all may
  // be accessed.
  hub_port(0).active = 1;
  Run([&] { PrepareHubPortControls(ctx()); });
  EXPECT_TRUE(p.trace().empty());
}

TEST_F(PhaseTest, GoodLinksOnlyReapplyBit22) {
  Build(18);
  LinkCpu0(1);
  host().processor_settings.ports[0].feature22_enable = 1;
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5}), Progress());
  // The hub's rate register is not even read, so rate selection was bypassed and link_rate keeps
  // its initial 0.
  EXPECT_FALSE(Touched(kHubControl, 0xD0));
  EXPECT_EQ(0, ctx().link_rate);
  EXPECT_EQ(std::vector<u32>{0x00400000}, WritesTo(kCpu0, 0x6C));
  // 0x206 comes from the bit 22 step having written a port, and good links add 0x10.
  EXPECT_EQ(0x216u, host().outcome_flags);  // port mode, links good
}

TEST_F(PhaseTest, RateChangeEndsThePhaseBeforePortProgramming) {
  LinkCpu0(0);
  // The port's range reaches 24, so rate 3 fits; the hub runs at rate 2, and the mismatch asks for
  // a reset of kind 2 instead of programming ports at a rate that is about to change.
  host().link_rate_request = 3;
  SetHubRateCode(2);
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5}), Progress());
  EXPECT_EQ(3, host().new_link_rate);
  EXPECT_EQ(2, host().reset_kind);
  EXPECT_FALSE(Touched(kCpu0, 0xA4));
}

TEST_F(PhaseTest, StopPointAfterRateSelection) {
  LinkCpu0(0);
  host().stop_flags = STOP_AFTER_LINK_PARAMS;
  // The request equals the hub's rate, so selection keeps it and the phase gets as far as the stop
  // point instead of ending in a rate change.
  host().link_rate_request = 2;
  SetHubRateCode(2);
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5}), Progress());
  EXPECT_EQ(2, ctx().link_rate);
  // 22 is the ratio of rate 2. It is written during selection, before the stop, whereas the tuning
  // register 0xA4 belongs to the port programming that follows.
  EXPECT_EQ(std::vector<u32>{22}, WritesTo(kCpu0, 0x54));
  EXPECT_FALSE(Touched(kCpu0, 0xA4));
  EXPECT_EQ(0u, host().outcome_flags);
}

TEST_F(PhaseTest, FullPathProgressStatusesAndParking) {
  LinkCpu0(0);
  host().park_idle_hub_ports = 1;
  SetHubRateCode(3);
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5, 0xA7, 0xA9, 0xA8}), Progress());
  // 1, 7, 8 come from rate selection with a common rate that the hub already runs at; the first 1,
  // 2 pair is the port parameters' and the second the link slots'.
  EXPECT_EQ((std::vector<u8>{1, 7, 8, 1, 2, 1, 2}), PhaseStatuses());
  EXPECT_EQ(3, ctx().link_rate);
  EXPECT_EQ(0x86u, host().outcome_flags);
  EXPECT_EQ(1, host().reset_kind);
  EXPECT_EQ(std::vector<u32>{0x0FFF0000}, WritesTo(kHub1, 0xB0C));
  EXPECT_TRUE(WritesTo(kHub0, 0xB0C).empty());
  EXPECT_TRUE(Touched(kCpuNode, 0xD0));  // the link slots ran last
}

TEST_F(PhaseTest, ProcessorAbsentProgramsTheHubAlone) {
  processor().present = 0;
  hub_port(0).active = 1;
  SetHubRateCode(1);
  Run([&] { ProgramLinkParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{0xA6, 0xA5, 0xA7, 0xA9, 0xA8}), Progress());
  EXPECT_EQ(1, ctx().link_rate);  // no common rate: the hub's is kept
  // 0x864 is a tuning register of the hub port, so port programming went ahead although the
  // processor gave no range to choose a rate from.
  EXPECT_TRUE(Touched(kHub0, 0x864));
  EXPECT_EQ(0u, AccessesTo(kCpu0));
  EXPECT_EQ(0u, AccessesTo(kCpuNode));
}

TEST_F(PhaseTest, Bit22FollowsEachActivePortsSetting) {
  struct Case {
    const char* name;
    u8 mode;
    bool hub_present;
    u8 want_cpu0, want_cpu1, want_hub0;
    u32 cpu0, hub0;  // link control register before
    Log writes;
    bool port_mode;
  };
  // A port is written just when its held bit 22 differs from its setting. In the third row
  // 0x00400001 becomes 0x00000001, so the other bits survive. Port 1 asks for the bit in two rows
  // but is inactive and must stay untouched.
  const Case cases[] = {
      {"all match", 1, true, 1, 0, 0, 0x00400000, 0, {}, false},
      {"one processor write", 1, true, 1, 1, 1, 0, 0x00400000, {"w4 0x06C=0x00400000"}, true},
      {"clear a set bit",
       2,
       true,
       0,
       0,
       0,
       0x00400001,
       0x00400000,
       {"w4 0x06C=0x00000001", "w4 0x82C=0x00000000"},
       true},
      {"hub absent", 1, false, 0, 0, 1, 0, 0, {}, false},
      {"programming off", 0, true, 1, 1, 1, 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(19);
    host().link_program_mode = c.mode;
    hub().present = c.hub_present;
    Link(0);  // processor port 1 stays inactive
    host().processor_settings.ports[0].feature22_enable = c.want_cpu0;
    host().processor_settings.ports[1].feature22_enable = c.want_cpu1;
    host().hub_settings.ports[0].feature22_enable = c.want_hub0;
    SetReg(kCpu0, 0x6C, c.cpu0);
    SetReg(kHub0, 0x82C, c.hub0);
    Run([&] { ApplyFeature22(ctx()); });
    Log writes;
    // The logs of the two ports are joined, processor first, so the order between the nodes is not
    // checked here. Reads are dropped because the comparison needs one even when nothing changes.
    for (const std::string& s : AccessLog(kCpu0, {0x6C})) {
      if (s[0] == 'w') writes.push_back(s);
    }
    for (const std::string& s : AccessLog(kHub0, {0x82C})) {
      if (s[0] == 'w') writes.push_back(s);
    }
    EXPECT_EQ(c.writes, writes);
    // The outcome is recorded just when a port was actually written; a run where all bits match
    // leaves the flags at 0.
    EXPECT_EQ(c.port_mode ? 0x206u : 0u, host().outcome_flags);
    EXPECT_EQ(0u, AccessesTo(kCpu1));
    if (!c.hub_present) {
      EXPECT_EQ(0u, AccessesTo(kHub0));
    }
  }
}

// Binds slot 0 to processor port 0 and slot 1 to port 1, and gives each a peer on the hub port of
// the same number. Both ends need this, since a slot whose port has no peer skips its register
// pair. The mode stays 1 from Build, so a full run also fills the pairs unless a test changes it.
class SlotsTest : public PhaseTest {
 protected:
  void SetUp() override {
    PhaseTest::SetUp();
    NodeSettings& s = host().processor_settings;
    s.slot0_enable = 1;
    s.slot0_port = 0;
    s.slot1_enable = 1;
    s.slot1_port = 1;
    Pair(0, 0);
    Pair(1, 1);
  }
  // The slot statuses sit in the low byte, 1 or 2 for slot 1 and 3 or 4 for slot 0, the even ones
  // for a disabled slot. The phase statuses leave that byte zero and so drop out.
  std::vector<u32> StatusBytes0() const {
    std::vector<u32> out;
    for (u32 v : MailboxWrites()) {
      if ((v & 0xFF) != 0) out.push_back(v & 0xFF);
    }
    return out;
  }
};

TEST_F(SlotsTest, ModeTwoChangesOnlyTheSlotControlBits) {
  host().link_program_mode = 2;
  SetReg(kCpuNode, 0xD0, 0x04);  // slot 0 selects port 1 so far
  Run([&] { ProgramLinkSlots(ctx()); });
  // Slot 1 goes first and sets its select bit 3, giving 0x0C; slot 0 then clears its select bit 2,
  // giving 0x08. The second step reads again, so it builds on the first one's write.
  EXPECT_EQ((Log{"r4 0x0D0", "w4 0x0D0=0x0000000C", "r4 0x0D0", "w4 0x0D0=0x00000008"}),
            AccessLog(kCpuNode));
  EXPECT_EQ((std::vector<u32>{1, 3}), StatusBytes0());
  EXPECT_EQ((std::vector<u8>{1, 2}), PhaseStatuses());
  EXPECT_EQ(0u, AccessesTo(kCpu0));
}

TEST_F(SlotsTest, DisabledSlotsClearTheirEnableBitButModeOneStillFillsThePair) {
  host().processor_settings.slot1_enable = 0;
  host().processor_settings.slot0_enable = 0;
  SetReg(kCpuNode, 0xD0, 0x0F);
  Run([&] { ProgramLinkSlots(ctx()); });
  // Slot 1 clears bit 1 (0x0F to 0x0D), then slot 0 clears bit 0 (0x0D to 0x0C); the select bits
  // 3:2 are left as they were.
  EXPECT_EQ((std::vector<u32>{0x0D, 0x0C}), WritesTo(kCpuNode, 0xD0));
  EXPECT_EQ((std::vector<u32>{2, 4}), StatusBytes0());
  EXPECT_EQ(1u, WritesTo(kCpuNode, 0xF4).size());
  EXPECT_EQ(1u, WritesTo(kCpuNode, 0xF0).size());
  EXPECT_EQ(1u, WritesTo(kCpuNode, 0xE4).size());
  EXPECT_EQ(1u, WritesTo(kCpuNode, 0xE0).size());
}

TEST_F(SlotsTest, SlotLinkRegisterTakesTheLargerFieldAndThePeersBits) {
  SetReg(kCpu1, 0xA4, 5u << 16);
  // The hub's field starts at bit 14 and the processor's at bit 16. 0x48 beats 5 in full width and
  // is cut afterwards to 0x08; the 3 goes to bits 13:10 of the slot register.
  SetReg(kHub1, 0x864, (0x48u << 14) | (3u << 10));
  SetReg(kCpuNode, 0xF4, 0xFFFFFFFF);
  SetReg(kCpuNode, 0xF0, 0x00400000);
  host().processor_settings.ports[0].feature22_enable = 1;
  Run([&] { ProgramLinkSlots(ctx()); });
  // 0x48 is cut to six bits; bits 7:0 are cleared.
  EXPECT_EQ(std::vector<u32>{0xFFC8CF00}, WritesTo(kCpuNode, 0xF4));
  EXPECT_EQ(std::vector<u32>{0x00400080}, WritesTo(kCpuNode, 0xF0));  // bit 22 kept
  EXPECT_EQ(std::vector<u32>{0x00400080}, WritesTo(kCpuNode, 0xE0));  // by port 0's setting
  // Slot 1 before slot 0.
  const Log log = AccessLog(kCpuNode, {0xE4, 0xF4});
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ("r4 0x0F4", log[0]);
  EXPECT_EQ("r4 0x0E4", log[2]);
}

// The processor's field is the larger: it, not the hub peer's, fills bits 21:16.
TEST_F(SlotsTest, SlotLinkRegisterTakesTheProcessorsLargerField) {
  SetReg(kCpu1, 0xA4, 0x30u << 16);
  SetReg(kHub1, 0x864, (0x10u << 14) | (2u << 10));
  Run([&] { MergeSlotFields(cpu(1), 1); });
  // The hub loses the comparison, 0x10 against 0x30, but bits 13:10 still come from it.
  EXPECT_EQ(std::vector<u32>{(0x30u << 16) | (2u << 10)}, WritesTo(kCpuNode, 0xF4));
}

TEST_F(SlotsTest, PeerOnTheProcessorNodeGivesSixBits) {
  cpu(0).peer = PhysOf(cpu(1));
  SetReg(kCpu0, 0xA4, 5u << 16);
  // The 3 in bits 15:14 is a decoy: a peer on the processor node is read from bit 16 up, and
  // starting at bit 14 as for a hub peer would mix these bits into the field.
  SetReg(kCpu1, 0xA4, (0x30u << 16) | (3u << 14) | (1u << 10));
  Run([&] { MergeSlotFields(cpu(0), 0); });
  EXPECT_EQ(std::vector<u32>{(0x30u << 16) | (1u << 10)}, WritesTo(kCpuNode, 0xE4));
}

// A slot bound to no port of the node, or to a port without a peer, skips
// its register pair; its slot control step still runs.
TEST_F(SlotsTest, UnusableSlotPortSkipsThePair) {
  host().processor_settings.slot1_port = 2;
  cpu(0).peer = 0;
  Run([&] { ProgramLinkSlots(ctx()); });
  // Port 2 is not zero, so slot 1 still sets bit 3; slot 0 then writes the same value back with
  // its own select bit clear.
  EXPECT_EQ((std::vector<u32>{0x08, 0x08}), WritesTo(kCpuNode, 0xD0));
  for (u32 reg : {0xE0u, 0xE4u, 0xF0u, 0xF4u}) EXPECT_FALSE(Touched(kCpuNode, reg)) << reg;
  EXPECT_EQ(0u, AccessesTo(kCpu0));
  EXPECT_EQ(0u, AccessesTo(kCpu1));
}

TEST_F(SlotsTest, ProcessorAbsentWritesOnlyThePhaseStatuses) {
  processor().present = 0;
  Run([&] { ProgramLinkSlots(ctx()); });
  EXPECT_EQ((std::vector<u8>{1, 2}), PhaseStatuses());
  EXPECT_EQ(0u, AccessesTo(kCpuNode));
  // Two mailbox writes are the two phase statuses, so no slot status was sent either.
  EXPECT_EQ(2u, MailboxWrites().size());
}

TEST_F(PhaseTest, IdleHubPortGetsElevenPlainWrites) {
  host().park_idle_hub_ports = 1;
  hub_port(0).active = 1;
  Run([&] { ParkIdleHubPorts(ctx()); });
  // The order is part of the expectation: 0xB3C is written twice, and the second value is the one
  // that stays.
  EXPECT_EQ((Log{"w4 0xB0C=0x0FFF0000", "w4 0xB08=0x00000444", "w4 0x900=0x00000003",
                 "w4 0xB00=0x07FFFFFF", "w4 0xB8C=0x07C00000", "w4 0x998=0x01000001",
                 "w4 0xB30=0x0555438C", "w4 0xB34=0xA4000660", "w4 0xB3C=0x02400000",
                 "w4 0xB3C=0x02D10000", "w4 0xB40=0x00000008"}),
            AccessLog(kHub1));
  // Eleven accesses in the whole trace also rule out reads and mailbox writes.
  EXPECT_EQ(11u, p.trace().size());  // hub port 1 only; processor ports never
}

TEST_F(PhaseTest, NoParkingWhenOffOrAllHubPortsUp) {
  hub_port(0).active = 1;
  // Port 1 is idle here, so it is the option being off that prevents the parking; the second run
  // turns the option on and leaves no idle port.
  Run([&] { ParkIdleHubPorts(ctx()); });
  EXPECT_TRUE(p.trace().empty());
  host().park_idle_hub_ports = 1;
  hub_port(1).active = 1;
  Run([&] { ParkIdleHubPorts(ctx()); });
  EXPECT_TRUE(p.trace().empty());
}

}  // namespace
}  // namespace linkinit::testing
