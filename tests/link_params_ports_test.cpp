// Per-port parameters: the select/data sequences, the three tuning
// registers with their field overrides, the link control bits, and which
// settings record a port is programmed from.
#include <cstring>

#include "link_params_fixture.h"

namespace linkinit::testing {
namespace {

// Checks how one port is programmed, from the choice of its settings record to the exact register
// accesses, and then how the steps combine per node and in the whole port phase. The rate in the
// context picks the record; its overrides feed the tuning registers and its sequence value an
// optional first step. Tests seed the record and the registers, call a step through Run and
// compare the access log or the final register values. Some tables share one fixture between rows,
// so a row must set all it depends on; others call Build to start afresh.
class PortParamsTest : public LinkParamsTest {
 protected:
  // Rate codes count from 1 and the array from 0, so code must be 1 to 3. The reference points
  // into the host block: a test can seed the record and later see what the code wrote back.
  RateSettings& CpuRate(u8 port, u8 code) {
    return host().processor_settings.ports[port].rate_settings[code - 1];
  }
  RateSettings& HubRate(u8 port, u8 code) {
    return host().hub_settings.ports[port].rate_settings[code - 1];
  }
};

using Log = std::vector<std::string>;

TEST_F(PortParamsTest, ProcessorSequenceWithoutOptionalStep) {
  ctx().link_rate = 2;
  SetReg(kCpu0, 0xE0, 0x12345678);
  const RateSettings rs{};
  Run([&] { ProgramPortSequence(cpu(0), rs); });
  // The first read belongs to the optional step; select 0 reads again.
  EXPECT_EQ((Log{"r4 0x0E0", "r4 0x0E0", "w4 0x0E0=0x12005678", "w4 0x0F4=0x0009484A", "r4 0x0E0",
                 "w4 0x0E0=0x12025678", "w4 0x0F4=0x00000142"}),
            AccessLog(kCpu0));
}

TEST_F(PortParamsTest, ProcessorSequenceWithOptionalStep) {
  ctx().link_rate = 1;
  SetReg(kCpu0, 0xE0, 0x12345678);
  SetReg(kCpu0, 0xF4, 0xAAAAAA01);
  RateSettings rs{};
  rs.seq_enable = 1;
  rs.seq_value = 0xFFFFFF25;  // only bits 4:0 count
  Run([&] { ProgramPortSequence(cpu(0), rs); });
  // The optional step uses select 6 and comes first. Unlike the later data writes it reads 0xF4
  // and keeps the upper three bytes, 0xAAAAAA, so the seeded value matters here.
  EXPECT_EQ((Log{"r4 0x0E0", "w4 0x0E0=0x12065678", "r4 0x0F4", "w4 0x0F4=0xAAAAAA2D", "r4 0x0E0",
                 "w4 0x0E0=0x12005678", "w4 0x0F4=0x0009444A", "r4 0x0E0", "w4 0x0E0=0x12025678",
                 "w4 0x0F4=0x00000142"}),
            AccessLog(kCpu0));
}

TEST_F(PortParamsTest, SequenceConstantFollowsProcessorIdentity) {
  struct Case {
    u16 device_id;
    u8 revision, host_variant, link_rate;
    u32 expected;
  };
  // Bits 11:8 follow the rate, 4 for rate 1 and 8 for rates 2 and 3. The low digit is 0xA unless
  // the device is 0x2C4x or 0x2C7x. For 0x2C4x, revision 4 gives 0xD with host variant 2 and 0xA
  // with variant 1, revision 3 gives 0xA, and revisions 5 and 9 give 8. Both 0x2C7x rows give 8,
  // even at revision 0.
  const Case cases[] = {
      {0x2C43, 4, 2, 2, 0x9484D},  // bit 1 cleared, bits 3, 2, 0 set
      {0x2C43, 4, 1, 2, 0x9484A}, {0x2C40, 4, 2, 1, 0x9444D},
      {0x2C40, 3, 2, 2, 0x9484A}, {0x2C40, 5, 2, 2, 0x94848},  // bits 2:0 cleared, bit 3 set
      {0x2C4F, 9, 0, 3, 0x94848}, {0x2C71, 0, 0, 1, 0x94448},
      {0x2C7A, 7, 2, 2, 0x94848}, {0x2C50, 5, 2, 2, 0x9484A},  // another family
  };
  // There is no Build between rows, so each one sets all four inputs.
  for (const Case& c : cases) {
    processor().device_id = c.device_id;
    processor().revision = c.revision;
    ctx().host_variant = c.host_variant;
    ctx().link_rate = c.link_rate;
    EXPECT_EQ(c.expected, PortSeqConstant(ctx()))
        << std::hex << c.device_id << " rev " << int(c.revision) << " variant "
        << int(c.host_variant) << " rate " << int(c.link_rate);
  }
}

TEST_F(PortParamsTest, HubSequenceWithOptionalStep) {
  Build(15);
  SetReg(kHub0, 0x8A0, 0x00FF0011);
  SetReg(kHub0, 0x8B4, 0x0011FF80);
  SetReg(kHub0, 0x840, 0x00000001);
  RateSettings rs{};
  rs.seq_enable = 1;
  rs.seq_value = 0x2A;
  Run([&] { ProgramHubPortSequence(hub_port(0), rs); });
  // The select replaces the upper half of 0x8A0, here 0x00FF, and keeps the lower. The model holds
  // one value behind 0x8B4 whatever is selected, so the changes add up: select 5 clears bit 20 and
  // puts in 0x0A, the low five bits of 0x2A; select 2 then clears bit 16 and, in a second read and
  // write, sets bit 6. The last step is a byte access that sets bit 1 of 0x840.
  EXPECT_EQ((Log{"r4 0x8A0", "w4 0x8A0=0x00050011", "r4 0x8B4", "w4 0x8B4=0x0001FF8A", "r4 0x8A0",
                 "w4 0x8A0=0x00020011", "r4 0x8B4", "w4 0x8B4=0x0000FF8A", "r4 0x8B4",
                 "w4 0x8B4=0x0000FFCA", "r1 0x840", "w1 0x840=0x00000003"}),
            AccessLog(kHub0));  // revision 15: nothing follows
}

// The select-5 data write replaces all five bits 4:0 with the sequence
// value, bit 4 included, whichever way bit 4 stood.
TEST_F(PortParamsTest, HubSelect5WritesFiveBits) {
  struct Case {
    u32 held;
    u8 seq_value;
    u32 written;
  };
  // Both rows also lose bit 20. In the first, bit 4 goes from 0 to 1 (0x80 to 0x95); in the
  // second, from 1 to 0 (0x9F to 0x8A), which a plain OR would miss.
  const Case cases[] = {
      {0x0011FF80, 0x15, 0x0001FF95},
      {0x0011FF9F, 0x0A, 0x0001FF8A},
  };
  for (const Case& c : cases) {
    Build(15);
    SetReg(kHub0, 0x8B4, c.held);
    RateSettings rs{};
    rs.seq_enable = 1;
    rs.seq_value = c.seq_value;
    Run([&] { ProgramHubPortSequence(hub_port(0), rs); });
    const std::vector<u32> writes = WritesTo(kHub0, 0x8B4);
    ASSERT_FALSE(writes.empty());
    // The first write is the one made under select 5; the later ones belong to select 2.
    EXPECT_EQ(c.written, writes[0]) << std::hex << c.held << " " << int(c.seq_value);
  }
}

TEST_F(PortParamsTest, HubSequenceFromRevision16AddsThePortSet) {
  for (u8 revision : {16, 19}) {
    Build(revision);
    const RateSettings rs{};
    Run([&] { ProgramHubPortSequence(hub_port(1), rs); });
    const Log log = AccessLog(kHub1);
    // Without the optional step the common sequence takes 9 accesses: the one read that step
    // always makes, then 8 for the rest. The port set adds 16, so its first access is at index 9.
    ASSERT_EQ(9u + 16u, log.size()) << int(revision);
    EXPECT_EQ("r4 0xA00", log[9]);
    EXPECT_EQ(0u, AccessesTo(kHub0));
  }
}

TEST_F(PortParamsTest, Revision16PortSetStagesAndKeptBits) {
  // Starting from zero shows which bits each step sets. Where a register has several writes but
  // one read, the stages are built from the value read once: 0xA08 steps down through 0x80, 0x40
  // and 0, and 0x900 counts up in bits 25:24.
  const Log from_zero = {"r4 0xA00",
                         "w4 0xA00=0x08A07400",
                         "r4 0xA08",
                         "w4 0xA08=0x00000080",
                         "w4 0xA08=0x00000040",
                         "w4 0xA08=0x00000000",
                         "r4 0x984",
                         "w4 0x984=0x000C0000",
                         "r4 0x900",
                         "w4 0x900=0x01000000",
                         "w4 0x900=0x02000000",
                         "w4 0x900=0x03000000",
                         "r4 0xA40",
                         "w4 0xA40=0x0000001C",
                         "r4 0xA44",
                         "w4 0xA44=0x08600000"};
  Run([&] { ApplyHubRev16PortSet(hub_port(0)); });
  EXPECT_EQ(from_zero, AccessLog(kHub0));

  for (u32 reg : {0xA00u, 0xA08u, 0x984u, 0x900u, 0xA40u, 0xA44u}) SetReg(kHub0, reg, 0xFFFFFFFF);
  Run([&] { ApplyHubRev16PortSet(hub_port(0)); });
  // Starting from all ones shows which bits are cleared and which are kept. For 0x984 the two logs
  // together say that bits 19:18 are set, bits 17:16 are cleared and the rest is untouched.
  const Log from_ones = {"r4 0xA00",
                         "w4 0xA00=0xFFBF74FF",
                         "r4 0xA08",
                         "w4 0xA08=0xFFFFFF8F",
                         "w4 0xA08=0xFFFFFF4F",
                         "w4 0xA08=0xFFFFFF0F",
                         "r4 0x984",
                         "w4 0x984=0xFFFCFFFF",
                         "r4 0x900",
                         "w4 0x900=0xFDFFFFFF",
                         "w4 0x900=0xFEFFFFFF",
                         "w4 0x900=0xFFFFFFFF",
                         "r4 0xA40",
                         "w4 0xA40=0xFFFFFFFF",
                         "r4 0xA44",
                         "w4 0xA44=0xC867FFFF"};
  EXPECT_EQ(from_ones, AccessLog(kHub0));
}

// Field widths of the three tuning registers; C's low fields are wider on a
// hub port. Each operation is one read and one write, with or without overrides.
TEST_F(PortParamsTest, TuningOverridesCutToTheFieldWidth) {
  enum Op { A, B, C };
  struct Case {
    const char* name;
    bool hub;
    Op op;
    u32 initial;
    FieldOverride o[3];
    u32 expected;
  };
  const FieldOverride all_ff[3] = {{1, 0xFF}, {1, 0xFF}, {1, 0xFF}};
  // The values are not zero although the overrides are off, so a step that ignored the enable
  // would show 0x55 in the register.
  const FieldOverride none[3] = {{0, 0x55}, {0, 0x55}, {0, 0x55}};
  const FieldOverride zeros[3] = {{1, 0}, {1, 0}, {1, 0}};
  const FieldOverride c_low[3] = {{1, 0xAB}, {1, 0x3F}, {1, 0x3F}};
  // The expected values give the layout. A has fields in bits 7:0, 15:10 and 21:16, leaving 9:8
  // alone. B has four-bit fields, field 0 in bits 19:16. Field 0 of B is special: switched off it
  // is still written, as 1, while an enabled 0 is written as 0. C takes 0x3F as 0x0F on a
  // processor port and in full on a hub port.
  const Case cases[] = {
      {"processor A", false, A, 0, {all_ff[0], all_ff[1], all_ff[2]}, 0x003FFCFF},
      {"hub A", true, A, 0, {all_ff[0], all_ff[1], all_ff[2]}, 0x003FFCFF},
      {"A zeros keep other bits", false, A, 0xFFFFFFFF, {zeros[0], zeros[1], zeros[2]}, 0xFFC00300},
      {"A disabled", true, A, 0x12345678, {none[0], none[1], none[2]}, 0x12345678},
      {"processor B", false, B, 0, {all_ff[0], all_ff[1], all_ff[2]}, 0x000F0F0F},
      {"B default field 0", true, B, 0xFFFFFFFF, {none[0], none[1], none[2]}, 0xFFF1FFFF},
      {"B zero override", false, B, 0, {zeros[0], none[1], none[2]}, 0x00000000},
      {"processor C", false, C, 0, {c_low[0], c_low[1], c_low[2]}, 0x00AB0F0F},
      {"hub C", true, C, 0, {c_low[0], c_low[1], c_low[2]}, 0x00AB3F3F},
      {"hub C zeros", true, C, 0xFFFFFFFF, {zeros[0], zeros[1], zeros[2]}, 0xFF00C0C0},
      {"processor C zeros", false, C, 0xFFFFFFFF, {zeros[0], zeros[1], zeros[2]}, 0xFF00F0F0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bdf f = c.hub ? kHub0 : kCpu0;
    // Indexed by hub and then by Op, so the columns must stay in the order of the enumerators.
    const u32 regs[2][3] = {{0xA4, 0x94, 0x9C}, {0x864, 0x854, 0x85C}};
    const u32 reg = regs[c.hub][c.op];
    SetReg(f, reg, c.initial);
    const PortRecord& port = c.hub ? hub_port(0) : cpu(0);
    Run([&] {
      if (c.op == A) ApplyTuningA(port, c.o);
      if (c.op == B) ApplyTuningB(port, c.o);
      if (c.op == C) ApplyTuningC(port, c.o);
    });
    char want[24];
    std::snprintf(want, sizeof want, "w4 0x%03X=0x%08X", reg, c.expected);
    char read[12];
    std::snprintf(read, sizeof read, "r4 0x%03X", reg);
    EXPECT_EQ((Log{read, want}), AccessLog(f));
  }
}

TEST_F(PortParamsTest, TuningBDefaultsAreWrittenBackIntoTheCallersSettings) {
  struct Case {
    FieldOverride field0;
    FieldOverride field0_after;
    u32 reg94;
  };
  // With field 0 off the defaults are 1 for field 0 and 2 for field 1, which with the caller's 3
  // in field 2 give 0x00010203. An enabled 9 is kept and gives 0x00090203.
  for (const Case& c : {Case{{0, 9}, {1, 1}, 0x00010203}, Case{{1, 9}, {1, 9}, 0x00090203}}) {
    Build(19);
    ctx().link_rate = 2;
    cpu(0).active = 1;
    hub_port(0).active = 1;
    // A reference to the record itself, not a copy, so the checks after the run see the values the
    // call stored there.
    FieldOverride(&cpu_b)[3] = CpuRate(0, 2).tuning_b;
    cpu_b[0] = c.field0;
    cpu_b[1] = {0, 7};
    cpu_b[2] = {1, 3};
    FieldOverride(&hub_b)[3] = HubRate(0, 2).tuning_b;
    hub_b[0] = {0, 9};
    SetReg(kHub0, 0x854, 0x00000F00);
    Run([&] {
      ProgramNodePorts(processor(), host());
      ProgramNodePorts(hub(), host());
    });
    EXPECT_EQ(c.field0_after.enable, cpu_b[0].enable);
    EXPECT_EQ(c.field0_after.value, cpu_b[0].value);
    EXPECT_EQ(1, cpu_b[1].enable);
    EXPECT_EQ(2, cpu_b[1].value);
    EXPECT_EQ(1, cpu_b[2].enable);  // not touched
    EXPECT_EQ(3, cpu_b[2].value);
    EXPECT_EQ(c.reg94, Reg(kCpu0, 0x94));
    // Hub ports get no defaults: their settings and field 1 stay.
    EXPECT_EQ(0, hub_b[0].enable);
    EXPECT_EQ(0, hub_b[1].enable);
    // Field 0 is 1 because the register step writes that when the override is off; the hub's
    // record is not changed for it. Field 1 keeps the seeded 0xF.
    EXPECT_EQ(0x00010F00u, Reg(kHub0, 0x854));
  }
}

TEST_F(PortParamsTest, SettingsRecordByNodePortAndRate) {
  struct Case {
    bool hub;
    u8 index, link_rate;
    int offset;  // in the HostBlock; -1: no record
  };
  // The offsets add up from 36, the first record: 23 bytes for each further rate, 84 for the
  // second port and 177 for the hub. Hub port 1 at rate 2 is 36 + 177 + 84 + 23 = 320. Codes 0, 4
  // and 0xFF must give no record rather than an address next to the array.
  const Case cases[] = {
      {false, 0, 1, 36}, {false, 1, 2, 143}, {false, 0, 3, 82},
      {true, 0, 3, 259}, {true, 1, 1, 297},  {true, 1, 2, 320},
      {false, 0, 0, -1}, {true, 1, 4, -1},   {false, 1, 0xFF, -1},
  };
  for (const Case& c : cases) {
    ctx().link_rate = c.link_rate;
    const PortRecord& port = c.hub ? hub_port(c.index) : cpu(c.index);
    RateSettings* rs = nullptr;
    Run([&] { rs = FindRateSettings(port, c.index, host()); });
    const int offset =
        rs == nullptr
            ? -1
            : static_cast<int>(reinterpret_cast<u8*>(rs) - reinterpret_cast<u8*>(&host()));
    EXPECT_EQ(c.offset, offset) << c.hub << " " << int(c.index) << " " << int(c.link_rate);
  }
}

// The HostBlock has no settings area for a hub off bus 0.
TEST_F(PortParamsTest, HubPortOffBusZeroHasNoSettingsRecord) {
  ctx().link_rate = 1;
  hub_port(0).bus = 1;
  // Starts as a valid pointer, so that the null seen below must come from the call.
  RateSettings* rs = &CpuRate(0, 1);
  Run([&] { rs = FindRateSettings(hub_port(0), 0, host()); });
  EXPECT_EQ(nullptr, rs);
}

// Without a record for link_rate every port is programmed from a zero
// record of its own: no optional step, no override, the caller's settings
// untouched, and the processor's tuning B defaults reach no other port.
TEST_F(PortParamsTest, NoRateRecordMeansAZeroRecordPerPort) {
  for (u8 link_rate : {0, 4}) {
    Build(19);
    ctx().link_rate = link_rate;
    for (u8 i = 0; i < 2; ++i) {
      cpu(i).active = 1;
      hub_port(i).active = 1;
    }
    // The settings of the two nodes lie back to back from byte 21, 177 bytes each. Filling them
    // entirely means that a record taken by mistake, from before or after the right range, would
    // switch on overrides and the optional step.
    u8* settings = reinterpret_cast<u8*>(&host()) + 21;
    std::memset(settings, 0x11, 2 * 177);  // every enable set, every value 0x11
    // Tells the nodes apart: the processor's default would turn field 1 from 0xF into 2, and a hub
    // port must keep the 0xF.
    for (Bdf f : {kHub0, kHub1}) SetReg(f, 0x854, 0x00000F00);
    for (Bdf f : {kCpu0, kCpu1, kHub0, kHub1}) {
      SetReg(f, f.bus == 0 ? 0x864 : 0xA4, 0x12345678);
    }
    std::vector<u8> before(settings, settings + 2 * 177);
    Run([&] { ProgramPortParameters(ctx()); });
    EXPECT_EQ(before, std::vector<u8>(settings, settings + 2 * 177)) << int(link_rate);
    for (Bdf f : {kCpu0, kCpu1}) {
      EXPECT_EQ(0x00010200u, Reg(f, 0x94));
      EXPECT_EQ(0x12345678u, Reg(f, 0xA4));
      // Select 6 would be the processor's optional step; select 5 below is the hub's.
      for (u32 v : WritesTo(f, 0xE0)) EXPECT_NE(6u, (v >> 16) & 0xFF);
    }
    for (Bdf f : {kHub0, kHub1}) {
      EXPECT_EQ(0x00010F00u, Reg(f, 0x854));
      EXPECT_EQ(0x12345678u, Reg(f, 0x864));
      for (u32 v : WritesTo(f, 0x8A0)) EXPECT_NE(5u, (v >> 16) & 0xFF);
    }
  }
}

TEST_F(PortParamsTest, RateControlBitIsOneWriteByNode) {
  struct Case {
    bool hub;
    u8 link_rate, mode;
    u32 initial, expected;  // expected 0: no access
  };
  // Bit 23 is set for rates 2 and 3 and cleared for 1 and for 0, where no rate is known; the other
  // bits are kept.
  const Case cases[] = {
      {false, 1, 1, 0xFFFFFFFF, 0xFF7FFFFF}, {false, 2, 1, 0, 0x00800000},
      {true, 3, 2, 0, 0x00800000},           {true, 1, 1, 0x00800000, 0x00000000},
      {false, 0, 1, 0x00800001, 0x00000001}, {false, 2, 0, 0x12345678, 0},
  };
  for (const Case& c : cases) {
    const Bdf f = c.hub ? kHub0 : kCpu0;
    const u32 reg = c.hub ? 0x82C : 0x6C;
    ctx().link_rate = c.link_rate;
    host().link_program_mode = c.mode;
    SetReg(f, reg, c.initial);
    Run([&] { SetRateControlBit(c.hub ? hub_port(0) : cpu(0)); });
    // The mode marks the row without access, not an expected value of 0: the hub row at rate 1
    // also expects 0, but as a real write that clears bit 23.
    if (c.mode == 0) {
      EXPECT_EQ(0u, AccessesTo(f));
      continue;
    }
    EXPECT_EQ(1u, ReadsOf(f, reg).size());
    EXPECT_EQ(std::vector<u32>{c.expected}, WritesTo(f, reg))
        << c.hub << " rate " << int(c.link_rate);
  }
}

TEST_F(PortParamsTest, LinkControlBitsOfAProgrammedPort) {
  struct Case {
    u8 mode, link_rate;
    u32 expected;
  };
  // Bits 13 and 7 are set in both modes, giving 0x2080; bit 23 joins them at rate 2 and makes it
  // 0x00802080.
  for (const Case& c : {Case{1, 2, 0x00802080}, Case{2, 1, 0x00002080}}) {
    Build(19);
    host().link_program_mode = c.mode;
    ctx().link_rate = c.link_rate;
    cpu(1).active = 1;
    hub_port(0).active = 1;
    Run([&] {
      ProgramNodePorts(processor(), host());
      ProgramNodePorts(hub(), host());
    });
    EXPECT_EQ(c.expected, Reg(kCpu1, 0x6C));
    EXPECT_EQ(c.expected, Reg(kHub0, 0x82C));
    EXPECT_EQ(0u, AccessesTo(kCpu0));
    EXPECT_EQ(0u, AccessesTo(kHub1));
  }
  // Bit 7 alone picks the register by the bus it is given.
  Build(19);
  Run([&] {
    SetLinkControlBit7(ctx(), 0, 13, 1);
    SetLinkControlBit7(ctx(), kProcessorBus, 2, 5);
  });
  EXPECT_EQ(0x80u, Reg(kHub1, 0x82C));
  EXPECT_EQ(0x80u, Reg(kCpu1, 0x6C));
}

TEST_F(PortParamsTest, PortStatusBytesAndInactivePorts) {
  ctx().link_rate = 3;
  hub_port(1).active = 1;
  Run([&] { ProgramNodePorts(hub(), host()); });
  std::vector<u32> low;
  for (u32 v : MailboxWrites()) low.push_back(v & 0xFFFF);
  // Bits 15:8 carry the port index and bits 7:0 the step, 0 to 4. Port 0 is inactive and sends no
  // status of its own.
  EXPECT_EQ((std::vector<u32>{0x0100, 0x0101, 0x0102, 0x0103, 0x0104}), low);
  EXPECT_EQ(0u, AccessesTo(kHub0));
}

TEST_F(PortParamsTest, HubPortB48ByRevision) {
  struct Case {
    u8 revision;
    u32 expected;
  };
  for (const Case& c : {Case{18, 0x10}, Case{19, 0x12}, Case{20, 0x12}}) {
    Build(c.revision);
    hub_port(0).active = 1;
    SetReg(kHub0, 0xB48, 0x01);
    Run([&] { ApplyHubPortB48(hub()); });
    // Bit 0 was held and is kept: revision 18 writes 0x11, revisions 19 and 20 add bit 1 and write
    // 0x13.
    EXPECT_EQ(std::vector<u32>{0x01 | c.expected}, WritesTo(kHub0, 0xB48)) << int(c.revision);
    EXPECT_FALSE(Touched(kHub1, 0xB48));
  }
}

TEST_F(PortParamsTest, PortParametersPhaseOrderAndOutcome) {
  ctx().link_rate = 2;
  Link(0);
  Run([&] { ProgramPortParameters(ctx()); });
  EXPECT_EQ((std::vector<u8>{1, 2}), PhaseStatuses());
  EXPECT_EQ(std::vector<u8>{0xA9}, Progress());
  EXPECT_EQ(0x86u, host().outcome_flags);
  EXPECT_EQ(1, host().reset_kind);
  // The 0xB48 step is part of this phase; the fixture's default revision 19 gives both bits.
  EXPECT_EQ(std::vector<u32>{0x10 | 0x02}, WritesTo(kHub0, 0xB48));
}

// With the processor on the hub's bus, the register choice of each step
// keeps its own rule: tuning registers and bit 7 by the bus, the rate and
// bit 13 steps, the sequence and the settings record by the node.
TEST_F(PortParamsTest, ProcessorOnTheHubsBusKeepsEachStepsRule) {
  const Bdf cpu0{0, 2, 1};
  processor().bus = 0;
  // The port records carry a bus number of their own, which the steps use, so changing the node's
  // alone would leave its ports at their old address.
  for (u8 i = 0; i < 2; ++i) cpu(i).bus = 0;
  Answer(cpu0);
  ctx().link_rate = 2;
  cpu(0).active = 1;
  CpuRate(0, 2).tuning_c[1] = {1, 0x3F};
  Run([&] { ProgramNodePorts(processor(), host()); });
  // The first three are the tuning registers used off bus 0, the last two the hub's sequence
  // registers. Neither set may be used for a processor port on this bus.
  for (u32 reg : {0xA4u, 0x94u, 0x9Cu, 0x8A0u, 0x8B4u}) EXPECT_FALSE(Touched(cpu0, reg)) << reg;
  EXPECT_EQ(0x00010200u, Reg(cpu0, 0x854));  // tuning B defaults, by node
  EXPECT_EQ(1, CpuRate(0, 2).tuning_b[1].enable);
  EXPECT_EQ(0x00003F00u, Reg(cpu0, 0x85C));  // hub width of field 1
  EXPECT_TRUE(Touched(cpu0, 0x864));
  EXPECT_EQ(0x00802000u, Reg(cpu0, 0x6C));   // bits 23 and 13
  EXPECT_EQ(0x00000080u, Reg(cpu0, 0x82C));  // bit 7
  EXPECT_EQ(0x142u, Reg(cpu0, 0xF4));        // the processor sequence

  Run([&] { EnableFeature22(cpu(0)); });
  // This step goes by the bus as well. Bit 7 is still there from the run above and is kept.
  EXPECT_EQ((Log{"r4 0x82C", "w4 0x82C=0x00400080"}), AccessLog(cpu0));

  Pair(0, 0);  // the slot merge reads the bound port's own register 0xA4
  Run([&] { MergeSlotFields(cpu(0), 0); });
  EXPECT_EQ((Log{"r4 0x0A4"}), AccessLog(cpu0));
  // The peer is a hub port, so its field is read from the hub's own register.
  EXPECT_EQ(1u, ReadsOf(kHub0, 0x864).size());
}

}  // namespace
}  // namespace linkinit::testing
