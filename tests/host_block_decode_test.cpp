// A HostBlock image decoded field by field.
#include "model/host_block_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "model_fixture.h"

namespace linkinit::model {
namespace {

// Every line, the last one included, gets a trailing newline, so an expected string with "\n" at
// both ends pins down one whole line of the report. The first line has no newline before it, which
// is why its expected text starts bare.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

class HostBlockDecode : public testing::ModelTest {};

// Addresses follow from the block's base plus the record's offset: the context at 442 (0x1BA) is
// 0x000901BA, and nodes[1] at 596 (0x254) is 0x00090254. Port 0 starts 18 bytes into its node, so
// the ports sit at 460 and 614. The context and nodes[0] share one address, so a pointer there is
// reported under both names.
TEST_F(HostBlockDecode, RecordsAfterACallWithPointersNamed) {
  BuildTopology();
  Link(0);
  processor().ports[0].rate[0] = 22;
  processor().ports[0].rate[2] = 18;
  processor().ports[0].rate[3] = 24;
  host().processor_settings.ports[1].option2_enable = 1;
  // Index 2 is printed as rate3, because the report counts rates from 1. The pair at index 1 must
  // then show up as the middle one of tuning_c.
  host().hub_settings.ports[0].rate_settings[2].tuning_c[1] = {1, 0x3F};
  const std::string text = Joined(DescribeHostBlock(host()));
  const char* expected[] = {
      "HostBlock, 772 bytes, at 0x00090000 (the context's host pointer)",
      "\n  uncore_bus = 0xFF\n",
      "\n  processor_port0: all zero\n",
      "\n  processor_port1:\n",
      "\n    option2_enable = 1\n",
      ("\n    rate3: seq_enable = 0, seq_value = 0x00000000, tuning_a = [[0, 0], [0, 0], [0, 0]], "
       "tuning_b = [[0, 0], [0, 0], [0, 0]], tuning_c = [[0, 0], [1, 0x3F], [0, 0]]\n"),
      "LinkContext, offset 442, at 0x000901BA",
      "host = 0x00090000 -> the HostBlock\n",
      "nodes[1], hub node, offset 596, at 0x00090254",
      "signature = 0xCCCCCCCC (NODE_SIGNATURE)",
      "context = 0x000901BA -> the LinkContext and nodes[0], processor node\n",
      "nodes[0].ports[0], processor port 0, offset 460, at 0x000901CC",
      "blocks = 0: ff:02.1, 1: ff:02.0, 2: none, 3: ff:00.0, 4: none",
      "peer = 0x00090266 -> nodes[1].ports[0], hub port 0\n",
      "peer = 0x000901CC -> nodes[0].ports[0], processor port 0\n",
      "owner = 0x00090254 -> nodes[1], hub node\n",
      "rate = 22 0 18 24 (current ratio 22, code 2; rate_low 18, rate_high 24)",
      "signature = 0xDDDDDDDD (PORT_SIGNATURE)",
      "outcome_flags = 0x00000000: none",
      "ResetRequired = 0",
  };
  // Each search starts at the top of the text, so this checks presence and not order. A miss
  // prints the whole report.
  for (const char* e : expected) EXPECT_NE(std::string::npos, text.find(e)) << e << "\n" << text;
  // With every pointer as the set-up leaves it and the reserved bytes zero, neither kind of remark
  // may appear.
  EXPECT_EQ(std::string::npos, text.find("set-up makes it")) << text;
  EXPECT_EQ(std::string::npos, text.find("reserved")) << text;
}

TEST_F(HostBlockDecode, OutputsByName) {
  // 0x226 is 0x200 + 0x20 + 0x4 + 0x2, so bits 9, 5, 2 and 1 are set. The names are listed from
  // the lowest bit up.
  host().outcome_flags = 0x226;
  host().reset_kind = 1;
  host().new_link_rate = 0;
  host().current_link_rate = 0xFF;
  const std::string text = Joined(DescribeHostBlock(host()));
  const char* expected[] = {
      "outcome_flags = 0x00000226: RESET_A RESET_B HUB_PARAMS PORT_MODE\n",
      "  bit 5: reason: hub link parameters rewritten\n",
      "  bit 9: reason: port mode changed\n",
      "reset_kind = 1: reset requested\n",
      "new_link_rate = 0 (not a rate code)\n",
      "current_link_rate = 0xFF (RATE_NONE)\n",
      "ResetRequired = 1",
  };
  for (const char* e : expected) EXPECT_NE(std::string::npos, text.find(e)) << e << "\n" << text;
}

// Three kinds of wrong pointer get three answers: the start of another record is named along with
// the expected address, 442 + 5 is reported as bare offset 447, and an address beyond the block is
// only called outside.
TEST_F(HostBlockDecode, PointersThatBreakTheSetUpAreFlagged) {
  BuildTopology();
  hub().ports[1].owner = processor().ports[0].owner;                 // the processor node
  processor().ports[1].peer = testing::kHostBlockAddress + 442 + 5;  // inside a record
  hub().ports[0].peer = 0x12345678;
  const std::string text = Joined(DescribeHostBlock(host()));
  EXPECT_NE(std::string::npos,
            text.find("owner = 0x000901BA -> the LinkContext and nodes[0], processor node (the "
                      "set-up makes it 0x00090254)"))
      << text;
  EXPECT_NE(std::string::npos,
            text.find("peer = 0x000901BF -> HostBlock offset 447, not the start of a record"))
      << text;
  EXPECT_NE(std::string::npos, text.find("peer = 0x12345678 -> outside the HostBlock")) << text;
}

TEST(HostBlockDecodeImage, AnImageWhoseContextWasNeverBuilt) {
  HostBlock h{};
  // Index 3 of the reserved bytes is block offset 381, so the dump that starts at 378 shows three
  // zeros before 5a.
  h.reserved378[3] = 0x5A;
  std::string text = Joined(DescribeHostBlock(h));
  EXPECT_NE(std::string::npos, text.find("address unknown (no pointer set)")) << text;
  EXPECT_NE(std::string::npos,
            text.find("signature = 0x00000000 (not NODE_SIGNATURE: the context was not built)"))
      << text;
  EXPECT_NE(std::string::npos, text.find("host = 0x00000000 -> null\n")) << text;
  EXPECT_NE(std::string::npos, text.find("reserved bytes 378..441 hold 00 00 00 5a 00")) << text;

  // Once the caller gives the address, the decoder knows what the host pointer should hold, so the
  // same null now carries the expected value.
  text = Joined(DescribeHostBlock(h, 0x00100000u));
  EXPECT_NE(std::string::npos, text.find("at 0x00100000 (given)")) << text;
  EXPECT_NE(std::string::npos, text.find("host = 0x00000000 -> null (the set-up makes it "
                                         "0x00100000)"))
      << text;
}

// The context lies 442 (0x1BA) bytes into the block, so 0x000201BA minus 0x1BA gives the base
// 0x00020000 even though the host pointer is zero.
TEST(HostBlockDecodeImage, AddressFromTheProcessorNodeWhenHostIsLost) {
  HostBlock h{};
  h.context.nodes[0].context = 0x000201BA;
  const std::string text = Joined(DescribeHostBlock(h));
  EXPECT_NE(std::string::npos, text.find("at 0x00020000 (the processor node's context pointer)"))
      << text;
}

}  // namespace
}  // namespace linkinit::model
