// Configuration access: address encoding, widths, and the 64-bit pairs.
#include "hw_access/pci.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

// The width goes in bits 31:28, the bus from bit 20, the device from bit 15, the function from bit
// 12 and the register in the low 12 bits. Oversized fields are cut so they cannot spill into a
// neighbour: device 33 becomes 1, function 9 becomes 1. Width 3 is encoded like the others.
TEST(MakePciAddress, EncodesAndMasksEachField) {
  struct Case {
    u8 width, bus, device, function;
    u32 reg, expected;
  };
  const Case cases[] = {
      {4, 0, 20, 1, 0x9C, 0x40000000u | (20u << 15) | (1u << 12) | 0x9C},
      {1, 255, 31, 7, 0xFFF, 0x1FFFFFFFu},
      {2, 0, 33, 9, 0x1ABC,
       0x20000000u | (1u << 15) | (1u << 12) | 0xABC},  // device, function, reg cut
      {3, 1, 0, 0, 0, 0x30100000u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, MakePciAddress(c.width, c.bus, c.device, c.function, c.reg));
  }
}

class PciAccessTest : public ModelTest {
 protected:
  void SetUp() override { BuildContext(); }
};

TEST_F(PciAccessTest, EachWidthIsOneAccessAtTheWindowAddress) {
  Answer({0, 20, 1});
  SetReg({0, 20, 1}, 0x9C, 0x11223344);
  Run([&] {
    EXPECT_EQ(0x11223344u, PciRead32(ctx(), 0, 20, 1, 0x9C));
    EXPECT_EQ(0x3344u, PciRead16(ctx(), 0, 20, 1, 0x9C));
    EXPECT_EQ(0x22u, PciRead8(ctx(), 0, 20, 1, 0x9E));
    PciWrite8(ctx(), 0, 20, 1, 0x9F, 0xAB);
    PciWrite16(ctx(), 0, 20, 1, 0x9C, 0xBEEF);
  });
  // Each Run starts a new trace and SetReg is not recorded, so these five are exactly the calls
  // above.
  ASSERT_EQ(5u, p.trace().size());
  const u32 addr = kWindowBase + 20 * (1u << 15) + (1u << 12) + 0x9C;
  EXPECT_EQ(addr, p.trace()[0].address);
  EXPECT_EQ(4, p.trace()[0].width);
  EXPECT_EQ(2, p.trace()[1].width);
  EXPECT_EQ(addr + 2, p.trace()[2].address);
  EXPECT_EQ(1, p.trace()[2].width);
  // Bytes are little-endian: 0xAB lands in the top byte, 0xBEEF in the low two, and 0x22 at 0x9E
  // stays.
  EXPECT_EQ(0xAB22BEEFu, Reg({0, 20, 1}, 0x9C));
}

TEST_F(PciAccessTest, AbsentFunctionReadsAllOnesAndIgnoresWrites) {
  Run([&] {
    EXPECT_EQ(0xFFu, PciRead8(ctx(), 3, 4, 5, 0));
    EXPECT_EQ(0xFFFFu, PciRead16(ctx(), 3, 4, 5, 0));
    EXPECT_EQ(0xFFFFFFFFu, PciRead32(ctx(), 3, 4, 5, 0));
    PciWrite32(ctx(), 3, 4, 5, 0, 0);
  });
  // The dropped write must not bring the function into being, though it still counts as the fourth
  // access.
  EXPECT_EQ(nullptr, p.FindFunction(3, 4, 5));
  EXPECT_EQ(4u, p.trace().size());
}

TEST_F(PciAccessTest, WidthNibbleThreeMakesNoAccess) {
  // A pointer argument reads and a plain value writes. The mark differs from the all ones an
  // absent function would return, so even a stray read would show.
  u32 destination = 0x5A5A5A5A;
  Run([&] {
    PciAccess(ctx(), MakePciAddress(3, 0, 20, 1, 0x9C), &destination);
    PciAccess(ctx(), MakePciAddress(3, 0, 20, 1, 0x9C), u32{1});
  });
  EXPECT_TRUE(p.trace().empty());
  EXPECT_EQ(0x5A5A5A5Au, destination);
}

TEST_F(PciAccessTest, SixtyFourBitsAreTwoDwordsLowFirst) {
  Answer({0, 16, 1});
  Answer({0, 16, 2});
  SetReg({0, 16, 2}, 0x000, 0xCAFE0000);
  Run([&] {
    PciWrite64(ctx(), 0, 16, 1, 0xD0, 0x11111111, 0x22222222);
    // Offset 0xFFC: the high dword is the next function's first.
    EXPECT_EQ(0xCAFE0000ull << 32, PciRead64(ctx(), 0, 16, 1, 0xFFC) & 0xFFFFFFFF00000000ull);
  });
  ASSERT_EQ(4u, p.trace().size());
  EXPECT_EQ(Addr({0, 16, 1}, 0xD0), p.trace()[0].address);
  EXPECT_EQ(0x11111111u, p.trace()[0].value);
  EXPECT_EQ(Addr({0, 16, 1}, 0xD4), p.trace()[1].address);
  EXPECT_EQ(Addr({0, 16, 2}, 0x000), p.trace()[3].address);
}

// Nothing answers on bus 255, but the address is traced all the same: 0xE0000000 + 0x0FF00000 =
// 0xEFF00000.
TEST_F(PciAccessTest, BusIsTakenAsAFullByte) {
  Run([&] { PciRead32(ctx(), 255, 0, 0, 0); });
  EXPECT_EQ(kWindowBase + (255u << 20), p.trace()[0].address);
}

}  // namespace
}  // namespace linkinit::testing
