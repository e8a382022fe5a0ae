// Late platform settings: hub node identifiers, hub port masks, the peer
// mask, the revision-19 late fix and register 0xE0; and a complete call.
#include <algorithm>

#include "ground/outcome.h"
#include "late_settings/late_settings.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

constexpr Bdf kFields{0, 16, 1};  // hub port 0's block 2, and the fixed field function
constexpr Bdf kE0{0, 17, 1};      // hub port 0's block 4
constexpr Bdf kHubExt{0, 13, 7};
constexpr Bdf kControl{0, 20, 2};  // mask registers, link status 0xD4
// Register 0x9C here carries the status mailbox: the progress code in byte 3 and the phase status
// in byte 2. 0xA4060000 is status 6 under progress 0xA4.
constexpr Bdf kMailbox{0, 20, 1};

// Shared ground for the phase tests. A test fills in the host records and registers, runs one
// phase through Run, then checks the register accesses and statuses it produced. These views cover
// just the latest Run, which is why a test can run a phase twice and still expect an empty list or
// an exact count.
class LateSettingsTest : public ModelTest {
 protected:
  void SetUp() override {
    BuildTopology();
    for (Bdf f : {kFields, kE0, kHubExt, kControl, kMailbox, Bdf{0, 13, 0}, Bdf{0, 13, 1}}) {
      Answer(f);
    }
  }

  // Turns a pointer to a record into the 32-bit address by which host block records refer to each
  // other: the block's base plus the record's byte offset. The record must lie inside host(), or
  // the offset means nothing. A record 0x40 bytes into the block gives kHostBlockAddress + 0x40.
  u32 PhysOfRecord(const void* record) {
    return kHostBlockAddress +
           static_cast<u32>(static_cast<const u8*>(record) - reinterpret_cast<const u8*>(&host()));
  }
};

// Hub node identifiers.

TEST_F(LateSettingsTest, Register4CByRevisionAndSocket) {
  // Bits 24..22 take the low three bits of node_id, and bit 0 is cleared when they do. Identifier
  // 12 is binary 1100, so its low bits are 100 and 4 << 22 gives 0x01000000. On revision 15 with
  // socket 0 or no processor, bit 0 is set instead and bits 24..22 keep what they held.
  struct Case {
    const char* name;
    u8 revision;
    u8 processor_present, socket, node_id;
    u32 before, after;
    bool bits24_22_written;
  };
  const Case cases[] = {
      {"rev 15, socket 0: bit 0 alone", 15, 1, 0, 12, 0x01C00000, 0x01C00001, false},
      {"rev 15, socket 1: low three bits of 12", 15, 1, 1, 12, 0x00000001, 0x01000000, true},
      {"rev 16: identifier whatever the socket", 16, 1, 0, 5, 0x00000001, 0x01400000, true},
      {"rev 19, socket 1", 19, 1, 1, 7, 0xFFFFFFFF, 0xFFFFFFFE, true},
      {"rev 16, no processor: 0", 16, 0, 1, 5, 0x01C00001, 0x00000000, true},
      {"rev 15, no processor: socket ignored", 15, 0, 1, 5, 0x0, 0x1, false},
  };
  for (const Case& c : cases) {
    // Rebuilding for each case sets the hub revision and keeps one case's records from leaking
    // into the next, so the processor fields must be set after this call.
    BuildTopology(c.revision);
    processor().present = c.processor_present;
    processor().socket = c.socket;
    processor().node_id = c.node_id;
    SetReg(kFields, 0x4C, c.before);
    Run([&] { ProgramHubNodeIds(ctx()); });
    EXPECT_EQ(c.after, Reg(kFields, 0x4C)) << c.name;
    // The write count tells the two paths apart even where the final value might not: one write
    // when bit 0 alone is set, two when the identifier goes in as well.
    EXPECT_EQ(c.bits24_22_written ? 2u : 1u, WritesTo(kFields, 0x4C).size()) << c.name;
  }
}

// The result is 1 only when the bit was written. For socket 1 on revision 15, and for revision 16,
// it is 0 and no register is even read, which leaves the caller free to take the identifier path.
TEST_F(LateSettingsTest, TrySetBit0ReportsWhetherItWrote) {
  BuildTopology(15);
  Run([&] { EXPECT_EQ(1, TrySetReg4CBit0(ctx(), hub())); });
  EXPECT_EQ(std::vector<u32>{1}, WritesTo(kFields, 0x4C));
  processor().socket = 1;
  Run([&] { EXPECT_EQ(0, TrySetReg4CBit0(ctx(), hub())); });
  EXPECT_TRUE(RegisterAccesses().empty());
  BuildTopology(16);
  Run([&] { EXPECT_EQ(0, TrySetReg4CBit0(ctx(), hub())); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

// Eight fields from bit 16 in steps of 6, ORed with the identifier: a wider
// identifier spills into the next field, and bits past 63 are lost.
TEST_F(LateSettingsTest, Register80IdentifierFields) {
  // Identifier 5 is repeated at bits 16, 22, 28 and so on up to 58. With 0x41, bit 6 of each copy
  // lands on bit 0 of the next field, which is already set, and the last copy's bit 6 would be bit
  // 64 and drops out. The result is therefore the same as for identifier 1.
  struct Case {
    u8 present;
    u8 node_id;
    u64 before, after;
  };
  const Case cases[] = {
      {1, 5, 0, 0x1451451451450001},
      {1, 0x41, 0, 0x0410410410410001},
      {1, 0xFF, 0, 0xFFFFFFFFFFFF0001},
      {1, 5, 0x8000000000000002, 0x9451451451450003},  // bits that read 1 stay 1
      {0, 5, 0, 0x1},                                  // no processor: only bit 0
  };
  for (const Case& c : cases) {
    BuildTopology(16);
    processor().present = c.present;
    processor().node_id = c.node_id;
    SetReg64(kFields, 0x80, c.before);
    Run([&] { ProgramHubNodeIds(ctx()); });
    EXPECT_EQ(c.after, Reg64(kFields, 0x80)) << std::hex << int(c.node_id);
    // The 64-bit value goes out as two 32-bit halves, each written once, so all eight fields must
    // be gathered before the first write.
    EXPECT_EQ(1u, WritesTo(kFields, 0x80).size());
    EXPECT_EQ(1u, WritesTo(kFields, 0x84).size());
  }
}

TEST_F(LateSettingsTest, NodeIdStatusesAndRegister8C) {
  host().reg8c_write = 1;
  SetReg(kFields, 0x8C, 0x12345678);
  Run([&] { ProgramHubNodeIds(ctx()); });
  // Status 2 is not part of this phase's sequence; the codes go from 1 straight to 3.
  EXPECT_EQ((std::vector<u8>{1, 3, 4, 5, 6, 7, 8}), PhaseStatuses());
  // The register is overwritten without being read, so nothing of the old 0x12345678 survives.
  EXPECT_EQ(std::vector<u32>{0x8B}, WritesTo(kFields, 0x8C));
  EXPECT_TRUE(ReadsOf(kFields, 0x8C).empty());
  EXPECT_EQ(Addr(kFields, 0x8C), RegisterAccesses().back().address);

  // Without a hub the phase still reports its full status sequence but touches no register, so the
  // statuses alone do not show that anything was programmed.
  hub().present = 0;
  Run([&] { ProgramHubNodeIds(ctx()); });
  EXPECT_EQ((std::vector<u8>{1, 3, 4, 5, 6, 7, 8}), PhaseStatuses());
  EXPECT_TRUE(RegisterAccesses().empty());

  hub().present = 1;
  host().reg8c_write = 0;
  Run([&] { ProgramHubNodeIds(ctx()); });
  EXPECT_FALSE(Touched(kFields, 0x8C));
}

// Register 0x80 lies between statuses 7 and 8, register 0x8C after 8; the
// 0xE0 cycle between statuses 5 and 6.
TEST_F(LateSettingsTest, RegistersBetweenTheirStatuses) {
  using model::Op;
  host().reg8c_write = 1;
  Run([&] { ProgramHubNodeIds(ctx()); });
  // The read of the low half and the write of the high half bracket the whole 64-bit cycle, so
  // checking these two places all of it between the statuses.
  EXPECT_TRUE(InOrder({StatusPosition(7), PositionOf(Op::kRead, kFields, 0x80),
                       PositionOf(Op::kWrite, kFields, 0x84), StatusPosition(8),
                       PositionOf(Op::kWrite, kFields, 0x8C)}));
  Run([&] { ProgramHubPortRegE0(ctx()); });
  EXPECT_TRUE(InOrder({StatusPosition(5), PositionOf(Op::kRead, kE0, 0xE0),
                       PositionOf(Op::kWrite, kE0, 0xE4), StatusPosition(6)}));
}

// Hub port masks.

TEST_F(LateSettingsTest, MaskRegistersByRevisionAndChoice) {
  // Setting ORs a pattern in: the first register gets 0x175A up to revision 18 and 0x1FF2 from 19
  // on, the second 0xEFF1F. Clearing removes all of bits 12..0 from the first register, whatever
  // the revision, and the same 0xEFF1F bits from the second: 0xFFFFFFFF becomes 0xFFF100E0.
  struct Case {
    const char* name;
    u8 revision;
    u8 mask_set;
    u32 first_before, first_after;
    u32 second_before, second_after;
  };
  const Case cases[] = {
      {"set, rev 18", 18, 1, 0x0, 0x175A, 0x0, 0xEFF1F},
      {"set, rev 16", 16, 1, 0xFFFF0000, 0xFFFF175A, 0xFFFFFFFF, 0xFFFFFFFF},
      {"set, rev 19", 19, 1, 0x0, 0x1FF2, 0x0, 0xEFF1F},
      {"set, rev 20", 20, 1, 0x0, 0x1FF2, 0x0, 0xEFF1F},
      {"clear, rev 18", 18, 0, 0xFFFFFFFF, 0xFFFFE000, 0xFFFFFFFF, 0xFFF100E0},
      {"clear, rev 19", 19, 0, 0xFFFFFFFF, 0xFFFFE000, 0x000EFF1F, 0x0},
  };
  for (const Case& c : cases) {
    BuildTopology(c.revision);
    hub().ports[0].active = 1;
    host().hub_port_mask_set = c.mask_set;
    SetReg(kControl, 0x204, c.first_before);
    SetReg(kControl, 0x234, c.second_before);
    SetReg(kControl, 0x80, 0xFFFFFFFF);
    Run([&] { ConfigureHubPortMasks(ctx(), hub()); });
    EXPECT_EQ(std::vector<u32>{c.first_after}, WritesTo(kControl, 0x204)) << c.name;
    EXPECT_EQ(std::vector<u32>{c.second_after}, WritesTo(kControl, 0x234)) << c.name;
    // Bits 9 and 8 are cleared whether the masks are being set or cleared.
    EXPECT_EQ(std::vector<u32>{0xFFFFFCFF}, WritesTo(kControl, 0x80)) << c.name;
    EXPECT_TRUE(PhaseStatuses().empty());
  }
}

TEST_F(LateSettingsTest, MaskRegistersOfActivePortsOnly) {
  hub().ports[1].active = 1;
  Run([&] { ConfigureHubPortMasks(ctx(), hub()); });
  // Port 1's mask registers lie 0x80 above port 0's: 0x204 becomes 0x284 and 0x234 becomes 0x2B4.
  // Register 0x80 is shared by both ports.
  EXPECT_EQ(1u, WritesTo(kControl, 0x284).size());
  EXPECT_EQ(1u, WritesTo(kControl, 0x2B4).size());
  EXPECT_FALSE(Touched(kControl, 0x204));
  EXPECT_FALSE(Touched(kControl, 0x234));
  EXPECT_EQ(1u, WritesTo(kControl, 0x80).size());

  hub().ports[0].active = 1;
  Run([&] { ConfigureHubPortMasks(ctx(), hub()); });
  EXPECT_EQ(2u, WritesTo(kControl, 0x80).size());  // once per active port

  hub().ports[0].active = 0;
  hub().ports[1].active = 0;
  Run([&] { ConfigureHubPortMasks(ctx(), hub()); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

// The bit is ORed into the value read, so 0x1 becomes 0x400001. On the other revisions the
// register is not even read.
TEST_F(LateSettingsTest, Bit22OfRegisterFE4OnRevisions18And19) {
  for (u8 revision : {17, 18, 19, 20}) {
    BuildTopology(revision);
    hub().ports[0].active = 1;
    SetReg({0, 13, 0}, 0xFE4, 0x1);
    Run([&] { ConfigureHubPortMasks(ctx(), hub()); });
    const bool expected = revision == 18 || revision == 19;
    EXPECT_EQ(expected, Touched({0, 13, 0}, 0xFE4)) << int(revision);
    if (expected) {
      EXPECT_EQ(std::vector<u32>{0x400001}, WritesTo({0, 13, 0}, 0xFE4));
    }
  }
}

// Late hub settings.

TEST_F(LateSettingsTest, Register30EByteClearsBit20Of30C) {
  SetReg(kHubExt, 0x30C, 0xFFFFFFFF);
  // Byte 0x30E is bits 23..16 of the dword at 0x30C, so its bit 4 is the dword's bit 20. One byte
  // read and one byte write leave the neighbouring bytes alone.
  Run([&] { ClearHubReg30EBit4(hub()); });
  EXPECT_EQ(0xFFEFFFFFu, Reg(kHubExt, 0x30C));
  const auto accesses = RegisterAccesses();
  ASSERT_EQ(2u, accesses.size());
  EXPECT_EQ(1, accesses[0].width);
  EXPECT_EQ(1, accesses[1].width);
  EXPECT_EQ(Addr(kHubExt, 0x30E), accesses[1].address);
}

// Register 0x44/0x48 takes one bit for the node beyond hub port 1: none
// without a peer, and none for an identifier past bit 63.
TEST_F(LateSettingsTest, PeerMask) {
  // Node n sets bit n of a 64-bit mask split over 0x44 and 0x48: node 40 is bit 8 of the high
  // half, 0x100. Identifiers of 64 and up need a check of their own, because shifting a 64-bit
  // value by 64 or more is undefined in C++.
  struct Case {
    const char* name;
    u8 active;
    bool peer;
    u8 node_id;
    u32 low, high;
  };
  const Case cases[] = {
      {"inactive", 0, true, 5, 0, 0},     {"no peer", 1, false, 5, 0, 0},
      {"node 5", 1, true, 5, 0x20, 0},    {"node 0", 1, true, 0, 0x1, 0},
      {"node 40", 1, true, 40, 0, 0x100}, {"node 63", 1, true, 63, 0, 0x80000000},
      {"node 64", 1, true, 64, 0, 0},     {"node 200", 1, true, 200, 0, 0},
  };
  for (const Case& c : cases) {
    BuildTopology();
    PortRecord& port1 = hub().ports[1];
    port1.active = c.active;
    // The peer field holds a host block address, not a pointer. The phase has to follow it to the
    // processor's port record to reach node_id.
    if (c.peer) port1.peer = PhysOfRecord(&processor().ports[1]);
    processor().node_id = c.node_id;
    // All ones beforehand show that the mask is replaced rather than merged: a node 5 result of
    // 0x20 could not come from an OR.
    SetReg64(kFields, 0x44, ~0ull);
    Run([&] { ProgramHubPeerMask(ctx(), hub()); });
    EXPECT_EQ(std::vector<u32>{c.low}, WritesTo(kFields, 0x44)) << c.name;
    EXPECT_EQ(std::vector<u32>{c.high}, WritesTo(kFields, 0x48)) << c.name;
    // The enable is written even when the mask is zero, for an inactive port or a missing peer as
    // much as for a real one.
    EXPECT_EQ(std::vector<u32>{1}, WritesTo(kFields, 0x40)) << c.name;
    EXPECT_TRUE(ReadsOf(kFields, 0x44).empty() && ReadsOf(kFields, 0x40).empty()) << c.name;
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4}), PhaseStatuses()) << c.name;
  }
}

TEST_F(LateSettingsTest, Revision19LateFix) {
  // The fix needs revision 19 or later and bit 31 of the status register clear; 0x7FFFFFFF, with
  // every other bit set, still lets it through. With bit 31 set the registers keep their values,
  // and on revision 18 nothing is accessed, not even the status.
  struct Case {
    u8 revision;
    u32 status;  // device 20 function 2 register 0xD4
    bool cleared;
    bool any_access;
  };
  const Case cases[] = {
      {19, 0x00000000, true, true},
      {20, 0x7FFFFFFF, true, true},
      {19, 0x80000000, false, true},
      {18, 0x00000000, false, false},
  };
  for (const Case& c : cases) {
    BuildTopology(c.revision);
    SetReg(kControl, 0xD4, c.status);
    SetReg(kHubExt, 0x30C, 0xFFFFFFFF);
    SetReg(kFields, 0x40, 0x3);
    Run([&] { ApplyHubRev19LateFix(ctx()); });
    EXPECT_EQ(c.cleared ? 0xFFEFFFFFu : 0xFFFFFFFFu, Reg(kHubExt, 0x30C)) << int(c.revision);
    // Only bit 0, the enable, is cleared: 0x3 becomes 0x2.
    EXPECT_EQ(c.cleared ? 0x2u : 0x3u, Reg(kFields, 0x40)) << int(c.revision);
    EXPECT_EQ(c.any_access, !RegisterAccesses().empty()) << int(c.revision);
  }
  BuildTopology(19);
  hub().present = 0;
  Run([&] { ApplyHubRev19LateFix(ctx()); });
  EXPECT_TRUE(RegisterAccesses().empty());
}

TEST_F(LateSettingsTest, RegisterE0WithAndWithoutOption) {
  // Bits 13..7 are cleared and bit 0 is set in each case; the option also sets bits 5 and 1. So
  // 0x00003F80 without the option becomes 0x1, and 0 with it becomes 0x23. Without the option bits
  // 5 and 1 are kept, not cleared, as the first case shows.
  struct Case {
    u8 option;
    u32 low_before, low_after;
  };
  const Case cases[] = {
      {0, 0xFFFFFFFF, 0xFFFFC07F},
      {1, 0xFFFFFFFF, 0xFFFFC07F},
      {1, 0x00000000, 0x00000023},
      {0, 0x00003F80, 0x00000001},
  };
  for (const Case& c : cases) {
    host().port_e0_option = c.option;
    SetReg64(kE0, 0xE0, (u64{0xDEADBEEF} << 32) | c.low_before);
    Run([&] { ProgramHubPortRegE0(ctx()); });
    EXPECT_EQ(std::vector<u32>{c.low_after}, WritesTo(kE0, 0xE0)) << std::hex << c.low_before;
    // The high half is written back as it was read.
    EXPECT_EQ(std::vector<u32>{0xDEADBEEF}, WritesTo(kE0, 0xE4));
    EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6}), PhaseStatuses());
  }
  hub().present = 0;
  Run([&] { ProgramHubPortRegE0(ctx()); });
  // The whole trace is empty, so unlike the node identifier phase this one skips its statuses too
  // when the hub is absent.
  EXPECT_TRUE(p.trace().empty());
}

// A complete call.

// One good link between processor port 0 and hub port 0, on a boot that
// finds nothing left to reset for.
class CompleteCallTest : public LateSettingsTest {
 protected:
  void SetUp() override {
    // The base must run first: it makes hub port 1's function answer, which the last line of this
    // method then undoes.
    LateSettingsTest::SetUp();
    SetReg({kProcessorBus, 0, 0}, 0x00, 0x2C721A2B);
    SetReg({kProcessorBus, 0, 0}, 0x08, 0x02);
    SetReg({kProcessorBus, 2, 1}, 0x00, 0x00001A2B);
    SetReg({kProcessorBus, 2, 1}, 0x80, 0x04000001);  // link up, good state
    SetReg({kProcessorBus, 2, 1}, 0x50, 0x18121212);  // ratio 18
    SetReg({kProcessorBus, 2, 0}, 0x50, 0x80000000);  // role
    Answer({kProcessorBus, 3, 0});
    SetReg({0, 20, 0}, 0x08, 19);
    SetReg({0, 13, 0}, 0x840, 0x04000001);
    SetReg({0, 16, 0}, 0xCC, 0x00000200);  // base 2
    SetReg({0, 16, 0}, 0xD4, 0x00000700);  // peer map byte 2
    Answer({0, 22, 0});
    // The hub's tuning registers already at their targets, as a settled boot finds them.
    SetReg({0, 16, 0}, 0xF8, 0x11111164);
    SetReg({0, 13, 0}, 0xFE4, 1u << 23);
    SetReg({0, 13, 1}, 0x00, 0xFFFFFFFF);  // hub port 1 does not answer
  }
};

// Returns the leading part of wanted that occurs in codes in the same order, skipping other codes
// in between. Matching stops at the first code not found: codes {A0, A5, A1} against {A0, A1, A2}
// give {A0, A1}, so a failed comparison shows which step is missing.
std::vector<u8> Subsequence(const std::vector<u8>& codes, const std::vector<u8>& wanted) {
  std::vector<u8> found;
  size_t next = 0;
  for (u8 c : codes) {
    if (next < wanted.size() && c == wanted[next]) {
      found.push_back(c);
      ++next;
    }
  }
  return found;
}

TEST_F(CompleteCallTest, ProgressOrderAndOutcome) {
  EXPECT_EQ(model::CallEnd::kReturned, p.Call());
  const std::vector<u8> codes = ProgressPortBytes();
  const std::vector<u8> wanted = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA};
  EXPECT_EQ(wanted, Subsequence(codes, wanted));
  // Must be an ASSERT: stepping back six from the end of a shorter vector would be undefined.
  ASSERT_GE(codes.size(), 6u);
  EXPECT_EQ((std::vector<u8>{0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA}),
            std::vector<u8>(codes.end() - 6, codes.end()));
  EXPECT_EQ(0xEAu, Reg(kMailbox, 0x9C) >> 24);
  EXPECT_EQ(OUTCOME_FLAG_COMPLETE | OUTCOME_FLAG_LINKS_GOOD, host().outcome_flags);
  EXPECT_EQ(1, host().current_link_rate);
  EXPECT_EQ(0, host().reset_kind);
}

// Each late phase runs under the progress code written before it, and the
// three hub-present settings run in their order: the revision-19 fix clears
// the enable that the peer mask step has just written.
TEST_F(CompleteCallTest, LatePhasesRunUnderTheirProgressCodes) {
  ASSERT_EQ(model::CallEnd::kReturned, p.Call());
  const auto& t = p.trace();
  // Progress code in force at each access, and the last access of a kind.
  std::vector<u8> progress(t.size(), 0);
  u8 current = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].op == model::Op::kIoWrite && t[i].address == 0x80)
      current = static_cast<u8>(t[i].value);
    progress[i] = current;
  }
  // Takes the last match, not the first, because a register can be written by more than one step:
  // register 0x40 is written by the peer mask step and again by the revision-19 fix. Returns -1
  // when there is no match.
  const auto last = [&](model::Op op, Bdf f, u32 reg) {
    int found = -1;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i].op == op && t[i].address == Addr(f, reg)) found = static_cast<int>(i);
    }
    return found;
  };
  using model::Op;
  struct Marker {
    const char* name;
    Op op;
    Bdf f;
    u32 reg;
    u8 code;
  };
  // Listed in the order the steps must run. The loop checks each marker's progress code and that
  // it comes strictly after the one before, so a new entry has to go in at its place in time.
  const Marker markers[] = {
      {"hub port masks", Op::kWrite, kControl, 0x204, 0xA4},
      {"hub parameter check", Op::kRead, {0, 16, 0}, 0xF8, 0xAA},
      {"platform mode defaults", Op::kWrite, {kProcessorBus, 3, 0}, 0x70, 0xAA},
      {"register 0x30E", Op::kWrite, kHubExt, 0x30E, 0xAB},
      {"peer mask", Op::kWrite, kFields, 0x44, 0xAB},
      {"revision-19 late fix", Op::kWrite, kFields, 0x40, 0xAB},
      {"node identifiers", Op::kWrite, kFields, 0x80, 0xAC},
      {"allocation split", Op::kWrite, {kProcessorBus, 0, 0}, 0x60, 0xAD},
      {"node bits", Op::kWrite, kFields, 0x58, 0xAD},
      {"register 0xE0", Op::kWrite, kE0, 0xE0, 0xAE},
  };
  int previous = -1;
  for (const Marker& m : markers) {
    const int at = last(m.op, m.f, m.reg);
    // Stops the test before a -1 could be used as an index into progress.
    ASSERT_GE(at, 0) << m.name;
    EXPECT_EQ(m.code, progress[at]) << m.name;
    EXPECT_LT(previous, at) << m.name;
    previous = at;
  }
  // Platform mode settings come after hub tuning's last status.
  int tuning_done = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].op == Op::kWrite && t[i].address == Addr(kMailbox, 0x9C) && t[i].value == 0xAA030000)
      tuning_done = static_cast<int>(i);
  }
  ASSERT_GE(tuning_done, 0);
  EXPECT_LT(tuning_done, last(Op::kWrite, {kProcessorBus, 3, 0}, 0x70));
  // The peer mask step writes 1 here, so a clear bit in the final state shows that the fix ran
  // after it and had the last word.
  EXPECT_EQ(0u, Reg(kFields, 0x40) & 1);
  EXPECT_EQ(0u, Reg(kHubExt, 0x30C) & (1u << 20));
}

// The mask registers are set up right after discovery: the last mailbox
// write before them is discovery's final status, under progress 0xA4.
TEST_F(CompleteCallTest, PortMasksFollowDiscovery) {
  host().hub_port_mask_set = 1;
  p.Call();
  const auto& t = p.trace();
  const u32 first_mask = Addr(kControl, 0x204);
  const auto mask_write = std::find_if(t.begin(), t.end(), [&](const model::Access& a) {
    return a.op == model::Op::kWrite && a.address == first_mask;
  });
  ASSERT_NE(t.end(), mask_write);
  // This is the set pattern for revision 19, the revision the fixture gives the hub.
  EXPECT_EQ(0x1FF2u, mask_write->value);
  const u32 mailbox = Addr(kMailbox, 0x9C);
  // A reverse iterator made from mask_write refers to the access just before it, so the search
  // walks backwards from there and finds the nearest earlier mailbox write.
  const auto last_mailbox = std::find_if(
      std::make_reverse_iterator(mask_write), t.rend(),
      [&](const model::Access& a) { return a.op == model::Op::kWrite && a.address == mailbox; });
  ASSERT_NE(t.rend(), last_mailbox);
  EXPECT_EQ(0xA4060000u, last_mailbox->value);
  EXPECT_EQ(0x12, processor().node_id);
}

}  // namespace
}  // namespace linkinit::testing
