// The entry's set-up: the fill, the first accesses of every call, and the
// processor identity.
#include "flow/entry.h"
#include "hw_access/processor_identity.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

// The count is in bytes, and only whole units are written: 5 bytes in units of 2 give two units,
// and the fifth byte keeps its 0x11. With unit 4, a count of 7 fills 4 bytes and 8 fills all.
TEST(MemFill, UnitsAndLeftoverBytes) {
  struct Case {
    u8 unit;
    u32 count;
    const char* expected;  // 8 bytes after the fill of a buffer of 0x11
  };
  const Case cases[] = {
      {1, 5, "\xAA\xAA\xAA\xAA\xAA\x11\x11\x11"},
      {2, 5, "\xAA\xBB\xAA\xBB\x11\x11\x11\x11"},
      {4, 7, "\xAA\xBB\xCC\xDD\x11\x11\x11\x11"},
      {4, 8, "\xAA\xBB\xCC\xDD\xAA\xBB\xCC\xDD"},
  };
  for (const Case& c : cases) {
    u8 buf[8];
    std::memset(buf, 0x11, sizeof buf);
    // The pattern's low byte lands first in memory, so unit 1 repeats 0xAA and unit 2 repeats 0xAA
    // 0xBB.
    MemFill(buf, 0xDDCCBBAA, c.count, c.unit);
    EXPECT_EQ(0, std::memcmp(buf, c.expected, 8)) << int(c.unit) << " " << c.count;
  }
}

class EntryTest : public ModelTest {};

// A unit of 3 must end the call as fatal before the first store; the first and last bytes are
// looked at to show this.
TEST_F(EntryTest, OtherUnitWritesNothingAndNeverReturns) {
  u8 buf[4] = {1, 2, 3, 4};
  EXPECT_EQ(model::CallEnd::kFatal, Run([&] { MemFill(buf, 0, 4, 3); }));
  EXPECT_EQ(1, buf[0]);
  EXPECT_EQ(4, buf[3]);
}

// The first accesses of every call, up to progress 0xA2.
TEST_F(EntryTest, CallStartsWithScratchProgressIdentityAndPublish) {
  Answer({0, 20, 1});
  // 0xFEE00900 already has bit 11 set, so the expected list goes from the rdmsr straight to the
  // APIC read, with no wrmsr between.
  p.processor().apic_base_msr = 0xFEE00900;
  p.processor().apic_id = 0x02000000;
  p.processor().cpuid_0b_1_eax = 1;
  p.Call();
  const auto& t = p.trace();
  // Must be fatal, because the loop below indexes the trace without a bounds check.
  ASSERT_GE(t.size(), 14u);
  const u32 mailbox = Addr({0, 20, 1}, 0x9C);
  const u32 context = kHostBlockAddress + LINK_CONTEXT_OFFSET;
  using model::Op;
  struct Want {
    Op op;
    u32 address;
    u64 value;
  };
  // Each progress step goes to port 0x80 first and then to the top byte of the mailbox: 0xA1
  // becomes 0xA1000000. The context address is published only after step 0xA1 is reported.
  const Want want[] = {
      {Op::kWrite, Addr({0, 20, 1}, 0xA8), 0x01700000},
      {Op::kIoWrite, 0x80, 0xA0},
      {Op::kWrite, mailbox, 0xA0000000},
      {Op::kRdmsr, 0x1B, 0xFEE00900},
      {Op::kRead, 0xFEE00020, 0x02000000},
      {Op::kCpuid, 0xB, 1},
      {Op::kIoWrite, 0x80, 0xA1},
      {Op::kWrite, mailbox, 0xA1000000},
      {Op::kWrite, Addr({kProcessorBus, 2, 0}, 0x80), context},
      {Op::kWrite, Addr({kProcessorBus, 2, 4}, 0x80), context},
      {Op::kIoWrite, 0x80, 0xA2},
      {Op::kWrite, mailbox, 0xA2000000},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(want[i].op, t[i].op) << i;
    EXPECT_EQ(want[i].address, t[i].address) << i;
    EXPECT_EQ(want[i].value, t[i].value) << i;
  }
  EXPECT_EQ(1, processor().socket);  // APIC ID 2 with one bit below the package
  EXPECT_EQ(NODE_SIGNATURE, hub().signature);
}

// Switching on sets bit 11 and keeps the rest, upper half included: 0x100 becomes 0x900. The
// second run finds the MSR as the first left it, so the wrmsr is gone.
TEST_F(EntryTest, ApicIsSwitchedOnOnlyWhenOff) {
  BuildContext();
  p.processor().apic_base_msr = 0x12345678FEE00100ull;  // bit 11 clear
  Run([&] { ReadLocalApicId(); });
  ASSERT_EQ(model::Op::kWrmsr, p.trace()[1].op);
  EXPECT_EQ(0x12345678FEE00900ull, p.trace()[1].value);
  EXPECT_EQ(0xFEE00020u, p.trace()[2].address);
  Run([&] { ReadLocalApicId(); });
  EXPECT_EQ(2u, p.trace().size());  // rdmsr, then the APIC read
}

// The ID sits in the top byte and is shifted right by the low five bits of eax: for 0x04000000 and
// 0x22, 4 >> 2 gives socket 1. ID 2 unshifted is expected as socket 0.
TEST_F(EntryTest, SocketFromApicIdAndCpuidShift) {
  struct Case {
    u32 apic_id;
    u32 eax;
    u8 socket;
  };
  for (const Case& c : {Case{0x02000000, 1, 1}, Case{0x02000000, 0, 0}, Case{0x01000000, 0, 1},
                        Case{0x04000000, 0x22, 1}}) {
    BuildContext();
    p.processor().apic_id = c.apic_id;
    p.processor().cpuid_0b_1_eax = c.eax;
    host().uncore_bus = 0xFF;
    Run([&] { IdentifyProcessor(ctx()); });
    EXPECT_EQ(c.socket, processor().socket) << std::hex << c.apic_id << " " << c.eax;
    EXPECT_EQ(0xFF, processor().bus);
    EXPECT_EQ(1, processor().present);
    EXPECT_EQ(1, processor().boot_node);
    // Identification fills in the processor's node only; the hub's fields must still be zero.
    EXPECT_EQ(0, hub().bus);
    EXPECT_EQ(0, hub().socket);
    EXPECT_EQ(0, hub().present);
  }
}

}  // namespace
}  // namespace linkinit::testing
