// Link options agreed by both ends, register 0xD54 and the hub port block.
#include "hub_tuning_fixture.h"

namespace linkinit::testing {
namespace {

// Both ends advertise an option in the same bit position, though the register is at 0x68 on the
// processor port and at 0x828 on the hub port.
constexpr u32 kCapOption0 = 1u << 12;
constexpr u32 kCapOption2 = 1u << 14;

// The tests link processor port 0 with hub port 0, set what each end wants in the host block and
// what it advertises in its capability register, then call Negotiate. They check the writes at
// both ends and the returned change flag.
class LinkOptionsTest : public HubTuningTest {
 protected:
  // Processor port 0 linked with hub port 0.
  void BuildLink() {
    Build();
    Link(0);
  }
  u8 Negotiate() {
    // Starts at a value that is neither 0 nor 1, so a result that was not assigned cannot pass for
    // an answer.
    u8 changed = 0xFF;
    Run([&] { changed = NegotiateLinkOptions(ctx()); });
    return changed;
  }
};

// Bit 20 decides whether an end counts as on. A processor register holding 0x100000 is therefore
// left without bit 21, and 0x200000 alone counts as off and is not cleaned up. When the processor
// end does not want the option, bits 21 and 20 are cleared at both ends, so 0x300007 becomes 0x7.
// When the hub end is the unwilling one, an option that is already on stays on.
TEST_F(LinkOptionsTest, Option2GoesOnWhereBothWantAndAdvertiseIt) {
  struct Case {
    const char* name;
    u8 cpu_wants, hub_wants;
    u32 cpu_caps, hub_caps;
    u32 cpu_reg, hub_reg;
    RegValues cpu_writes, hub_writes;
    u8 changed;
  };
  const Case cases[] = {
      // The processor end gets bits 21 and 20, the hub end bit 20 alone.
      {"both off", 1, 1, kCapOption2, kCapOption2, 0x1, 0x1, {0x300001}, {0x100001}, 1},
      {"processor end already on", 1, 1, kCapOption2, kCapOption2, 0x100000, 0, {}, {0x100000}, 1},
      {"both on", 1, 1, kCapOption2, kCapOption2, 0x300000, 0x100000, {}, {}, 0},
      {"hub end lacks it", 1, 1, kCapOption2, kCapOption0, 0, 0, {}, {}, 0},
      {"processor end lacks it", 1, 1, kCapOption0, kCapOption2, 0, 0, {}, {}, 0},
      {"hub end does not want it", 1, 0, kCapOption2, kCapOption2, 0x300000, 0x100000, {}, {}, 0},
      {"processor end does not want it",
       0,
       1,
       kCapOption2,
       kCapOption2,
       0x300007,
       0x300000,
       {0x7},
       {0},
       1},
      {"processor end does not want it, bit 21 alone", 0, 1, 0, 0, 0x200000, 0x200000, {}, {}, 0},
  };
  for (const Case& c : cases) {
    // A new platform per case keeps register values and settings of the previous case from leaking
    // in.
    BuildLink();
    CpuSettings(0).option2_enable = c.cpu_wants;
    HubSettings(0).option2_enable = c.hub_wants;
    SetReg(CpuBlock0(0), 0x68, c.cpu_caps);
    SetReg(HubBlock0(0), 0x828, c.hub_caps);
    SetReg(CpuBlock1(0), PROCESSOR_OPTION_REG, c.cpu_reg);
    SetReg(HubBlock1(0), HUB_OPTION_REG, c.hub_reg);
    EXPECT_EQ(c.changed, Negotiate()) << c.name;
    // An empty list means no write at all, so a register that already holds the wanted state must
    // not be rewritten.
    EXPECT_EQ(c.cpu_writes, WritesTo(CpuBlock1(0), PROCESSOR_OPTION_REG)) << c.name;
    EXPECT_EQ(c.hub_writes, WritesTo(HubBlock1(0), HUB_OPTION_REG)) << c.name;
  }
}

// The peer's capabilities are read only when the processor end has the option.
TEST_F(LinkOptionsTest, CapabilityTestStopsAtTheProcessorEnd) {
  struct Case {
    const char* name;
    u8 option;  // 0 or 2
    u32 cpu_caps;
    bool hub_read;
  };
  const Case cases[] = {
      {"option 2, processor end lacks it", 2, kCapOption0, false},
      {"option 2, processor end has it", 2, kCapOption2, true},
      {"option 0, processor end lacks it", 0, kCapOption2, false},
      {"option 0, processor end has it", 0, kCapOption0, true},
  };
  for (const Case& c : cases) {
    BuildLink();
    PortSettings* ends[] = {&CpuSettings(0), &HubSettings(0)};
    for (PortSettings* s : ends) {
      // Exactly one option is wanted at both ends, so each capability read that is counted below
      // belongs to the option under test.
      s->option2_enable = c.option == 2;
      s->option0_enable = c.option == 0;
    }
    SetReg(CpuBlock0(0), 0x68, c.cpu_caps);
    // The hub end advertises both options, which leaves the processor's register as the one thing
    // that decides whether the hub's is read.
    SetReg(HubBlock0(0), 0x828, kCapOption0 | kCapOption2);
    Negotiate();
    EXPECT_EQ(1u, ReadsOf(CpuBlock0(0), 0x68).size()) << c.name;
    EXPECT_EQ(c.hub_read ? 1u : 0u, ReadsOf(HubBlock0(0), 0x828).size()) << c.name;
    if (c.hub_read) {
      EXPECT_LT(FirstAccess(model::Op::kRead, CpuBlock0(0), 0x68),
                FirstAccess(model::Op::kRead, HubBlock0(0), 0x828))
          << c.name;
    }
  }
}

// Field a is bits 11:10 and field b bits 5:0, so a = 2 and b = 0x15 match a held 0x815. For a = 3
// and b = 0x3F the fields become 0xC3F and the upper half of the register is kept.
TEST_F(LinkOptionsTest, Option0FieldsComparedWithTheWholeSettingsBytes) {
  struct Case {
    const char* name;
    u8 fields, a, b;
    u32 held;
    RegValues writes;
  };
  const Case cases[] = {
      {"fields as wanted", 1, 2, 0x15, 0xF0000815, {}},
      {"both fields differ, other bits kept", 1, 3, 0x3F, 0xFFFF0000, {0xFFFF0C3F}},
      {"only bits 5:0 differ", 1, 2, 0x15, 0x00000800, {0x00000815}},
      // 4 never equals a 2-bit field: written on every boot, masked to 0.
      {"field a too wide", 1, 4, 0x15, 0x00000015, {0x00000015}},
      {"field b too wide", 1, 1, 0x40, 0x00000400, {0x00000400}},
      {"fields not asked for", 0, 3, 0x3F, 0, {}},
  };
  for (const Case& c : cases) {
    BuildLink();
    for (PortSettings* s : {&CpuSettings(0), &HubSettings(0)}) {
      s->option0_enable = 1;
      s->option0_fields = c.fields;
      s->option0_field_a = c.a;
      s->option0_field_b = c.b;
    }
    SetReg(CpuBlock0(0), 0x68, kCapOption0);
    SetReg(HubBlock0(0), 0x828, kCapOption0);
    SetReg(CpuBlock0(0), PROCESSOR_OPTION0_FIELD_REG, c.held);
    SetReg(HubBlock0(0), HUB_OPTION0_FIELD_REG, c.held);
    // Bit 18 is on at both ends beforehand, so the option bit needs no write and the change flag
    // reflects the field registers alone. A rewrite with an identical value, as in the too wide
    // cases, still counts as a change.
    SetReg(CpuBlock1(0), PROCESSOR_OPTION_REG, 1u << 18);
    SetReg(HubBlock1(0), HUB_OPTION_REG, 1u << 18);
    EXPECT_EQ(c.writes.empty() ? 0 : 1, Negotiate()) << c.name;
    EXPECT_EQ(c.writes, WritesTo(CpuBlock0(0), PROCESSOR_OPTION0_FIELD_REG)) << c.name;
    EXPECT_EQ(c.writes, WritesTo(HubBlock0(0), HUB_OPTION0_FIELD_REG)) << c.name;
    // The fields switch is 0 or 1 and doubles as the expected number of reads: when the fields are
    // not asked for, the register is not looked at.
    EXPECT_EQ(c.fields, ReadsOf(HubBlock0(0), HUB_OPTION0_FIELD_REG).size()) << c.name;
    EXPECT_TRUE(WritesTo(CpuBlock1(0), PROCESSOR_OPTION_REG).empty()) << c.name;
  }
}

// Option 0 is bit 18 of the option register. Each end is compared separately, so one that is
// already right gets no write while the other is changed. The hub end wants the option in every
// case, yet an unwilling processor end still switches it off at both.
TEST_F(LinkOptionsTest, Option0BitFollowsTheProcessorEnd) {
  struct Case {
    const char* name;
    u8 cpu_wants;
    u32 cpu_reg, hub_reg;
    RegValues cpu_writes, hub_writes;
    u8 changed;
  };
  const Case cases[] = {
      {"switched on at both ends", 1, 0x1, 0x2, {0x40001}, {0x40002}, 1},
      {"on at one end already", 1, 0x40000, 0x0, {}, {0x40000}, 1},
      {"switched off at both ends", 0, 0x40001, 0x40000, {0x1}, {0x0}, 1},
      {"off already", 0, 0x8, 0x0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    BuildLink();
    CpuSettings(0).option0_enable = c.cpu_wants;
    HubSettings(0).option0_enable = 1;
    SetReg(CpuBlock0(0), 0x68, kCapOption0);
    SetReg(HubBlock0(0), 0x828, kCapOption0);
    SetReg(CpuBlock1(0), PROCESSOR_OPTION_REG, c.cpu_reg);
    SetReg(HubBlock1(0), HUB_OPTION_REG, c.hub_reg);
    EXPECT_EQ(c.changed, Negotiate()) << c.name;
    EXPECT_EQ(c.cpu_writes, WritesTo(CpuBlock1(0), PROCESSOR_OPTION_REG)) << c.name;
    EXPECT_EQ(c.hub_writes, WritesTo(HubBlock1(0), HUB_OPTION_REG)) << c.name;
  }
}

// Option 0 on at the processor end alone is not enough: a peer that does
// not want it, or lacks the capability, leaves both ends untouched.
TEST_F(LinkOptionsTest, Option0NeedsAWillingAndCapablePeer) {
  struct Case {
    const char* name;
    u8 hub_wants;
    u32 hub_caps;
  };
  const Case cases[] = {
      {"peer does not want it", 0, kCapOption0},
      {"peer lacks the capability", 1, kCapOption2},
  };
  for (const Case& c : cases) {
    BuildLink();
    for (PortSettings* s : {&CpuSettings(0), &HubSettings(0)}) {
      // Field values that differ from what the registers hold would lead to writes if the option
      // were pursued, so an untouched field register shows that the check on the peer comes first.
      s->option0_fields = 1;
      s->option0_field_a = 3;
      s->option0_field_b = 0x3F;
    }
    CpuSettings(0).option0_enable = 1;
    HubSettings(0).option0_enable = c.hub_wants;
    SetReg(CpuBlock0(0), 0x68, kCapOption0);
    SetReg(HubBlock0(0), 0x828, c.hub_caps);
    SetReg(CpuBlock1(0), PROCESSOR_OPTION_REG, 0);
    SetReg(HubBlock1(0), HUB_OPTION_REG, 0);
    EXPECT_EQ(0, Negotiate()) << c.name;
    EXPECT_TRUE(WritesTo(CpuBlock1(0), PROCESSOR_OPTION_REG).empty()) << c.name;
    EXPECT_TRUE(WritesTo(HubBlock1(0), HUB_OPTION_REG).empty()) << c.name;
    EXPECT_FALSE(Touched(CpuBlock0(0), PROCESSOR_OPTION0_FIELD_REG)) << c.name;
    EXPECT_FALSE(Touched(HubBlock0(0), HUB_OPTION0_FIELD_REG)) << c.name;
  }
}

// On bus 0 the processor port's capabilities come from the hub's offset
// (chosen by bus) while its option registers stay the processor's (chosen
// by node).
TEST_F(LinkOptionsTest, ProcessorOnTheHubBus) {
  BuildLink();
  processor().bus = 0;
  // The ports carry a bus number of their own, so moving the node alone would leave them on the
  // old bus.
  for (PortRecord& port : processor().ports) port.bus = 0;
  const Bdf cpu0{0, 2, 1};
  const Bdf cpu1{0, 2, 0};
  for (PortSettings* s : {&CpuSettings(0), &HubSettings(0)}) {
    s->option0_enable = 1;
    s->option2_enable = 1;
    s->option0_fields = 1;
    s->option0_field_a = 1;
    s->option0_field_b = 1;
  }
  SetReg(cpu0, 0x828, kCapOption0 | kCapOption2);
  // The usual processor offset advertises nothing. Negotiation could not succeed if the
  // capabilities were read from there.
  SetReg(cpu0, 0x68, 0);
  SetReg(cpu0, PROCESSOR_OPTION0_FIELD_REG, 0);
  SetReg(cpu1, PROCESSOR_OPTION_REG, 0);
  SetReg(HubBlock0(0), 0x828, kCapOption0 | kCapOption2);
  EXPECT_EQ(1, Negotiate());
  // The capabilities are read once for each of the two options and not kept in between.
  EXPECT_EQ(2u, ReadsOf(cpu0, 0x828).size());
  EXPECT_FALSE(Touched(cpu0, 0x68));
  // Option 2 is handled first and writes bits 21 and 20. Option 0 then adds bit 18 to the value it
  // reads back, so the second write has to contain the first.
  EXPECT_EQ((RegValues{0x300000, 0x340000}), WritesTo(cpu1, PROCESSOR_OPTION_REG));
  EXPECT_FALSE(Touched(cpu1, HUB_OPTION_REG));
  // A value of 1 for field a is 0x400 and 1 for field b is 0x1, which makes 0x401.
  EXPECT_EQ(RegValues{0x401}, WritesTo(cpu0, PROCESSOR_OPTION0_FIELD_REG));
  EXPECT_FALSE(Touched(cpu0, HUB_OPTION0_FIELD_REG));
}

// A port can be active and still have a null peer. Neither of its two blocks may be accessed then,
// although its settings ask for both options to be off and the register has their bits on.
TEST_F(LinkOptionsTest, ProcessorPortWithoutPeerIsSkipped) {
  BuildLink();
  PortRecord& lone = processor().ports[1];
  lone.active = 1;
  lone.peer = 0;
  SetReg(CpuBlock1(1), PROCESSOR_OPTION_REG, 0x340000);  // would be switched off
  SetReg(CpuBlock0(1), 0x68, kCapOption0 | kCapOption2);
  EXPECT_EQ(0, Negotiate());
  EXPECT_EQ(0u, AccessesTo(CpuBlock1(1)));
  EXPECT_EQ(0u, AccessesTo(CpuBlock0(1)));
}

TEST_F(LinkOptionsTest, StatusByte1MarksEachPass) {
  BuildLink();
  // The other bytes of the mailbox start non-zero, and the loop below takes byte 1 out of each
  // write, so the check concerns the pass numbers alone.
  SetReg(kMailbox, 0x9C, 0xAA020000);
  Negotiate();
  RegValues byte1;
  for (u32 v : MailboxWrites()) byte1.push_back((v >> 8) & 0xFF);
  EXPECT_EQ((RegValues{1, 2, 5}), byte1);
}

class HubD54Test : public HubTuningTest {};

// The wanted values are compared as whole bytes; a rewrite is one whole
// value, not counted as a change.
TEST_F(HubD54Test, RewrittenWhenAFieldDiffersOrBit1IsSet) {
  struct Case {
    const char* name;
    u8 override_, a, b;
    u32 held;
    RegValues writes;
  };
  const Case cases[] = {
      {"defaults in place", 0, 0, 0, 0x000001F8, {}},
      {"defaults in place, other bits set", 0, 0, 0, 0xFFFF0E05 | 0x1F8, {}},
      {"defaults with bit 1 set", 0, 0, 0, 0x000001FA, {0x1FA}},
      {"defaults missing, other bits not kept", 0, 0, 0, 0xFFFF0000, {0x1FA}},
      {"override in place", 1, 2, 5, 0x000000A8, {}},
      {"override differs", 1, 2, 5, 0x000001F8, {0xAA}},
      {"override values ignored without the switch", 0, 2, 5, 0x000001F8, {}},
      // 8 never equals a 3-bit field: written on every boot, masked to 0.
      {"value a too wide", 1, 8, 7, 0x00000038, {0x3A}},
      {"value b too wide", 1, 7, 9, 0x000001C8, {0x1CA}},
  };
  for (const Case& c : cases) {
    Build();
    // The port is active but not linked, so this register is handled for a hub port without
    // needing a peer.
    hub().ports[1].active = 1;
    HubSettings(1).d54_override = c.override_;
    HubSettings(1).d54_value_a = c.a;
    HubSettings(1).d54_value_b = c.b;
    SetReg(HubBlock0(1), HUB_D54_REG, c.held);
    u8 changed = 0xFF;
    Run([&] { changed = NegotiateLinkOptions(ctx()); });
    // The result stays 0 even in the cases that write, so a caller cannot tell from it that this
    // register was rewritten.
    EXPECT_EQ(0, changed) << c.name;
    EXPECT_EQ(c.writes, WritesTo(HubBlock0(1), HUB_D54_REG)) << c.name;
    EXPECT_EQ(1u, ReadsOf(HubBlock0(1), HUB_D54_REG).size()) << c.name;
    EXPECT_FALSE(Touched(HubBlock0(0), HUB_D54_REG)) << c.name;
  }
}

class HubBlockTest : public HubTuningTest {};

// Compares offset and value of each write in sequence, so the order is part of the check, with
// 0x84 coming last. Mode 7 gets the same writes as mode 0. block_default takes precedence over
// block_mode and leaves a single write that adds bit 3 to 0x84, turning 0xE5 into 0xED. Revision
// 15 gets no writes.
TEST_F(HubBlockTest, ProfilesReachBlock1InOrder) {
  struct Case {
    const char* name;
    u8 revision, block_default, block_mode;
    Writes writes;  // offset, value
  };
  const Case cases[] = {
      {"profile 1",
       16,
       0,
       1,
       {{0x80, 0x07}, {0x81, 0xFF}, {0x82, 0x0080}, {0x8E, 0x1000}, {0x85, 0x20}, {0x84, 0xE4}}},
      {"profile 2",
       18,
       0,
       2,
       {{0x80, 0x07}, {0x81, 0xFF}, {0x82, 0xA000}, {0x85, 0x20}, {0x84, 0xE3}}},
      {"profile 0",
       19,
       0,
       0,
       {{0x80, 0x07}, {0x81, 0xF2}, {0x82, 0x0200}, {0x85, 0x20}, {0x84, 0xE0}}},
      {"profile 7",
       20,
       0,
       7,
       {{0x80, 0x07}, {0x81, 0xF2}, {0x82, 0x0200}, {0x85, 0x20}, {0x84, 0xE0}}},
      {"block default", 16, 1, 1, {{0x84, 0xED}}},
      {"revision 15", 15, 0, 1, {}},
  };
  for (const Case& c : cases) {
    Build(c.revision);
    hub().ports[0].active = 1;
    HubSettings(0).block_default = c.block_default;
    HubSettings(0).block_mode = c.block_mode;
    // Patterns that are not zero show which bits survive: in 0x81 the upper nibble 0xF stays while
    // the lower one becomes 0xF or 2, and in 0x84 the upper nibble 0xE stays.
    SetReg(HubBlock1(0), 0x80, 0x5A5AF0AA);  // 0x80 = 0xAA, 0x81 = 0xF0, 0x82 = 0x5A5A
    SetReg(HubBlock1(0), 0x84, 0x000011E5);  // 0x84 = 0xE5, 0x85 = 0x11
    SetReg(HubBlock1(0), 0x8C, 0x77770000);  // 0x8E = 0x7777
    Run([&] { NegotiateLinkOptions(ctx()); });
    EXPECT_EQ(c.writes, WritesIn(HubBlock1(0))) << c.name;
    // Only the registers whose other bits are kept are read.
    RegValues reads = ReadOffsetsIn(HubBlock1(0));
    // Built from the expected writes: 0x81 and 0x84 are changed in part and need a read first,
    // while the others are replaced whole and must not be read.
    RegValues expected_reads;
    for (const auto& [reg, value] : c.writes) {
      if (reg == 0x81 || reg == 0x84) expected_reads.push_back(reg);
    }
    EXPECT_EQ(expected_reads, reads) << c.name;
  }
}

// Port 0 runs mode 2 and port 1 the block default, so settings taken from the wrong port would
// show. With 0x84 starting at zero, the default leaves just bit 3, which is 0x08.
TEST_F(HubBlockTest, EachActiveHubPortHasItsOwnProfile) {
  Build(16);
  hub().ports[0].active = 1;
  hub().ports[1].active = 1;
  HubSettings(0).block_mode = 2;
  HubSettings(1).block_default = 1;
  Run([&] { NegotiateLinkOptions(ctx()); });
  EXPECT_EQ(RegValues{0xA000}, WritesTo(HubBlock1(0), 0x82));
  EXPECT_EQ((Writes{{0x84, 0x08}}), WritesIn(HubBlock1(1)));
}

}  // namespace
}  // namespace linkinit::testing
