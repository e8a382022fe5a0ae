// Hub port configuration: the field setters of the hub's device 16,
// function 1, the allocation split, the configuration phase and the
// platform-mode settings.
#include <functional>

#include "hub_port_config/hub_port_config.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

constexpr Bdf kFields{0, 16, 1};  // the hub's field registers
constexpr Bdf kProcNode{kProcessorBus, 0, 0};
constexpr Bdf kProcMode{kProcessorBus, 3, 0};
constexpr Bdf kHubExt{0, 13, 7};     // registers 0x408, 0x454
constexpr Bdf kSizeLimit{0, 22, 0};  // register 0x60 bits 3:0
constexpr Bdf kMailbox{0, 20, 1};

// Sets up both nodes and makes the functions used by the configuration phase answer. The tests
// preload registers with SetReg, make one call inside Run, then examine the reads and writes of
// that run. Status writes to the mailbox are looked at through MailboxWrites and PhaseStatuses,
// apart from RegisterAccesses.
class HubConfigTest : public ModelTest {
 protected:
  void SetUp() override {
    BuildTopology();
    for (Bdf f : {kFields, kProcNode, kProcMode, kHubExt, kSizeLimit, kMailbox, Bdf{0, 13, 0},
                  Bdf{0, 13, 1}, Bdf{0, 16, 0}, Bdf{0, 17, 0}}) {
      Answer(f);
    }
  }
};

// Field setters.

using Setter = std::function<void(const LinkContext&)>;

// Clearing cases start from all ones and setting cases from zero, so a neighbouring bit that gets
// lost or added shows in the written value. The case with bit 9 already set expects the same value
// to be written back.
TEST_F(HubConfigTest, EachSetterChangesOnlyItsFieldAndAlwaysWrites) {
  struct Case {
    const char* name;
    Setter call;
    u32 reg;
    u32 before;
    u32 after;
  };
  const u8 b = 0, d = 16, f = 1;
  // Values too wide for their field are cut to its width: 9 in bits 24:22 becomes 1, which turns
  // 0xA5A5A5A5 into 0xA465A5A5, and 6 in bits 31:30 becomes 2. Set4CBit2 with 4 still sets its
  // bit, which masking the value with 1 would not do. SetPortSizeCode takes the code, the port and
  // a field number k, and field k covers three bits from bit 3k: code 0xE in field 3 becomes 6 <<
  // 9 = 0xC00.
  const Case cases[] = {
      {"Set4CBit0 3", [&](auto& c) { Set4CBit0(c, b, d, f, 3); }, 0x4C, 0x0, 0x1},
      {"Set4CBit0 0", [&](auto& c) { Set4CBit0(c, b, d, f, 0); }, 0x4C, ~0u, 0xFFFFFFFE},
      {"Set4CBit1 1", [&](auto& c) { Set4CBit1(c, b, d, f, 1); }, 0x4C, 0x0, 0x2},
      {"Set4CBit2 4", [&](auto& c) { Set4CBit2(c, b, d, f, 4); }, 0x4C, 0x0, 0x4},
      {"Set4CBit2 0", [&](auto& c) { Set4CBit2(c, b, d, f, 0); }, 0x4C, ~0u, 0xFFFFFFFB},
      {"Clear4CBit3", [&](auto& c) { Clear4CBit3(c, b, d, f); }, 0x4C, ~0u, 0xFFFFFFF7},
      {"Clear4CBit4", [&](auto& c) { Clear4CBit4(c, b, d, f); }, 0x4C, ~0u, 0xFFFFFFEF},
      {"Clear4CBit8", [&](auto& c) { Clear4CBit8(c, b, d, f); }, 0x4C, ~0u, 0xFFFFFEFF},
      {"Set4CBit9", [&](auto& c) { Set4CBit9(c, b, d, f); }, 0x4C, 0x0, 0x200},
      {"Set4CBit9 already set", [&](auto& c) { Set4CBit9(c, b, d, f); }, 0x4C, 0x200, 0x200},
      {"Set4CBits11_10 0", [&](auto& c) { Set4CBits11_10(c, b, d, f, 0); }, 0x4C, ~0u, 0xFFFFF3FF},
      {"Set4CBits14_13 1", [&](auto& c) { Set4CBits14_13(c, b, d, f, 1); }, 0x4C, ~0u, 0xFFFFBFFF},
      {"Set4CBits24_22 9", [&](auto& c) { Set4CBits24_22(c, b, d, f, 9); }, 0x4C, 0xA5A5A5A5,
       0xA465A5A5},
      {"Set4CBits29_28 2", [&](auto& c) { Set4CBits29_28(c, b, d, f, 2); }, 0x4C, 0x0, 0x20000000},
      {"Set4CBits31_30 3", [&](auto& c) { Set4CBits31_30(c, b, d, f, 3); }, 0x4C, 0x0, 0xC0000000},
      {"Set4CBits31_30 6", [&](auto& c) { Set4CBits31_30(c, b, d, f, 6); }, 0x4C, 0x0, 0x80000000},
      {"Set50Bits11_8 0x1F", [&](auto& c) { Set50Bits11_8(c, b, d, f, 0x1F); }, 0x50, 0x0, 0xF00},
      {"Set50Bits19_16 2", [&](auto& c) { Set50Bits19_16(c, b, d, f, 2); }, 0x50, ~0u, 0xFFF2FFFF},
      {"SetB8Bits3_0 3", [&](auto& c) { SetB8Bits3_0(c, b, d, f, 3); }, 0xB8, 0x0, 0x3},
      {"SetB8Bits7_4 1", [&](auto& c) { SetB8Bits7_4(c, b, d, f, 1); }, 0xB8, 0x0, 0x10},
      {"SetB8Bits11_8 4", [&](auto& c) { SetB8Bits11_8(c, b, d, f, 4); }, 0xB8, 0x0, 0x400},
      {"SetB8Bits15_12 2", [&](auto& c) { SetB8Bits15_12(c, b, d, f, 2); }, 0xB8, 0x0, 0x2000},
      {"SetB8Bit16", [&](auto& c) { SetB8Bit16(c, b, d, f); }, 0xB8, 0x0, 0x10000},
      {"ClearC0Bit0", [&](auto& c) { ClearC0Bit0(c, b, d, f); }, 0xC0, ~0u, 0xFFFFFFFE},
      {"SetC0Bits3_1 0", [&](auto& c) { SetC0Bits3_1(c, b, d, f, 0); }, 0xC0, ~0u, 0xFFFFFFF1},
      {"SetC0Bits3_1 9", [&](auto& c) { SetC0Bits3_1(c, b, d, f, 9); }, 0xC0, 0x0, 0x2},
      {"SetPortSizeHigh port 0", [&](auto& c) { SetPortSizeHigh(c, b, d, f, 0x13, 0); }, 0xB0, ~0u,
       0xFFFF3FFF},
      {"SetPortSizeHigh port 1", [&](auto& c) { SetPortSizeHigh(c, b, d, f, 0, 1); }, 0xB4, ~0u,
       0xFFFF0FFF},
      {"SetPortSizeCode port 1 field 0", [&](auto& c) { SetPortSizeCode(c, b, d, f, 1, 1, 0); },
       0xB4, ~0u, 0xFFFFFFF9},
      {"SetPortSizeCode port 0 field 3", [&](auto& c) { SetPortSizeCode(c, b, d, f, 0xE, 0, 3); },
       0xB0, 0x0, 0xC00},
      {"SetPortSizeCode port 0 field 9", [&](auto& c) { SetPortSizeCode(c, b, d, f, 7, 0, 9); },
       0xB0, 0x0, 0x38000000},
  };
  for (const Case& c : cases) {
    SetReg(kFields, c.reg, c.before);
    Run([&] { c.call(ctx()); });
    EXPECT_EQ(std::vector<u32>{c.before}, ReadsOf(kFields, c.reg)) << c.name;
    EXPECT_EQ(std::vector<u32>{c.after}, WritesTo(kFields, c.reg)) << c.name;
    // One read plus one write is the whole budget, so a setter that touched a second register or
    // read twice would fail here.
    EXPECT_EQ(2u, RegisterAccesses().size()) << c.name;
  }
}

// The base value 0x12345639 has bits 7:6 clear, so the loop variable alone decides what they hold.
// For 0 the write is 0x123456F9; a field that already holds 1, 2 or 3 is left alone after the
// single read.
TEST_F(HubConfigTest, FillBits7_6WritesOnlyWhenBothReadZero) {
  for (u32 bits : {0u, 1u, 2u, 3u}) {
    const u32 before = 0x12345639 | (bits << 6);
    SetReg(kFields, 0x4C, before);
    Run([&] { Fill4CBits7_6(ctx(), 0, 16, 1); });
    EXPECT_EQ(1u, ReadsOf(kFields, 0x4C).size()) << bits;
    if (bits == 0) {
      EXPECT_EQ(std::vector<u32>{before | 0xC0}, WritesTo(kFields, 0x4C));
    } else {
      EXPECT_TRUE(WritesTo(kFields, 0x4C).empty()) << bits;
    }
  }
}

// Fields are three bits wide, so field 9 ends at bit 29 and field 10 would need bits 32:30. Such a
// number must not even cause a read.
TEST_F(HubConfigTest, SizeCodeFieldPastTheRegisterMakesNoAccess) {
  for (u8 k : {10, 11, 255}) {
    Run([&] { SetPortSizeCode(ctx(), 0, 16, 1, 7, 0, k); });
    EXPECT_TRUE(RegisterAccesses().empty()) << int(k);
  }
}

// The node-bit registers are two dwords, low first; a bit number that names
// no bit of the 64-bit register makes no access.
TEST_F(HubConfigTest, NodeBitSetters) {
  using NodeBit = void (*)(const LinkContext&, u8, u8, u8, u8);
  // The four setters share one signature and one table of bit numbers. They differ in the register
  // and in sets_bit0: node 0 gets its bit in 0x58, while the other three make no access for it.
  struct Member {
    const char* name;
    NodeBit call;
    u32 reg;
    bool sets_bit0;
  };
  const Member members[] = {{"58", SetNodeBit58, 0x58, true},
                            {"C4", SetNodeBitC4, 0xC4, false},
                            {"D0", SetNodeBitD0, 0xD0, false},
                            {"D8", SetNodeBitD8, 0xD8, false}};
  struct BitCase {
    u8 n;
    u32 low, high;  // written, from a register reading 0x00000010_00000002
    bool access;
  };
  for (const Member& m : members) {
    // Bits 0 to 31 change the low dword and 32 to 63 the high one: bit 40 is bit 8 of the high
    // dword, so 0x10 becomes 0x110. The other dword is expected back unchanged.
    const BitCase bits[] = {
        {0, 0x3, 0x10, m.sets_bit0}, {1, 0x2, 0x10, true},   {31, 0x80000002, 0x10, true},
        {32, 0x2, 0x11, true},       {40, 0x2, 0x110, true}, {63, 0x2, 0x80000010, true},
        {64, 0, 0, false},           {200, 0, 0, false},
    };
    for (const BitCase& bit : bits) {
      SetReg64(kFields, m.reg, 0x0000001000000002ull);
      Run([&] { m.call(ctx(), 0, 16, 1, bit.n); });
      const auto accesses = RegisterAccesses();
      if (!bit.access) {
        EXPECT_TRUE(accesses.empty()) << m.name << " bit " << int(bit.n);
        continue;
      }
      // The count has to hold before entries 2 and 3 are indexed, hence ASSERT. The two writes
      // come last, low dword first, and both are made even when just one of them changes.
      ASSERT_EQ(4u, accesses.size()) << m.name << " bit " << int(bit.n);
      EXPECT_EQ(model::Op::kWrite, accesses[2].op);
      EXPECT_EQ(Addr(kFields, m.reg), accesses[2].address) << m.name;
      EXPECT_EQ(bit.low, accesses[2].value) << m.name << " bit " << int(bit.n);
      EXPECT_EQ(Addr(kFields, m.reg + 4), accesses[3].address) << m.name;
      EXPECT_EQ(bit.high, accesses[3].value) << m.name << " bit " << int(bit.n);
    }
  }
}

// Allocation split.

TEST_F(HubConfigTest, SplitByFamilyAndProfile) {
  struct Case {
    u16 device_id;
    u8 profile;
    AllocationSplit split;
  };
  const Case cases[] = {
      {0x2C70, 3, {40, 16, 32}}, {0x2C7A, 4, {32, 16, 40}}, {0x2C70, 0, {40, 0, 40}},
      {0x2C7F, 1, {40, 0, 40}},  {0x2C40, 1, {24, 16, 24}}, {0x2C40, 2, {32, 8, 24}},
      {0x2C45, 3, {32, 0, 32}},  {0x2C80, 4, {32, 0, 32}},  {0x3C70, 3, {32, 0, 32}},
  };
  for (const Case& c : cases) {
    processor().device_id = c.device_id;
    host().split_profile = c.profile;
    hub().ports[0].active = 1;
    hub().ports[1].active = 1;
    AllocationSplit split{};
    u8 sizes[2] = {};
    Run([&] { ChooseAllocationSplit(ctx(), split, sizes); });
    EXPECT_EQ(c.split.alloc_a, split.alloc_a) << std::hex << c.device_id << " " << int(c.profile);
    EXPECT_EQ(c.split.alloc_b, split.alloc_b) << std::hex << c.device_id << " " << int(c.profile);
    EXPECT_EQ(c.split.alloc_c, split.alloc_c) << std::hex << c.device_id << " " << int(c.profile);
    EXPECT_EQ(c.split.alloc_c, sizes[0]);
    EXPECT_EQ(c.split.alloc_c, sizes[1]);
  }
}

// The port size does not come from the split that is returned: alloc_c stays 0 here, yet port 1
// gets 40, the alloc_c that profile 4 gives in this device family. Callers must therefore expect
// sizes without a split.
TEST_F(HubConfigTest, SplitWithoutProcessorLeavesZerosButSizesThePorts) {
  processor().present = 0;
  processor().device_id = 0x2C70;
  host().split_profile = 4;
  hub().ports[1].active = 1;
  AllocationSplit split{};
  u8 sizes[2] = {7, 7};
  Run([&] { ChooseAllocationSplit(ctx(), split, sizes); });
  EXPECT_EQ(0, split.alloc_a);
  EXPECT_EQ(0, split.alloc_b);
  EXPECT_EQ(0, split.alloc_c);
  EXPECT_EQ(7, sizes[0]);  // inactive ports keep what they had
  EXPECT_EQ(40, sizes[1]);
  EXPECT_TRUE(RegisterAccesses().empty());
}

// Each allocation is a six-bit field, so the top two bits of its byte survive from the all-ones
// start: 40 is 0x28 and reads back as 0xE8, 16 as 0xD0 and 32 as 0xE0. Register 0x60 packs
// alloc_c, alloc_b and alloc_a from the lowest byte up, which gives 0xFFE8D0E0.
TEST_F(HubConfigTest, ProcessorAllocationRegisters) {
  const AllocationSplit split{40, 16, 32};
  for (u8 revision : {0, 1}) {
    processor().device_id = 0x2C43;
    processor().revision = revision;
    for (u32 reg : {0x40u, 0x44u, 0x48u, 0x60u}) SetReg(kProcNode, reg, ~0u);
    Run([&] { WriteProcessorAllocation(ctx(), split); });
    EXPECT_EQ(std::vector<u32>{0xFFE8D0E0}, WritesTo(kProcNode, 0x60)) << int(revision);
    if (revision == 0) {
      EXPECT_EQ(2u, RegisterAccesses().size());  // only 0x60: read, write
      for (u32 reg : {0x40u, 0x44u, 0x48u}) EXPECT_FALSE(Touched(kProcNode, reg));
    } else {
      EXPECT_EQ(std::vector<u32>{0xFFFFFFE0}, WritesTo(kProcNode, 0x40));  // alloc_c
      EXPECT_EQ(std::vector<u32>{0xFFFFFFD0}, WritesTo(kProcNode, 0x44));  // alloc_b
      EXPECT_EQ(std::vector<u32>{0xFFFFFFE8}, WritesTo(kProcNode, 0x48));  // alloc_a
      // On revision 1 the combined register comes after the three single ones.
      EXPECT_EQ(Addr(kProcNode, 0x60), RegisterAccesses().back().address);
    }
  }
  processor().present = 0;
  Run([&] { WriteProcessorAllocation(ctx(), split); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

TEST(PortSizeCodes, EncodeAndDecode) {
  // Sizes without a code of their own (40, 12 and 0) encode as 0, which is also the code of 16. A
  // round trip therefore turns 40 into 16, and size 40 has to be written to the hub in another
  // way.
  const std::pair<u8, u8> encode[] = {{4, 6},  {8, 7},  {16, 0}, {24, 1},
                                      {32, 2}, {40, 0}, {12, 0}, {0, 0}};
  for (auto [size, code] : encode) EXPECT_EQ(code, EncodePortSize(size)) << int(size);
  // Codes 3 to 5 are not produced by the encoder but can be read from a register; they decode as
  // 16.
  const u8 decode[8] = {16, 24, 32, 16, 16, 16, 4, 8};
  for (u8 code = 0; code < 8; ++code) EXPECT_EQ(decode[code], DecodePortSize(code)) << int(code);
}

TEST_F(HubConfigTest, HubPortSizeRegisters) {
  // Size 24 on port 1: two cycles on 0xB4, 0xB0 untouched.
  hub().ports[1].active = 1;
  SetReg(kFields, 0xB4, ~0u);
  u8 sizes[2] = {0, 24};
  Run([&] { WriteHubPortSizes(ctx(), sizes); });
  // The first cycle clears bits 15:12 and the second puts code 1 into bits 2:0, so the
  // intermediate value is visible to the hardware.
  EXPECT_EQ((std::vector<u32>{0xFFFF0FFF, 0xFFFF0FF9}), WritesTo(kFields, 0xB4));
  EXPECT_FALSE(Touched(kFields, 0xB0));

  // Size 40 on port 0: one cycle that keeps bits 2 and 0.
  hub().ports[1].active = 0;
  hub().ports[0].active = 1;
  // The mixed start value shows what the size 40 cycle does: bits 15:12 go to 0, bits 16, 4, 3 and
  // 1 are set, and the remaining bits come back as they were.
  SetReg(kFields, 0xB0, 0x1234F5A5);
  sizes[0] = 40;
  Run([&] { WriteHubPortSizes(ctx(), sizes); });
  EXPECT_EQ(std::vector<u32>{0x123505BF}, WritesTo(kFields, 0xB0));
  EXPECT_EQ(2u, RegisterAccesses().size());

  hub().present = 0;
  Run([&] { WriteHubPortSizes(ctx(), sizes); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

// The limit is the smallest active port size minus 3, held to at most 15: size 8 gives 5, size 4
// gives 1, and 24 gives 21, which is cut to 15.
TEST_F(HubConfigTest, SizeLimitWrapsInEightBitsAndClampsTo15) {
  struct Case {
    const char* name;
    bool port0, port1;
    u32 code0, code1;
    u32 reg_b8;
    u32 limit;
  };
  // Bit 16 of 0xB8 switches on two further subtractions, bits 7:4 and bits 15:12. With 0x12010 a
  // size of 16 gives 16 - 3 - 1 - 2 = 10, and without bit 16 it stays at 13. Size 4 with the same
  // adjustments gives -2, which is 254 in eight bits and so ends at 15, the largest limit, instead
  // of the smallest.
  const Case cases[] = {
      {"no active port", false, false, 2, 2, 0, 15},
      {"24 and 32", true, true, 1, 2, 0, 15},
      {"8", true, false, 7, 0, 0, 5},
      {"smaller of 8 and 4", true, true, 7, 6, 0, 1},
      {"code 5 reads as 16", false, true, 0, 5, 0, 13},
      {"16 adjusted by 1 and 2", true, false, 0, 0, 0x12010, 10},
      {"adjustments kept without bit 16", true, false, 0, 0, 0x02010, 13},
      {"4 adjusted below zero", true, false, 6, 0, 0x12010, 15},
      {"8 adjusted to 1", false, true, 0, 7, 0x10040, 1},
  };
  for (const Case& c : cases) {
    hub().ports[0].active = c.port0;
    hub().ports[1].active = c.port1;
    // The ones above bit 2 make sure that the three code bits alone decide the size.
    SetReg(kFields, 0xB0, 0xFFFFFFF8 | c.code0);
    SetReg(kFields, 0xB4, 0xFFFFFFF8 | c.code1);
    SetReg(kFields, 0xB8, c.reg_b8);
    SetReg(kSizeLimit, 0x60, 0xA5A5A5A5);
    Run([&] { DeriveHubSizeLimit(ctx()); });
    EXPECT_EQ(std::vector<u32>{0xA5A5A5A0 | c.limit}, WritesTo(kSizeLimit, 0x60)) << c.name;
    // The size register of an inactive port is not read at all, so its code cannot lower the
    // limit.
    EXPECT_EQ(c.port0, Touched(kFields, 0xB0)) << c.name;
    EXPECT_EQ(c.port1, Touched(kFields, 0xB4)) << c.name;
  }
  hub().present = 0;
  Run([&] { DeriveHubSizeLimit(ctx()); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

// The configuration phase.

TEST_F(HubConfigTest, PhaseStatusesWithAndWithoutHub) {
  Run([&] { ConfigureHubPorts(ctx()); });
  // Number 15 is not part of the sequence, and a full run reports it nowhere. Without a hub the
  // phase goes from 2 straight to its final status 20.
  EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}),
            PhaseStatuses());
  EXPECT_EQ(20u, Reg(kMailbox, 0x9C) >> 16 & 0xFF);

  hub().present = 0;
  Run([&] { ConfigureHubPorts(ctx()); });
  EXPECT_EQ((std::vector<u8>{1, 2, 20}), PhaseStatuses());
  // A function's bus number sits above bit 20 of its offset in the register window, so this proves
  // that no hub register on bus 0 was touched. The status writes do go to bus 0, but they are not
  // among RegisterAccesses.
  for (const model::Access& a : RegisterAccesses()) {
    EXPECT_EQ(kProcessorBus, (a.address - kWindowBase) >> 20) << std::hex << a.address;
  }
  EXPECT_TRUE(Touched(kProcNode, 0x60));  // the processor's allocation still lands
}

// The sub-steps around the field setters run in their fixed order.
TEST_F(HubConfigTest, SubStepsInOrder) {
  using model::Op;
  // The set-up is chosen so that every step in the list leaves a write: revision 15 is the one
  // that touches 0x64, an active port 0 causes the writes to 0xB0 and 0xFF4, and a node id other
  // than 0 is needed for 0xD8.
  BuildTopology(15);
  hub().ports[0].active = 1;
  hub().node_id = 3;
  SetReg(kFields, 0xC0, 0xF);
  Run([&] { ConfigureHubPorts(ctx()); });
  EXPECT_TRUE(InOrder({
      PositionOf(Op::kWrite, kProcNode, 0x60),  // processor allocation
      PositionOf(Op::kWrite, kFields, 0xB0),    // hub port sizes
      PositionOf(Op::kWrite, kHubExt, 0x408),
      PositionOf(Op::kRead, kFields, 0xB8),  // size limit after register 0x408
      PositionOf(Op::kWrite, kSizeLimit, 0x60),
      StatusPosition(2),
      StatusPosition(17),
      PositionOf(Op::kWrite, kFields, 0xC0),
      StatusPosition(19),
      PositionOf(Op::kWrite, kFields, 0xD8),
      PositionOf(Op::kWrite, kFields, 0x64),
      PositionOf(Op::kWrite, {0, 13, 0}, 0xFF4),
      StatusPosition(20),
  }));
  // Bits 3:1 first, then bit 0: two cycles.
  EXPECT_EQ((std::vector<u32>{0x1, 0x0}), WritesTo(kFields, 0xC0));
}

// Walks the full trace, because the mailbox writes that mark the start and end of the interval are
// part of it. Reads of the mailbox inside the interval belong to the status update and are not
// counted.
TEST_F(HubConfigTest, NoRegisterBetweenStatuses7And8) {
  Run([&] { ConfigureHubPorts(ctx()); });
  const u32 mailbox = Addr(kMailbox, 0x9C);
  bool inside = false;
  size_t between = 0;
  for (const model::Access& a : p.trace()) {
    if (a.op == model::Op::kWrite && a.address == mailbox) {
      // The phase status is in bits 23:16 of the mailbox register.
      const u32 status = static_cast<u32>(a.value) >> 16 & 0xFF;
      if (status == 7) inside = true;
      if (status == 8) break;
    } else if (inside && a.address != mailbox) {
      ++between;
    }
  }
  // Without this check a phase that never reported 7 would pass with a count of zero.
  EXPECT_TRUE(inside);
  EXPECT_EQ(0u, between);
}

TEST_F(HubConfigTest, FieldRegistersAfterThePhase) {
  processor().node_id = 5;
  // 33 lies in the upper half of the 64-bit register, so the hub's bit lands in the second dword,
  // while the processor's bit 5 stays in the first.
  hub().node_id = 33;
  // Each bit set here must be gone afterwards, and since bits 7:6 start clear the conditional fill
  // applies. The result 0x22C6 is 0x2000 + 0x200 + 0xC0 + 0x6.
  SetReg(kFields, 0x4C, 0x00000D18);  // bits 11, 10, 8, 4, 3 set, bits 7:6 clear
  SetReg(kFields, 0xC0, 0xF);
  Run([&] { ConfigureHubPorts(ctx()); });
  EXPECT_EQ(0x000022C6u, Reg(kFields, 0x4C));  // 7:6, 13, 9, 2, 1
  EXPECT_EQ(0x00020000u, Reg(kFields, 0x50));
  EXPECT_EQ(0x0u, Reg(kFields, 0xC0));
  EXPECT_EQ(u64{1} << 5, Reg64(kFields, 0x58));
  EXPECT_EQ(u64{1} << 5, Reg64(kFields, 0xC4));
  EXPECT_EQ(u64{1} << 5, Reg64(kFields, 0xD0));
  EXPECT_EQ(u64{1} << 33, Reg64(kFields, 0xD8));
}

// Registers 0x58, 0xC4 and 0xD0 take the processor's node number, and 0xD8 takes the hub's. An
// absent processor leaves both dwords of its three registers alone, even though its node id is
// set.
TEST_F(HubConfigTest, NodeBitsFollowThePresentNodes) {
  processor().present = 0;
  processor().node_id = 5;
  hub().node_id = 2;
  Run([&] { ConfigureHubPorts(ctx()); });
  for (u32 reg : {0x58u, 0x5Cu, 0xC4u, 0xC8u, 0xD0u, 0xD4u}) EXPECT_FALSE(Touched(kFields, reg));
  EXPECT_EQ(u64{1} << 2, Reg64(kFields, 0xD8));

  processor().present = 1;
  processor().node_id = 0;  // bit 0 is set in 0x58 only
  hub().node_id = 0;
  Run([&] { ConfigureHubPorts(ctx()); });
  EXPECT_EQ(1u, Reg64(kFields, 0x58) & 1);
  for (u32 reg : {0xC4u, 0xD0u, 0xD8u}) EXPECT_FALSE(Touched(kFields, reg));
}

// Override and value bytes count as yes when they are not zero: override 5 with value 9 sets bit
// 0. A value without its override is ignored, as in "clear bit 1", where 0x03 becomes 0x01. Both
// bits go out in one write, and with no override in force the register is not even read.
TEST_F(HubConfigTest, PerPortOverridesOfRegister5C) {
  struct Case {
    const char* name;
    u8 active;
    u8 bit0_override, bit0_value, bit1_override, bit1_value;
    u32 before;
    bool written;
    u32 after;
  };
  const Case cases[] = {
      {"clear bit 0, keep bit 1", 1, 1, 0, 0, 1, 0xFF, true, 0xFE},
      {"set bit 0", 1, 5, 9, 0, 0, 0x00, true, 0x01},
      {"set bit 1, clear bit 0", 1, 1, 0, 1, 7, 0x01, true, 0x02},
      {"clear bit 1", 1, 0, 1, 2, 0, 0x03, true, 0x01},
      {"no override", 1, 0, 1, 0, 1, 0x00, false, 0},
      {"inactive port", 0, 1, 1, 1, 1, 0x00, false, 0},
  };
  for (const Case& c : cases) {
    for (u8 i = 0; i < 2; ++i) {
      // Rebuilt for each port, so that the port under test is the one whose active flag the case
      // decides.
      BuildTopology();
      hub().ports[i].active = c.active;
      PortSettings& s = host().hub_settings.ports[i];
      s.reg5c_bit0_override = c.bit0_override;
      s.reg5c_bit0_value = c.bit0_value;
      s.reg5c_bit1_override = c.bit1_override;
      s.reg5c_bit1_value = c.bit1_value;
      const Bdf block1{0, static_cast<u8>(i == 0 ? 16 : 17), 0};
      SetReg(block1, 0x5C, c.before);
      Run([&] { ConfigureHubPorts(ctx()); });
      if (c.written) {
        EXPECT_EQ(std::vector<u32>{c.after}, WritesTo(block1, 0x5C))
            << c.name << " port " << int(i);
      } else {
        EXPECT_FALSE(Touched(block1, 0x5C)) << c.name << " port " << int(i);
      }
      // Zeroes the overrides again, so the next pass does not inherit them on this port.
      s = PortSettings{};
    }
  }
}

// From revision 16 on, bits 23, 21 and 19:16 of 0x408 are cleared; on 15 the register is still
// written, with its old value. Register 0x64 belongs to revision 15, and 0x454 comes into use at
// 19, where the value written differs from that of revision 20.
TEST_F(HubConfigTest, RevisionSettings) {
  struct Case {
    u8 revision;
    bool reg64;          // 0x64 changed
    u32 reg408;          // written, from 0xFFFFFFFF
    bool reg454;         // 0x454 accessed
    u32 reg454_written;  // from 0x00000000
  };
  const Case cases[] = {
      {15, true, 0xFFFFFFFF, false, 0},          {16, false, 0xFF50FFFF, false, 0},
      {18, false, 0xFF50FFFF, false, 0},         {19, false, 0xFF50FFFF, true, 0x40200000},
      {20, false, 0xFF50FFFF, true, 0x00000000},
  };
  for (const Case& c : cases) {
    BuildTopology(c.revision);
    SetReg(kHubExt, 0x408, ~0u);
    SetReg(kHubExt, 0x454, 0);
    // The upper twelve bits 0xABC must survive while the lower twenty are replaced by 0x40800.
    SetReg(kFields, 0x64, 0xABCFFFFF);
    Run([&] { ConfigureHubPorts(ctx()); });
    EXPECT_EQ(std::vector<u32>{c.reg408}, WritesTo(kHubExt, 0x408)) << int(c.revision);
    EXPECT_EQ(c.reg64, Touched(kFields, 0x64)) << int(c.revision);
    if (c.reg64) {
      EXPECT_EQ(0xABC40800u, Reg(kFields, 0x64));
    }
    EXPECT_EQ(c.reg454, Touched(kHubExt, 0x454)) << int(c.revision);
    if (c.reg454) {
      EXPECT_EQ(std::vector<u32>{c.reg454_written}, WritesTo(kHubExt, 0x454));
    }
  }
}

TEST_F(HubConfigTest, Bit3OfRegisterFF4OnActivePortsOnly) {
  // Port 1 alone is active, so its function gets bit 3 added to the preset 0x10, and port 0's
  // function must stay untouched.
  hub().ports[1].active = 1;
  SetReg({0, 13, 1}, 0xFF4, 0x10);
  Run([&] { ConfigureHubPorts(ctx()); });
  EXPECT_EQ(std::vector<u32>{0x18}, WritesTo({0, 13, 1}, 0xFF4));
  EXPECT_FALSE(Touched({0, 13, 0}, 0xFF4));
}

// Platform mode.

TEST_F(HubConfigTest, PlatformModeWithoutHubDoesNothing) {
  // An absent hub ends the call before any status is reported, so the mailbox is checked as well
  // as the registers, and the processor's fields are left alone too.
  for (u8 mode : {0, 1, 2}) {
    hub().present = 0;
    host().platform_mode = mode;
    SetReg(kMailbox, 0x9C, 0xAB123456);
    Run([&] { ApplyPlatformModeSettings(ctx()); });
    EXPECT_TRUE(RegisterAccesses().empty()) << int(mode);
    EXPECT_TRUE(MailboxWrites().empty()) << int(mode);
  }
}

TEST_F(HubConfigTest, DefaultModeSetsProcessorFieldsAndLeavesTheHub) {
  host().platform_mode = 3;
  // All ones show the field borders: five-bit fields at bits 4:0, 12:8 and 20:16 change, and the
  // three bits above each stay 1. That is why 14 in the lowest field reads as 0xEE.
  SetReg(kProcMode, 0x70, ~0u);
  SetReg(kProcMode, 0x74, ~0u);
  Run([&] { ApplyPlatformModeSettings(ctx()); });
  const u32 r70 = Reg(kProcMode, 0x70);
  EXPECT_EQ(14u, r70 & 0x1F);
  EXPECT_EQ(0u, r70 >> 8 & 0x1F);
  EXPECT_EQ(0u, r70 >> 16 & 0x1F);
  EXPECT_EQ(0xFFE0E0EEu, r70);
  EXPECT_EQ(0xFFFFE0E0u, Reg(kProcMode, 0x74));
  EXPECT_EQ(0u, AccessesTo(kFields));
  EXPECT_EQ(std::vector<u32>{0x00000200}, MailboxWrites());  // byte 1 := 2 only
}

// In 0x70 the three fields become 13, 1 and 2, and in 0x74 the two lower ones become 2 and 3. In
// 0xB8 the nibbles from the lowest up become 3, 1, 4 and 2 and bit 16 is set, giving 0x12413 in
// the low part. In 0x4C, 3 in bits 31:30 and 2 in bits 29:28 make 0xE0000000.
TEST_F(HubConfigTest, AlternativeModeSetsProcessorAndHubFields) {
  host().platform_mode = 2;
  SetReg(kProcMode, 0x70, ~0u);
  SetReg(kProcMode, 0x74, 0);
  SetReg(kFields, 0xB8, 0xFFFE0000);
  Run([&] { ApplyPlatformModeSettings(ctx()); });
  const u32 r70 = Reg(kProcMode, 0x70);
  EXPECT_EQ(13u, r70 & 0x1F);
  EXPECT_EQ(1u, r70 >> 8 & 0x1F);
  EXPECT_EQ(2u, r70 >> 16 & 0x1F);
  EXPECT_EQ(0xFFE2E1EDu, r70);  // bits 7:5, 15:13 and 31:21 still 1
  EXPECT_EQ(0x00000302u, Reg(kProcMode, 0x74));
  EXPECT_EQ(0xFFFF2413u, Reg(kFields, 0xB8));
  EXPECT_EQ(0x00000100u, Reg(kFields, 0x50));
  EXPECT_EQ(0xE0000000u, Reg(kFields, 0x4C));
  // Byte 0 is set to 1 first and keeps that value while byte 1 goes to 1 and then to 2.
  EXPECT_EQ((std::vector<u32>{0x01, 0x0101, 0x0201}), MailboxWrites());
}

// The hub's fields do not depend on the processor being there: they get the same values as with
// both nodes, from registers that start at zero, and the status sequence is the same as well.
TEST_F(HubConfigTest, AlternativeModeWithoutProcessor) {
  host().platform_mode = 1;
  processor().present = 0;
  Run([&] { ApplyPlatformModeSettings(ctx()); });
  EXPECT_EQ(0u, AccessesTo(kProcMode));
  EXPECT_EQ(0x00012413u, Reg(kFields, 0xB8));
  EXPECT_EQ(0x00000100u, Reg(kFields, 0x50));
  EXPECT_EQ(0xE0000000u, Reg(kFields, 0x4C));
  EXPECT_EQ((std::vector<u32>{0x01, 0x0101, 0x0201}), MailboxWrites());
}

}  // namespace
}  // namespace linkinit::testing
