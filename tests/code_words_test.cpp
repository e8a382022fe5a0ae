// The words for what a board shows, and the code tables they come from.
#include "model/code_words.h"
#include "model/code_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include <regex>

#include <fstream>

#include <set>
#include <string>
#include <tuple>

#include "flow/entry.h"
#include "ground/codes.h"
#include "model/text_format.h"
#include "model_fixture.h"

namespace linkinit::model {
namespace {

// Checks the words given to mailbox values, progress codes, fatal codes, outcome flags and rates
// in three ways: hand-picked values with their expected text, sweeps over the code tables, and
// modelled runs whose own output is decoded. Decoders answer an unknown code with a phrase
// containing "not a", so the sweeps and runs mostly pass when that phrase is absent. LineOf picks
// one line of a description by its head, and Joined gives the whole text. The run tests set up
// registers and host inputs before p.Call(), then read back what that call wrote.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The line that starts with `head` (after the indentation).
std::string LineOf(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& l : lines) {
    const std::size_t start = l.find_first_not_of(' ');
    // A line of nothing but spaces gives npos and is passed over, as compare would throw on that
    // position.
    if (start != std::string::npos && l.compare(start, head.size(), head) == 0) return l;
  }
  // The placeholder names the missing head, so a failed search says which line was absent. A test
  // can also compare with this exact text to prove that a line is not there.
  return "(no line " + head + ")";
}

TEST(CodeWords, MailboxAndFatalHistoryOfAStopInPortDiscovery) {
  // The value splits into byte 3 = 0xA4, byte 2 = 0x03, byte 1 = 0x15 and byte 0 = 0x00. The top
  // byte selects the phase in which the lower ones are read.
  const std::vector<std::string> mb = DescribeMailbox(0xA4031500);
  EXPECT_NE(std::string::npos, LineOf(mb, "byte 3").find("default port layout done"));
  EXPECT_NE(std::string::npos, LineOf(mb, "runs under it").find("port discovery"));
  EXPECT_NE(std::string::npos,
            LineOf(mb, "byte 2").find("port discovery status 3: hub node ports"));
  EXPECT_NE(std::string::npos,
            LineOf(mb, "byte 1").find("port discovery of a port: reading the port role"));
  EXPECT_NE(std::string::npos, LineOf(mb, "byte 0").find("none"));

  // The upper half holds the latest pair, 0xE1/0x02, and the lower half the one before it, here
  // 0x00/0x00.
  const std::vector<std::string> fh = DescribeFatalHistory(0xE1020000, 0xA4031500u);
  const std::string last = LineOf(fh, "last:");
  EXPECT_NE(std::string::npos, last.find("0xE1/0x02: port discovery")) << last;
  EXPECT_NE(std::string::npos, last.find("port discovery of the processor node failed")) << last;
  // The processor stop leaves status 1; the mailbox has moved on to the hub.
  EXPECT_NE(std::string::npos, Joined(fh).find("from an earlier call")) << Joined(fh);
  EXPECT_NE(std::string::npos, LineOf(fh, "before:").find("0x00/0x00: none"));
}

TEST(CodeWords, MailboxValues) {
  struct Case {
    std::uint32_t value;
    const char* byte2;
    const char* byte1;
    const char* byte0;
  };
  // The expected texts are fragments, so some end in the middle of a sentence. Equal low bytes
  // read differently under another progress code: status 1 means processor node ports under 0xA4
  // but hub link tuning under 0xAA. The last rows cover the failures: 0xAD0F0000 has status 15, a
  // gap between 14 and 16 for that code, 0xA6 has no phase at all, and sub-bytes 0x33 and 0x03 are
  // unknown to their phases.
  const Case cases[] = {
      {0x03000000, "no phase status", "none", "none"},
      {0xA2060000, "node detection status 6: processor node unreachable and the hub reports no",
       "none", "none"},
      {0x03050000, "node detection status 5", "none", "none"},
      {0xA4011210, "port discovery status 1: processor node ports",
       "port discovery of a port: checking the link",
       "port discovery of a port: a port of this node had no link"},
      {0xA4011500, "port discovery status 1", "block 1 register 0x50 bit 31", "none"},
      {0xA4031900, "port discovery status 3", "port discovery of a node: node done", "none"},
      {0xA4060000, "the link reset request (which may reset the platform and halt)", "none",
       "none"},
      {0xA5080001, "link rate selection status 8: rate kept", "none", "applying the link rate"},
      {0xA5090000, "link rate selection status 9: rate change requested", "none", "none"},
      {0xA5E80000, "the call's exit status 0xE8: exit: call returned, the link rate change", "none",
       "none"},
      {0xA5EB0000, "STOP_AFTER_LINK_PARAMS stop point", "none", "none"},
      {0xA7020103, "port parameter programming status 2: hub ports",
       "port parameter programming of a node: port 1",
       "port parameter programming of a node: tuning registers A, B and C"},
      {0xA7010001, "port parameter programming status 1",
       "port parameter programming of a node: port 0", "the caller's rate settings"},
      {0xA8010003, "the processor link slots status 1", "none", "slot 0 enabled"},
      {0xAA010102, "hub link tuning status 1", "alternative set written", "the hub parameter sets"},
      {0xAA020500, "hub link tuning status 2", "link option negotiation: register 0xD54 pass",
       "none"},
      {0xAA030201, "hub link tuning status 3: done", "the platform mode settings: done",
       "the alternative platform mode settings"},
      {0xAB040000, "the hub peer mask status 4", "none", "none"},
      {0xAC070000, "hub node identifiers status 7: register 0x80", "none", "none"},
      {0xAD100000, "hub port configuration status 16: per-port register 0x5C", "none", "none"},
      {0xAD0F0000, "not a phase status written under this progress code (hub port configuration",
       "none", "none"},
      {0xAE050000, "hub port register 0xE0 status 5", "none", "none"},
      {0xA6010000, "not a phase status written under this progress code (no phase", "none", "none"},
      {0xA4033300, "port discovery status 3", "not a sub-status", "none"},
      {0xA7010300, "port parameter programming status 1", "not a sub-status", "none"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = DescribeMailbox(c.value);
    // Each byte is looked up on its own line, so words that appear under the wrong byte do not
    // satisfy the check.
    EXPECT_NE(std::string::npos, LineOf(lines, "byte 2").find(c.byte2)) << Joined(lines);
    EXPECT_NE(std::string::npos, LineOf(lines, "byte 1").find(c.byte1)) << Joined(lines);
    EXPECT_NE(std::string::npos, LineOf(lines, "byte 0").find(c.byte0)) << Joined(lines);
  }
}

TEST(CodeWords, MailboxWithoutAProgressCodeTheModuleWrites) {
  const struct {
    std::uint32_t value;
    const char* text;
  } cases[] = {
      {0x00000000, "no progress code"},
      {0xE1000000, "not a progress code the module writes to the mailbox"},  // port only
      {0x55010203, "not a progress code"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = DescribeMailbox(c.value);
    EXPECT_NE(std::string::npos, LineOf(lines, "byte 3").find(c.text)) << Joined(lines);
    // Without a known progress code the lower bytes have no meaning, so they are not described
    // even when they are nonzero, as in 0x55010203.
    EXPECT_EQ("(no line byte 2)", LineOf(lines, "byte 2")) << Joined(lines);
  }
}

// The numbers of every output are made by hand; each case is one way a
// hand-made digit loop goes wrong (a value wider than its digits, zero, the
// top nibble of 64 bits, a device number past its five bits).
TEST(CodeWords, NumbersInTheToolsNotation) {
  const struct {
    std::uint64_t value;
    // A minimum width: shorter values get leading zeros and longer ones are printed in full, so
    // 0x1FF with 2 digits stays 0x1FF.
    int digits;
    const char* text;
  } hex[] = {
      {0, 1, "0x0"},
      {0, 2, "0x00"},
      {0xA, 2, "0x0A"},
      {0xE9, 2, "0xE9"},
      {0x1FF, 2, "0x1FF"},
      {0x900, 8, "0x00000900"},
      {0xFFFFFFFFu, 8, "0xFFFFFFFF"},
      {0x123456789ABCDEF0u, 1, "0x123456789ABCDEF0"},
      {0xF000000000000000u, 2, "0xF000000000000000"},
      {0x5, 16, "0x0000000000000005"},
  };
  for (const auto& c : hex) EXPECT_EQ(c.text, Hex(c.value, c.digits)) << c.value;
  EXPECT_EQ("00:14.2", Bdf(0, 20, 2));
  EXPECT_EQ("ff:1f.7", Bdf(0xFF, 31, 7));
  // Each part is cut to its field: 0x10A keeps 8 bits and gives 0a, 0x22 keeps 5 bits and gives
  // 02, and 13 keeps 3 bits and gives 5.
  EXPECT_EQ("0a:02.5", Bdf(0x10A, 0x22, 13));
  // A sentence appended part by part past the room it had.
  std::string text = "boot ";
  // The number is the largest 64-bit value, with 20 digits, and the empty last part must add
  // nothing.
  Append(text, Decimal(0), " of ", Decimal(18446744073709551615u), std::string(40, '-'), "");
  EXPECT_EQ("boot 0 of 18446744073709551615" + std::string(40, '-'), text);
}

TEST(CodeWords, ProgressCodesAsThePortShowsThem) {
  // 0xE8 and 0xEB are exit statuses that appear in byte 2 of the mailbox under 0xA5, so the port's
  // decoder has to tell them from codes that the module does not write at all, such as 0x55.
  const struct {
    std::uint8_t code;
    const char* text;
  } cases[] = {
      {0xA4, "default port layout done"},
      {0xA5, "link rate selection"},
      {0x03, "processor node unreachable"},
      {0xEA, "every phase ran"},
      {0xE9, "needs a reset"},
      {0xE1, "fatal stop: port discovery failed"},
      {0xE0, "fatal stop: unusable topology"},
      {0xE8, "never written to the progress port"},
      {0xEB, "never written to the progress port"},
      {0x55, "not a code the module writes"},
      {0x00, "not a code the module writes"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(std::string::npos, Joined(DescribeProgress(c.code)).find(c.text))
        << Joined(DescribeProgress(c.code));
  }
}

TEST(CodeWords, FatalPairsAndWhetherTheMailboxShowsTheStop) {
  struct Case {
    // Two pairs of code and detail, the latest in the upper half: 0xE105E102 is 0xE1/0x05 last and
    // 0xE1/0x02 before it.
    std::uint32_t fatal;
    // Left empty when the mailbox is not known; the description then cannot say whether it fits
    // the stop.
    std::optional<std::uint32_t> mailbox;
    const char* last;
    const char* before;
    const char* note;  // empty: no note line
  };
  // 0xE105E102 appears with two mailbox values: 0xA4050000 is where that stop leaves the mailbox,
  // while 0xEA000000 shows that a later call went further. With no latest pair there is nothing to
  // compare, so the row with 0x00000000 expects no note despite its mailbox value. An unknown
  // latest pair, 0x77/0x00, must not keep the earlier one from being decoded.
  const Case cases[] = {
      {0xE0000000, 0x03000000u, "node detection: the processor node cannot be reached", "none",
       "stands where this stop leaves it"},
      {0xE1020000, 0xA4011810u, "processor node failed", "none",
       "stands where this stop leaves it"},
      {0xE1030000, 0xA4031800u, "hub node failed", "none", "stands where this stop leaves it"},
      {0xE105E102, 0xA4050000u, "port discovery (the processor's node identifier)",
       "processor node failed", "stands where this stop leaves it"},
      {0xE105E102, 0xEA000000u, "port discovery (the processor's node identifier)",
       "processor node failed", "from an earlier call"},
      {0xE1050000, std::nullopt, "peer map", "none", ""},
      {0x00000000, 0xA4050000u, "none", "none", ""},
      {0x7700E000, std::nullopt, "not a fatal code pair", "node detection", ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = DescribeFatalHistory(c.fatal, c.mailbox);
    EXPECT_NE(std::string::npos, LineOf(lines, "last:").find(c.last)) << Joined(lines);
    EXPECT_NE(std::string::npos, LineOf(lines, "before:").find(c.before)) << Joined(lines);
    if (*c.note != '\0') {
      EXPECT_NE(std::string::npos, Joined(lines).find(c.note)) << Joined(lines);
    } else {
      // Three lines are the description without its note, so a fourth would mean that a note was
      // added where none belongs.
      EXPECT_EQ(3u, lines.size()) << Joined(lines);
    }
  }
}

TEST(CodeWords, OutcomeFlagsResetKindsAndRates) {
  EXPECT_EQ("none", OutcomeFlagNames(0));
  // 0x236 has bits 1, 2, 4, 5 and 9 set, and the names follow from the lowest bit up. In the next
  // check bits 3 and 31 have no name and are shown by number instead of being dropped.
  EXPECT_EQ("RESET_A RESET_B LINKS_GOOD HUB_PARAMS PORT_MODE", OutcomeFlagNames(0x236));
  EXPECT_EQ("COMPLETE bit3 bit31", OutcomeFlagNames(0x80000009));
  // 0x106 has bits 1, 2 and 8 set, which gives a heading and three lines, with bit 8 on the last.
  const std::vector<std::string> lines = DescribeOutcomeFlags(0x106);
  ASSERT_EQ(4u, lines.size()) << Joined(lines);
  EXPECT_EQ("outcome_flags 0x00000106: RESET_A RESET_B RATE_CHANGE", lines[0]);
  EXPECT_NE(std::string::npos, lines[3].find("bit 8: reason: link rate change"));
  EXPECT_NE(std::string::npos, Joined(DescribeOutcomeFlags(0x400)).find("never set"));

  EXPECT_NE(std::string::npos, DescribeResetKind(0).find("no reset requested"));
  EXPECT_NE(std::string::npos, DescribeResetKind(1).find("reset requested"));
  EXPECT_NE(std::string::npos, DescribeResetKind(2).find("link rate change"));
  EXPECT_NE(std::string::npos, DescribeResetKind(3).find("not a value the module writes"));

  EXPECT_EQ("2 (ratio 22)", DescribeRateCode(2));
  // 0xFF is a named value that stands for no rate, while 0 is not a rate code at all; the two must
  // not share their words.
  EXPECT_EQ("0xFF (RATE_NONE)", DescribeRateCode(0xFF));
  EXPECT_EQ("0 (not a rate code)", DescribeRateCode(0));
}

// Every status the phases write, and every sub-status, has its words.
TEST(CodeWords, EveryStatusThePhasesWriteHasWords) {
  // Only the progress code and the status are filled in, for example 0xA4 and 3 give 0xA4030000.
  // The two low bytes stay zero, so a "not a" in the text points to the status. A status newly
  // written by a phase has to be added here as well as to the tables.
  const struct {
    std::uint8_t progress;
    std::vector<int> statuses;
  } phases[] = {
      {0xA2, {1, 2, 6, 7}},
      {0x03, {5, 7}},
      {0xA4, {1, 2, 3, 4, 5, 6}},
      {0xA5, {1, 4, 5, 6, 7, 8, 9, 0xE8, 0xEB}},
      {0xA7, {1, 2}},
      {0xA8, {1, 2}},
      {0xAA, {1, 2, 3}},
      {0xAB, {1, 2, 3, 4}},
      {0xAC, {1, 3, 4, 5, 6, 7, 8}},
      {0xAD, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20}},
      {0xAE, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& phase : phases) {
    for (int status : phase.statuses) {
      const std::uint32_t v = static_cast<std::uint32_t>(phase.progress) << 24 |
                              static_cast<std::uint32_t>(status) << 16;
      EXPECT_EQ(std::string::npos, Joined(DescribeMailbox(v)).find("not a")) << std::hex << v;
    }
  }
  const struct {
    // Here byte is 1 or 0 and selects where the value goes: progress 0xA4, status 1, byte 1 and
    // value 0x12 give 0xA4011200.
    std::uint8_t progress, status, byte;
    std::vector<int> values;
  } subs[] = {
      {0xA4, 1, 1, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}},
      {0xA4, 3, 1, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}},
      {0xA4, 1, 0, {0x10}},
      {0xA4, 3, 0, {0x10}},
      {0xA5, 5, 0, {1}},
      {0xA5, 8, 0, {1}},
      {0xA7, 1, 1, {1}},
      {0xA7, 2, 0, {1, 2, 3, 4}},
      {0xA8, 1, 0, {1, 2, 3, 4}},
      {0xAA, 1, 1, {1, 2}},
      {0xAA, 1, 0, {1, 2}},
      {0xAA, 2, 1, {1, 2, 5}},
      {0xAA, 3, 1, {1, 2}},
      {0xAA, 3, 0, {1}},
  };
  for (const auto& s : subs) {
    for (int value : s.values) {
      const std::uint32_t v = static_cast<std::uint32_t>(s.progress) << 24 |
                              static_cast<std::uint32_t>(s.status) << 16 |
                              static_cast<std::uint32_t>(value) << (8 * s.byte);
      const std::vector<std::string> lines = DescribeMailbox(v);
      EXPECT_EQ(std::string::npos, Joined(lines).find("not a")) << std::hex << v;
      // A nonzero sub-status must not be described as none, which the check for "not a" alone
      // would let through.
      EXPECT_EQ(std::string::npos, LineOf(lines, "byte " + std::to_string(s.byte)).find(": none"))
          << std::hex << v;
    }
  }
}

TEST(CodeWords, TablesHaveOneRowPerKeyAndKnownProgressCodes) {
  std::set<std::uint8_t> progress;
  for (const ProgressText& p : PROGRESS_TEXTS) {
    // insert reports false in second when the code is already in the set, so a duplicate row fails
    // here. The cast prints the code as a number and not as a character.
    EXPECT_TRUE(progress.insert(p.code).second) << int(p.code);
  }
  std::set<std::pair<int, int>> statuses;
  for (const PhaseStatusText& s : PHASE_STATUS_TEXTS) {
    // A row may have progress 0, which ties it to no single progress code; other rows need a code
    // from the progress table. The progress set must therefore be complete before this loop.
    EXPECT_TRUE(s.progress == 0 || progress.count(s.progress) == 1) << int(s.progress);
    EXPECT_TRUE(statuses.insert({s.progress, s.status}).second)
        << int(s.progress) << "/" << int(s.status);
  }
  std::set<std::tuple<int, int, int, int>> subs;
  for (const SubStatusText& s : SUB_STATUS_TEXTS) {
    // The field is a bit mask in which bit n stands for status n: 0x0A makes a row valid under
    // statuses 1 and 3. A mask of 0 would leave the row unreachable.
    EXPECT_NE(0u, s.statuses);
    for (int status = 0; status < 32; ++status) {
      if ((s.statuses & (1u << status)) == 0) continue;
      // Every status that a mask names must have its own row under the same progress code, which
      // is why the statuses are collected first.
      EXPECT_EQ(1u, statuses.count({s.progress, status})) << int(s.progress) << "/" << status;
      // Uniqueness is checked after the mask is expanded, so two rows with different masks still
      // clash if they share one status, byte and value.
      EXPECT_TRUE(subs.insert({s.progress, status, s.byte, s.value}).second)
          << int(s.progress) << "/" << status << " byte " << int(s.byte) << " " << int(s.value);
    }
  }
  // The mailbox value that a fatal row claims for its stop must itself be decodable.
  for (const FatalText& f : FATAL_TEXTS) {
    EXPECT_EQ(std::string::npos, Joined(DescribeMailbox(f.mailbox)).find("not a"))
        << std::hex << f.mailbox;
  }
}

// Runs of the module: every mailbox value and progress byte it writes has
// words, and a fatal stop leaves the mailbox where its row says.
class CodeWordsOfRuns : public testing::ModelTest {
 protected:
  static constexpr testing::Bdf kProcessor{0xFF, 0, 0};
  static constexpr testing::Bdf kProcessorPort0{0xFF, 2, 1};
  static constexpr testing::Bdf kProcessorPort0Block1{0xFF, 2, 0};
  static constexpr testing::Bdf kHubPort0{0, 13, 0};
  static constexpr testing::Bdf kHubPort0Block1{0, 16, 0};
  static constexpr testing::Bdf kHubControl{0, 20, 2};

  // The three functions of hub device 20 are set to answer for every test. The processor node and
  // hub port 0 are not, so a test that needs them calls LinkUp.
  void SetUp() override {
    Answer({0, 20, 1}, 0x1A2B);
    Answer({0, 20, 0}, 0x1A2B);
    Answer(kHubControl, 0x1A2B);
  }

  // Sets up both ends of the link, processor port 0 and hub port 0, in the same state. The good
  // and bad variants differ only in bit 26 of the two status registers, 0x80 on the processor side
  // and 0x840 on the hub side.
  void LinkUp(bool good) {
    Answer(kProcessor);
    Answer(kProcessorPort0);
    Answer(kProcessorPort0Block1);
    SetReg(kProcessorPort0, 0x80, good ? 0x04000001 : 0x00000001);
    SetReg(kProcessorPort0, 0x50, 0x18121818);
    SetReg(kProcessorPort0Block1, 0x50, 0x80000000);
    Answer(kHubPort0);
    Answer(kHubPort0Block1);
    SetReg(kHubPort0, 0x840, good ? 0x04000001 : 0x00000001);
    SetReg(kHubPort0Block1, 0xCC, 0x200);
    // This value must not be zero: FatalStopOnAnEmptyPeerMap clears the register to provoke its
    // stop.
    SetReg(kHubPort0Block1, 0xD4, 0x00000700);
  }

  // Every decoded mailbox value and progress byte of the last call.
  void ExpectWordsForEverything() {
    // Without this check a call that wrote no mailbox value would pass the loop below unnoticed.
    ASSERT_FALSE(MailboxWrites().empty());
    for (std::uint32_t v : MailboxWrites()) {
      EXPECT_EQ(std::string::npos, Joined(DescribeMailbox(v)).find("not a"))
          << Joined(DescribeMailbox(v));
    }
    for (std::uint8_t b : ProgressPortBytes()) {
      EXPECT_EQ(std::string::npos, Joined(DescribeProgress(b)).find("not a"))
          << Joined(DescribeProgress(b));
    }
  }

  void ExpectFatalStopShown() {
    const std::vector<std::uint32_t> mb = MailboxWrites();
    ASSERT_FALSE(mb.empty());
    // Register 0xA0 of 00:14.1 holds the fatal history. It is compared with the last mailbox
    // write, because the note depends on where the mailbox stood when the module stopped.
    const std::uint32_t fatal = Reg({0, 20, 1}, 0xA0);
    const std::string words = Joined(DescribeFatalHistory(fatal, mb.back()));
    EXPECT_NE(std::string::npos, words.find("stands where this stop leaves it")) << words;
  }
};

TEST_F(CodeWordsOfRuns, LinksNotYetGoodEndInTheLinkReset) {
  LinkUp(false);
  // With bit 26 clear at both ends and register 0xC0 of the processor node left alone, the call
  // ends in the reset and does not return.
  EXPECT_EQ(CallEnd::kHalted, p.Call());
  ExpectWordsForEverything();
}

TEST_F(CodeWordsOfRuns, LinksGoodRunOn) {
  LinkUp(true);
  // Compared with the 0xA500 used in the next test, this value lacks bit 15.
  SetReg(kProcessor, 0xC0, 0x2500);
  p.Call();
  ExpectWordsForEverything();
}

TEST_F(CodeWordsOfRuns, LinksNotGoodAfterTheResetRunOn) {
  LinkUp(false);
  // With 0xA500 in this register the call goes on although the links are not good; the bring-up
  // test below relies on the same value to have its calls return.
  SetReg(kProcessor, 0xC0, 0xA500);
  host().link_program_mode = 1;
  host().link_rate_request = 3;
  host().platform_mode = 1;
  p.Call();
  ExpectWordsForEverything();
}

// Boot after boot until a call completes, as the caller would reset between
// them; every boot's codes have words.
TEST_F(CodeWordsOfRuns, BringUpsToTheEnd) {
  struct Setup {
    const char* what;
    bool good;
    u8 program_mode, rate_request, platform_mode, slot_port;
  };
  const Setup setups[] = {
      {"links good, default modes", true, 0, 0, 0, 0},
      {"links good, alternative hub set", true, 1, 0, 2, 1},
      {"links to program, rate kept", false, 1, 1, 0, 0},
      {"links to program, rate change first", false, 2, 3, 1, 1},
  };
  for (const Setup& s : setups) {
    // A new platform loses what was set on the old one, so tracing and the host block address are
    // set again. The test framework calls SetUp once per test and not once per row, hence the
    // explicit call further down.
    p = Platform();
    p.set_tracing(true);
    p.set_host_block_address(testing::kHostBlockAddress);
    // Clears the inputs left by the previous row before the two base values and this row's modes
    // are filled in.
    host() = HostBlock{};
    host().window_base = testing::kWindowBase;
    host().uncore_bus = testing::kProcessorBus;
    SetUp();
    LinkUp(s.good);
    SetReg(kProcessor, 0xC0, 0xA500);
    host().link_program_mode = s.program_mode;
    host().link_rate_request = s.rate_request;
    host().platform_mode = s.platform_mode;
    host().processor_settings.slot0_enable = 1;
    host().processor_settings.slot0_port = s.slot_port;
    std::uint8_t last = 0;
    // At most four boots, ending early at 0xEA, the code that says every phase ran.
    for (int boot = 0; boot < 4 && last != 0xEA; ++boot) {
      // Both results are cleared before each call, so the reset modelled below acts on what this
      // boot asked for and not on an earlier request.
      host().outcome_flags = 0;
      host().reset_kind = 0;
      // A call that does not return would leave no valid result to carry into the next boot, so
      // the test ends here.
      ASSERT_EQ(CallEnd::kReturned, p.Call()) << s.what;
      ExpectWordsForEverything();
      // Register 0x9C of 00:14.1 is the mailbox, and its top byte is the progress code: 0xEA000000
      // >> 24 gives 0xEA.
      last = static_cast<std::uint8_t>(Reg({0, 20, 1}, 0x9C) >> 24);
      // What the reset applies: the new rate, the programmed links.
      if (host().new_link_rate == 3) SetReg(kHubControl, 0xD0, 2);
      // Bit 7 of the flags reports programmed links, so the next boot finds both ends good. LinkUp
      // also rewrites the other port registers to their starting values.
      if ((host().outcome_flags & 0x80) != 0) LinkUp(true);
    }
    // Fails when four boots were not enough, for example when every boot asks for another reset.
    EXPECT_EQ(0xEA, last) << s.what;
  }
}

TEST_F(CodeWordsOfRuns, HubAloneWithALinkOnPort1) {
  // Bit 24 with bit 10 gives 0x01000400. The processor node does not answer here, yet only the
  // words are checked, not how the call ends.
  SetReg(kHubControl, 0xD4, 1u << 24 | 1u << 10);
  p.Call();
  ExpectWordsForEverything();
}

TEST_F(CodeWordsOfRuns, FatalStopOnAHubLinkToAnUnreachableProcessor) {
  // Bit 11 in place of bit 10 gives 0x01000800. LinkUp is not called, so the processor behind this
  // link does not answer and the call must end as fatal.
  SetReg(kHubControl, 0xD4, 1u << 24 | 1u << 11);
  EXPECT_EQ(CallEnd::kFatal, p.Call());
  ExpectWordsForEverything();
  ExpectFatalStopShown();
}

TEST_F(CodeWordsOfRuns, FatalStopOnAnEmptyPeerMap) {
  LinkUp(true);
  // This has to follow LinkUp, which writes 0x700 to the same register and would undo the zero.
  SetReg(kHubPort0Block1, 0xD4, 0);
  EXPECT_EQ(CallEnd::kFatal, p.Call());
  ExpectWordsForEverything();
  ExpectFatalStopShown();
}

// docs/codes.md is the page the code tables give; regenerate it with
// `build/host/linkinit decode --table > docs/codes.md`.
TEST(CodeWords, TheDocsTableIsTheModulesTables) {
  // Binary mode keeps line endings as they are, since the page is compared byte for byte. A
  // missing file reads as empty text and fails the comparison.
  std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/docs/codes.md", std::ios::binary);
  std::stringstream docs;
  docs << in.rdbuf();
  EXPECT_EQ(CodeTableMarkdown(), docs.str())
      << "docs/codes.md differs from the code tables: run linkinit decode --table";
}

// Every step name of the code tables has the board's words.
TEST(CodeWords, NoCodeNameReachesTheWords) {
  // Matches a capital, at least one small letter or digit, and then another capital: DetectNodes
  // fits, while RESET_A does not because its second character is a capital.
  const std::regex code_name("\\b[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*\\b");
  // The page is kept in a variable because the regex iterator points into the string and needs it
  // to outlive the loop.
  const std::string page = CodeTableMarkdown();
  for (auto m = std::sregex_iterator(page.begin(), page.end(), code_name);
       m != std::sregex_iterator(); ++m) {
    EXPECT_TRUE(m->str() == "HostBlock" || m->str() == "LinkContext") << m->str();
  }
}

}  // namespace
}  // namespace linkinit::model
