// Progress port, status mailbox byte rules and the fatal history.
#include "status/progress.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

// Calls the status functions on the model and reads back what they leave in the mailbox at 0x9C,
// in the fatal history at 0xA0 and on the progress port. Each test seeds the registers or host
// fields first and makes its calls inside Run, which also tells how the call ended.
constexpr Bdf kScratch{0, 20, 1};

class ProgressTest : public ModelTest {
 protected:
  void SetUp() override {
    Answer(kScratch);
    BuildContext();
  }
  u32 Mailbox() const { return Reg(kScratch, 0x9C); }
};

TEST_F(ProgressTest, UpperBytesRuleTheLowerOnes) {
  SetReg(kScratch, 0x9C, 0x11223344);
  // Keeps the top byte, puts 5 below it and clears the two lower bytes: 0x11223344 becomes
  // 0x11050000.
  Run([&] { SetPhaseStatus(ctx(), 5); });
  EXPECT_EQ(0x11050000u, Mailbox());
  Run([&] { SetStatusByte0(ctx(), 9); });
  EXPECT_EQ(0x11050009u, Mailbox());
  // Byte 0 keeps its 09 here; only byte 1 changes.
  Run([&] { SetStatusByte1(ctx(), 0x12); });
  EXPECT_EQ(0x11051209u, Mailbox());
  Run([&] { ReportProgress(ctx(), 0xA3); });
  EXPECT_EQ(0xA3000000u, Mailbox());
  // The progress write is plain: no read of the old value.
  EXPECT_TRUE(ReadsOf(kScratch, 0x9C).empty());
  EXPECT_EQ(std::vector<u8>{0xA3}, ProgressPortBytes());
}

TEST_F(ProgressTest, ProgressPortOverride) {
  struct Case {
    u8 override_flag;
    u16 port;
    u16 expected;
  };
  // Any non-zero flag turns the override on, as 7 does; with 0 the named port is ignored and 0x80
  // is used.
  for (const Case& c : {Case{1, 0x84, 0x84}, Case{0, 0x84, 0x80}, Case{7, 0x1234, 0x1234}}) {
    host().progress_port_override = c.override_flag;
    host().progress_port = c.port;
    Run([&] {
      ReportProgress(ctx(), 0xA0);
      FatalReport(ctx(), 0xE1, 0x02);
    });
    EXPECT_EQ((std::vector<u8>{0xA0, 0xE1}), ProgressPortBytes(c.expected));
    if (c.expected != 0x80) {
      EXPECT_TRUE(ProgressPortBytes(0x80).empty());
    }
  }
}

TEST_F(ProgressTest, FatalHistoryKeepsTheTwoLastPairs) {
  SetReg(kScratch, 0xA0, 0xE1023344);
  // The new pair enters the upper half, E102 moves down and the oldest pair, 3344, drops out.
  Run([&] { FatalReport(ctx(), 0xE0, 0x00); });
  EXPECT_EQ(0xE000E102u, Reg(kScratch, 0xA0));
  // The code, not the sub-code, goes to the port.
  EXPECT_EQ(std::vector<u8>{0xE0}, ProgressPortBytes());
}

TEST_F(ProgressTest, FatalStopNeverReturnsAndLeavesTheMailbox) {
  SetReg(kScratch, 0x9C, 0xA4031500);
  // Turns true only if FatalStop comes back to its caller.
  bool after = false;
  const model::CallEnd how = Run([&] {
    FatalStop(ctx(), 0xE1, 0x05);
    after = true;
  });
  EXPECT_EQ(model::CallEnd::kFatal, how);
  EXPECT_FALSE(after);
  EXPECT_EQ(0xA4031500u, Mailbox());
  EXPECT_EQ(0xE1050000u, Reg(kScratch, 0xA0));
}

}  // namespace
}  // namespace linkinit::testing
