// Node detection, port layout, port discovery and the one-time link reset.
#include "topology/topology.h"
#include "ground/codes.h"
#include "ground/outcome.h"
#include "model_fixture.h"

namespace linkinit::testing {
namespace {

// The constants hold bus, device and function. For each port the plain name is block 0 and B1 is
// block 1 of the default layout that PortLayoutTest checks; kHubB3 is block 3 of the hub. A change
// to that layout has to be made here too.
constexpr Bdf kHubId{0, 20, 0};
constexpr Bdf kHubCtl{0, 20, 2};
constexpr Bdf kCpu{kProcessorBus, 0, 0};
constexpr Bdf kCpuPort0{kProcessorBus, 2, 1};
constexpr Bdf kCpuPort0B1{kProcessorBus, 2, 0};
constexpr Bdf kCpuPort1{kProcessorBus, 2, 5};
constexpr Bdf kCpuPort1B1{kProcessorBus, 2, 4};
constexpr Bdf kHubPort0{0, 13, 0};
constexpr Bdf kHubPort0B1{0, 16, 0};
constexpr Bdf kHubPort1{0, 13, 1};
constexpr Bdf kHubPort1B1{0, 17, 0};
constexpr Bdf kHubB3{0, 16, 1};

// The context is built without a topology, so presence, identifiers and revisions have to come
// from DetectNodes itself. The processor is left unanswered here; each test decides how it
// responds.
class DetectNodesTest : public ModelTest {
 protected:
  void SetUp() override {
    Answer({0, 20, 1});
    Answer(kHubId);
    // Register 0x00 holds the vendor in its low half and the device in its high half, so detection
    // should store 0x3C00. The low byte of register 0x08 is the revision, 0x13.
    SetReg(kHubId, 0x00, 0x3C001A2B);
    SetReg(kHubId, 0x08, 0x13);
    BuildContext();
    processor().bus = kProcessorBus;
  }
  // Gives back how the call ended, so a test can tell a normal return from a fatal stop.
  model::CallEnd Detect() {
    return Run([&] { DetectNodes(ctx()); });
  }
};

TEST_F(DetectNodesTest, ProcessorAnswering) {
  Answer(kCpu);
  SetReg(kCpu, 0x00, 0x2C411A2B);
  SetReg(kCpu, 0x08, 0x02);
  EXPECT_EQ(model::CallEnd::kReturned, Detect());
  EXPECT_EQ(1, processor().present);
  EXPECT_EQ(0x2C41, processor().device_id);
  EXPECT_EQ(2, processor().revision);
  EXPECT_EQ(1, hub().present);
  EXPECT_EQ(0x3C00, hub().device_id);
  EXPECT_EQ(0x13, hub().revision);
  EXPECT_EQ(1, ctx().nodes_detected);
  EXPECT_EQ((std::vector<u8>{1, 2, 7}), PhaseStatuses());
  // An answering processor settles the detection: the hub's link status in 0xD4 is read only when
  // the processor is silent.
  EXPECT_TRUE(ReadsOf(kHubCtl, 0xD4).empty());
}

// With the processor silent, 0xD4 decides. Bit 24 with bit 10 goes on and marks hub port 1 active;
// bit 24 with bit 11 is fatal; without bit 24 the call returns early with status 6 and
// nodes_detected still 0, even though bits 10 and 11 are set.
TEST_F(DetectNodesTest, ProcessorSilentFollowsTheHubLinkStatus) {
  struct Case {
    u16 vendor;  // 0 leaves the processor absent; 0xFFFF and 0 both read as absent
    u32 d4;
    model::CallEnd how;
    std::vector<u8> statuses;
    u8 hub_port1_active;
    u8 nodes_detected;
    bool progress03;
  };
  const Case cases[] = {
      {0xFFFF, (1u << 24) | (1u << 10), model::CallEnd::kReturned, {1, 5, 7}, 1, 1, true},
      {0x0000, (1u << 24) | (1u << 10), model::CallEnd::kReturned, {1, 5, 7}, 1, 1, true},
      {0xFFFF, (1u << 24) | (1u << 11), model::CallEnd::kFatal, {1}, 0, 0, true},
      {0xFFFF, (1u << 11) | (1u << 10), model::CallEnd::kReturned, {1, 6, 7}, 0, 0, false},
      // The hub reports links on neither port: the call goes on with hub links only.
      {0xFFFF, 1u << 24, model::CallEnd::kReturned, {1, 5, 7}, 0, 1, true},
  };
  for (const Case& c : cases) {
    // The context is built anew for each row, so flags set by one case cannot satisfy the next.
    SetUp();
    // A function that answers with vendor 0 must count as absent, just like one that gives no
    // answer and reads as 0xFFFF.
    if (c.vendor == 0) Answer(kCpu, 0);
    Answer(kHubCtl);
    SetReg(kHubCtl, 0xD4, c.d4);
    EXPECT_EQ(c.how, Detect()) << std::hex << c.d4;
    EXPECT_EQ(0, processor().present);
    EXPECT_EQ(c.statuses, PhaseStatuses()) << std::hex << c.d4;
    EXPECT_EQ(c.hub_port1_active, hub().ports[1].active);
    // The fatal row's nodes_detected is not compared, because that call stops before it finishes.
    if (c.how == model::CallEnd::kReturned) {
      EXPECT_EQ(c.nodes_detected, ctx().nodes_detected);
    }
    const std::vector<u8> progress = ProgressPortBytes();
    // The first progress byte is 0x03 in the rows with bit 24 set, the fatal one included. The row
    // without bit 24 must not send it first.
    EXPECT_EQ(c.progress03, !progress.empty() && progress[0] == 0x03) << std::hex << c.d4;
    if (c.how == model::CallEnd::kFatal) {
      // Only the high half of the fatal code is fixed here. Its top byte, 0xE0, is also what
      // follows 0x03 on the progress port below.
      EXPECT_EQ(0xE0000000u, Reg({0, 20, 1}, 0xA0) & 0xFFFF0000u);
      EXPECT_EQ((std::vector<u8>{0x03, 0xE0}), ProgressPortBytes());
    }
  }
}

class PortLayoutTest : public ModelTest {};

// The layout is filled twice on the same context: first with the processor absent, then with it
// present, to show that presence alone decides whether its ports are filled.
TEST_F(PortLayoutTest, FillsPresentNodesOnly) {
  BuildContext();
  hub().present = 1;
  processor().bus = 0x7F;
  Run([&] { SetDefaultPortLayout(ctx()); });
  // The processor is absent: its ports stay zero but for signature and owner.
  EXPECT_EQ(0, processor().port_count);
  // The bus stays 0 although the node's own bus is already 0x7F, so nothing is copied into the
  // ports of an absent node.
  EXPECT_EQ(0, processor().ports[1].bus);
  EXPECT_EQ(0, processor().ports[1].device[0]);
  EXPECT_EQ(2, hub().port_count);
  const PortRecord& h1 = hub().ports[1];
  // Entry i of both arrays together names block i of the port: block 0 of hub port 1 is device 13
  // function 1, block 1 is device 17 function 0.
  const u8 dev[5] = {13, 17, 16, 16, 17}, fn[5] = {1, 0, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(h1.device, dev, 5));
  EXPECT_EQ(0, std::memcmp(h1.function, fn, 5));
  EXPECT_EQ(1, h1.index);

  processor().present = 1;
  Run([&] { SetDefaultPortLayout(ctx()); });
  const PortRecord& c1 = processor().ports[1];
  // The 0xFF pairs in entries 2 and 4 cannot name a real function, since a device number has five
  // bits and a function number three.
  const u8 cdev[5] = {2, 2, 0xFF, 0, 0xFF}, cfn[5] = {5, 4, 0xFF, 0, 0xFF};
  EXPECT_EQ(0x7F, c1.bus);
  EXPECT_EQ(0, std::memcmp(c1.device, cdev, 5));
  EXPECT_EQ(0, std::memcmp(c1.function, cfn, 5));
  // The layout comes from constants and the node records alone; filling it must not touch a single
  // register.
  EXPECT_TRUE(p.trace().empty());
}

// Both nodes with the default layout and the functions of their ports.
class DiscoveryTest : public ModelTest {
 protected:
  // Every function the ports use answers, but no link is up until a test calls LinkUp. Device
  // 0x2C41 at revision 2 is a processor whose good-state bit is taken as it reads, not inverted.
  void SetUp() override {
    Answer({0, 20, 1});
    Answer(kHubId);
    Answer(kHubCtl);
    Answer(kHubB3);
    for (Bdf f : {kCpuPort0, kCpuPort0B1, kCpuPort1, kCpuPort1B1, kHubPort0, kHubPort0B1, kHubPort1,
                  kHubPort1B1}) {
      Answer(f);
    }
    BuildTopology(19);
    processor().device_id = 0x2C41;
    processor().revision = 2;
  }
  // Bit 0 means link up and bit 26 the good state. The status register is at 0x840 for a hub port
  // and 0x80 for a processor port. The whole register is overwritten.
  void LinkUp(Bdf block0, bool hub_port, bool good) {
    SetReg(block0, hub_port ? 0x840 : 0x80, 1u | (good ? 1u << 26 : 0));
  }
  model::CallEnd Discover() {
    return Run([&] { DiscoverPorts(ctx()); });
  }
};

TEST_F(DiscoveryTest, FillsEveryFieldOfAnActivePort) {
  LinkUp(kCpuPort0, false, true);
  SetReg(kCpuPort0, 0x68, 5u << 8);
  SetReg(kCpuPort0, 0x50, 0x98961696);  // each byte cut to 7 bits: 0x16, 0x16, 0x16, 0x18
  // Bit 31 of register 0x50 in block 1 gives a processor port its role flag, and without that flag
  // the port gets no peer.
  SetReg(kCpuPort0B1, 0x50, 0x80000000);
  LinkUp(kHubPort0, true, true);
  SetReg(kHubPort0, 0x828, 3u << 8);
  // The low half is the error count: 0x1234 goes into the record, and 0xABCD0000 is written back,
  // which clears the count and keeps the high half.
  SetReg(kHubPort0, 0x820, 0xABCD1234);
  SetReg(kHubPort0B1, 0xCC, 0x0000027F);
  SetReg(kHubPort0B1, 0xD0, 0x11223344);
  // The peer map is stored from the top byte of 0xD4 down, then 0xD8 likewise, so the 7 here lands
  // at index 2.
  SetReg(kHubPort0B1, 0xD4, 0x00000700);
  SetReg(kHubPort0B1, 0xD8, 0x0A0B0C0D);
  // Bit 5 of this register becomes hub_port_bits[0] of hub port 0. Hub port 1 has its own register
  // at 0x280, where bit 4 becomes hub_port_bits[1].
  SetReg(kHubCtl, 0x200, 0x20);
  SetReg(kHubCtl, 0x9C, 0);
  SetReg(kHubId, 0x9C, 1u << 28);
  SetReg(kHubB3, 0x4C, 0x002A0000);
  ASSERT_EQ(model::CallEnd::kReturned, Discover());

  const PortRecord& c0 = processor().ports[0];
  EXPECT_EQ(1, c0.active);
  EXPECT_EQ(1, c0.link_flag);
  EXPECT_EQ(5, c0.link_code);
  EXPECT_EQ(1, c0.role_flag);
  EXPECT_EQ((std::vector<u8>{0x16, 0x16, 0x16, 0x18}), std::vector<u8>(c0.rate, c0.rate + 4));
  const PortRecord& h0 = hub().ports[0];
  EXPECT_EQ(1, h0.active);
  EXPECT_EQ(3, h0.link_code);
  EXPECT_EQ(0x0000027Fu, h0.peer_info);
  EXPECT_EQ(0x11223344u, h0.peer_info2);
  EXPECT_EQ((std::vector<u8>{0, 0, 7, 0, 0x0A, 0x0B, 0x0C, 0x0D}),
            std::vector<u8>(h0.peer_map, h0.peer_map + 8));
  EXPECT_EQ(1, h0.hub_port_bits[0]);
  EXPECT_EQ(0, h0.hub_port_bits[1]);
  EXPECT_EQ(0x1234, h0.error_count);
  EXPECT_EQ(std::vector<u32>{0xABCD0000}, WritesTo(kHubPort0, 0x820));
  // Register 0x9C bit 28 marks hub port 1, active or not.
  EXPECT_EQ(1, hub().ports[1].role_flag);
  EXPECT_EQ(0, hub().ports[1].active);
  EXPECT_EQ(0x2A, hub().node_id);
  EXPECT_EQ(0x12, processor().node_id);  // base 2, first nonzero map byte at 2
  // Peers are stored as physical addresses of the other port's record, so they are compared
  // through PhysOf and not as pointers.
  EXPECT_EQ(p.PhysOf(&h0), c0.peer);
  EXPECT_EQ(p.PhysOf(&c0), h0.peer);
  EXPECT_EQ((std::vector<u8>{1, 2, 3, 4, 5, 6}), PhaseStatuses());
  // Peer information is read in the order 0xCC, 0xD0, 0xD4, 0xD8.
  std::vector<u32> order;
  for (const model::Access& a : p.trace()) {
    // One function's registers span 0x1000 bytes, so the offset check keeps the reads of this
    // block and drops those of other functions.
    if (a.op == model::Op::kRead && a.address - Addr(kHubPort0B1, 0) < 0x1000) {
      order.push_back(a.address - Addr(kHubPort0B1, 0));
    }
  }
  EXPECT_EQ((std::vector<u32>{0xCC, 0xD0, 0xD4, 0xD8}), order);
}

// Bit 28 alone of the hub's register 0x9C names the role port; bit 29 beside
// it must not move the choice past the node's two ports.
TEST_F(DiscoveryTest, HubRolePortFromBit28Alone) {
  struct Case {
    u32 role;
    u8 port;
  };
  for (const Case& c : {Case{1u << 29, 0}, Case{3u << 28, 1}}) {
    SetUp();
    SetReg(kHubId, 0x9C, c.role);
    ASSERT_EQ(model::CallEnd::kReturned, Discover()) << std::hex << c.role;
    EXPECT_EQ(1, hub().ports[c.port].role_flag) << std::hex << c.role;
    EXPECT_EQ(0, hub().ports[1 - c.port].role_flag) << std::hex << c.role;
  }
}

// The sub-status of byte 1 walks a node's discovery step by step, from the
// start mark before the first port to the done mark after the check.
TEST_F(DiscoveryTest, NodePortDiscoverySubStatusOrder) {
  // Port 0 is up and port 1 does not answer, so the expected list shows a full walk and a skipped
  // one: port 1 goes from PORT_LINK_UP to port done with no code, flag, role or active step.
  LinkUp(kCpuPort0, false, true);
  Answer(kCpuPort1, 0xFFFF);
  // The processor's ports are discovered directly, so the steps of the hub's ports do not mix into
  // the list.
  Run([&] { DiscoverNodePorts(processor()); });
  std::vector<u8> byte1;
  // The sub-status is bits 15:8 of each mailbox write.
  for (u32 v : MailboxWrites()) byte1.push_back(static_cast<u8>(v >> 8));
  const std::vector<u8> expected = {NODE_PORTS_START, NODE_PORTS_NEXT_PORT, PORT_LINK_UP,
                                    PORT_LINK_CODE,   PORT_LINK_FLAG,       PORT_ROLE,
                                    PORT_ACTIVE,      NODE_PORTS_PORT_DONE, NODE_PORTS_NEXT_PORT,
                                    PORT_LINK_UP,     PORT_LINK_UP,         NODE_PORTS_PORT_DONE,
                                    NODE_PORTS_CHECK, NODE_PORTS_DONE};
  EXPECT_EQ(expected, byte1);
}

// The status register says the link is up and good, yet the port is skipped, because a vendor of
// 0xFFFF or 0 outweighs it.
TEST_F(DiscoveryTest, PortWithoutLinkIsSkipped) {
  for (u16 vendor : {u16{0xFFFF}, u16{0x0000}}) {
    SetUp();
    Answer(kCpuPort1, vendor);
    LinkUp(kCpuPort1, false, true);
    // The whole record is compared byte by byte afterwards, so a skipped port may not have any
    // field changed, not even a partly filled one.
    const PortRecord before = processor().ports[1];
    // Starting at -1 makes sure that the 0 checked below was returned by the call.
    i32 result = -1;
    ASSERT_EQ(model::CallEnd::kReturned, Run([&] { result = DiscoverPort(processor().ports[1]); }));
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, std::memcmp(&before, &processor().ports[1], sizeof(PortRecord)));
    EXPECT_EQ(0x1210u, Reg({0, 20, 1}, 0x9C) & 0xFFFF);
    ASSERT_EQ(model::CallEnd::kReturned, Discover());
    EXPECT_EQ(0, processor().ports[1].active);
  }
}

// Revision 0 of devices 0x2C40 and 0x2C4F inverts bit 26, so a clear bit gives link_flag 1.
// Revision 1 of 0x2C40 and revision 0 of 0x2C70 take the bit as it is.
TEST_F(DiscoveryTest, OneSteppingReportsTheGoodStateInverted) {
  struct Case {
    u16 device_id;
    u8 revision;
    bool bit26;
    u8 link_flag;
  };
  for (const Case& c : {Case{0x2C4F, 0, false, 1}, Case{0x2C40, 0, true, 0},
                        Case{0x2C40, 1, false, 0}, Case{0x2C70, 0, true, 1}}) {
    SetUp();
    processor().device_id = c.device_id;
    processor().revision = c.revision;
    LinkUp(kCpuPort0, false, c.bit26);
    LinkUp(kHubPort0, true, c.bit26);
    // With hub port 0 active and the processor on socket 0, an empty peer map would be fatal, so
    // one map byte is made nonzero.
    SetReg(kHubPort0B1, 0xD4, 1);
    ASSERT_EQ(model::CallEnd::kReturned, Discover());
    EXPECT_EQ(c.link_flag, processor().ports[0].link_flag) << std::hex << c.device_id;
    EXPECT_EQ(c.bit26 ? 1 : 0, hub().ports[0].link_flag);  // hub ports are never inverted
  }
}

// The identifier is bits 15:8 of the peer information times 8, combined with the index of the
// first nonzero map byte and cut to 8 bits. For 0x0200 with the map byte at index 2 this is 0x10 |
// 2 = 0x12. The socket number chooses the hub port that is read.
TEST_F(DiscoveryTest, ProcessorNodeIdentifier) {
  struct Case {
    u32 peer_info;
    u32 d4, d8;
    u8 socket;
    u8 node_id;
    model::CallEnd how;
  };
  const Case cases[] = {
      {0x0200, 0x00000700, 0, 0, 0x12, model::CallEnd::kReturned},
      {0x7F00, 0x00000000, 0x00000001, 0, 0xFF, model::CallEnd::kReturned},  // 0x3F8 | 7, cut
      {0x7F00, 0x01000000, 0, 0, 0xF8, model::CallEnd::kReturned},
      {0x0200, 0, 0, 0, 0, model::CallEnd::kFatal},     // empty peer map
      {0x0200, 0, 0, 1, 0, model::CallEnd::kReturned},  // socket 1, hub port 1 inactive
  };
  for (const Case& c : cases) {
    SetUp();
    processor().socket = c.socket;
    // The link is up but not in the good state, which shows that the identifier does not depend on
    // the good state.
    LinkUp(kHubPort0, true, false);
    SetReg(kHubPort0B1, 0xCC, c.peer_info);
    SetReg(kHubPort0B1, 0xD4, c.d4);
    SetReg(kHubPort0B1, 0xD8, c.d8);
    EXPECT_EQ(c.how, Discover()) << std::hex << c.peer_info << " " << c.d4;
    // The identifier is checked after a fatal end too: it must still be 0 then.
    EXPECT_EQ(c.node_id, processor().node_id) << std::hex << c.peer_info << " " << c.d4;
    if (c.how == model::CallEnd::kFatal) {
      EXPECT_EQ(0xE1050000u, Reg({0, 20, 1}, 0xA0) & 0xFFFF0000u);
    }
  }
}

// Both processor ports point at hub port 0, but that record has room for one peer and ends up with
// the later one, processor port 1.
TEST_F(DiscoveryTest, BothProcessorPortsPairWithHubPort0) {
  for (Bdf f : {kCpuPort0, kCpuPort1}) LinkUp(f, false, true);
  SetReg(kCpuPort0B1, 0x50, 0x80000000);
  SetReg(kCpuPort1B1, 0x50, 0x80000000);
  LinkUp(kHubPort0, true, true);
  LinkUp(kHubPort1, true, true);
  SetReg(kHubPort0B1, 0xD4, 0x10000000);
  SetReg(kHubPort1B1, 0xD4, 0x10000000);
  ASSERT_EQ(model::CallEnd::kReturned, Discover());
  const u32 hub_port0 = p.PhysOf(&hub().ports[0]);
  EXPECT_EQ(hub_port0, processor().ports[0].peer);
  EXPECT_EQ(hub_port0, processor().ports[1].peer);
  EXPECT_EQ(p.PhysOf(&processor().ports[1]), hub().ports[0].peer);
  EXPECT_EQ(0u, hub().ports[1].peer);  // hub port 1 is never paired
}

// Both ends are up and good, but bit 31 of register 0x50 in the processor port's block 1 is left
// clear, so neither end is paired.
TEST_F(DiscoveryTest, ActivePortWithoutRoleGetsNoPeer) {
  LinkUp(kCpuPort0, false, true);
  LinkUp(kHubPort0, true, true);
  SetReg(kHubPort0B1, 0xD4, 1);
  ASSERT_EQ(model::CallEnd::kReturned, Discover());
  EXPECT_EQ(1, processor().ports[0].active);
  EXPECT_EQ(0u, processor().ports[0].peer);
  EXPECT_EQ(0u, hub().ports[0].peer);
}

// The count is already 0 here, and the write back of the high half is still made.
TEST_F(DiscoveryTest, CounterSaveKeepsTheHighHalf) {
  LinkUp(kHubPort1, true, true);
  SetReg(kHubPort1, 0x820, 0x55550000);
  SetReg(kHubCtl, 0x280, 0x10);
  ASSERT_EQ(model::CallEnd::kReturned, Discover());
  EXPECT_EQ(0, hub().ports[1].error_count);
  EXPECT_EQ(std::vector<u32>{0x55550000}, WritesTo(kHubPort1, 0x820));
  EXPECT_EQ(0, hub().ports[1].hub_port_bits[0]);
  EXPECT_EQ(1, hub().ports[1].hub_port_bits[1]);
}

// With the processor on the hub's bus, the link status and parameter reads
// go by the bus (hub offsets), while the stepping inversion, the role bit,
// the rates and the counter save go by the node.
TEST_F(DiscoveryTest, ProcessorOnTheHubsBusKeepsEachReadsRule) {
  const Bdf cpu0{0, 2, 1}, cpu0_b1{0, 2, 0};
  Answer(cpu0);
  Answer(cpu0_b1);
  processor().bus = 0;
  // The ports carry their own copy of the bus, filled when the topology was built, so changing the
  // node's bus alone would leave them pointing at the old one.
  for (PortRecord& port : processor().ports) port.bus = 0;
  processor().device_id = 0x2C40;
  processor().revision = 0;
  SetReg(cpu0, 0x840, 1);  // link up, bit 26 clear
  SetReg(cpu0, 0x828, 6u << 8);
  SetReg(cpu0, 0x80, 0xFFFFFFFF);  // the processor offsets must not be read
  SetReg(cpu0, 0x68, 0xFFFFFFFF);
  // Rates are taken from the lowest byte up, so this gives 0x12, 0x16, 0x12, 0x18.
  SetReg(cpu0, 0x50, 0x18121612);
  SetReg(cpu0_b1, 0x50, 0x80000000);
  ASSERT_EQ(model::CallEnd::kReturned, Discover());
  const PortRecord& c0 = processor().ports[0];
  EXPECT_EQ(1, c0.active);
  EXPECT_EQ(6, c0.link_code);
  EXPECT_EQ(1, c0.link_flag);  // inverted by the processor stepping
  EXPECT_EQ(1, c0.role_flag);
  EXPECT_EQ((std::vector<u8>{0x12, 0x16, 0x12, 0x18}), std::vector<u8>(c0.rate, c0.rate + 4));
  EXPECT_FALSE(Touched(cpu0, 0x80));
  EXPECT_FALSE(Touched(cpu0, 0x68));
  // The counter save belongs to hub ports, so a processor port must not be touched at 0x820 even
  // when it sits on the hub's bus.
  EXPECT_FALSE(Touched(cpu0, 0x820));
  EXPECT_FALSE(Touched(kHubCtl, 0x200));  // no hub port is up
  // Pairing needs only the processor port to be active with its role flag: hub port 0 is down here
  // and is still named as the peer.
  EXPECT_EQ(p.PhysOf(&hub().ports[0]), c0.peer);
}

class LinkResetTest : public ModelTest {
 protected:
  void SetUp() override {
    Answer(kCpu);
    Answer(kHubCtl);
    BuildTopology();
  }
  model::CallEnd Request() {
    return Run([&] { RequestLinkReset(ctx()); });
  }
};

// The low byte of 0xC0 is copied into bits 14:8 and bit 15 is set: 0xAB000025 shifted left by 8 is
// 0x00002500, and with 0x8000 it becomes 0xA500. The old top byte is shifted out.
TEST_F(LinkResetTest, FirstBootWritesTheSettingAndResets) {
  SetReg(kCpu, 0xC0, 0xAB000025);
  SetReg(kHubCtl, 0xCC, 0x00000400);
  EXPECT_EQ(model::CallEnd::kHalted, Request());
  EXPECT_EQ(std::vector<u32>{(0xAB000025u << 8) | 0x8000}, WritesTo(kCpu, 0xC0));
  EXPECT_EQ(0xA500u, Reg(kCpu, 0xC0) & 0xFF00);  // bits 14:8 = 0x25, bit 15 set
  // Bit 10 is first cleared and then set. Both values come from the single read checked below, and
  // the order matters because the call then halts.
  EXPECT_EQ((std::vector<u32>{0x00000000, 0x00000400}), WritesTo(kHubCtl, 0xCC));
  EXPECT_EQ(1u, ReadsOf(kHubCtl, 0xCC).size());
  EXPECT_EQ(model::Op::kHlt, p.trace().back().op);
}

// Any nonzero value in bits 14:8 of 0xC0 means the setting was applied on an earlier boot; without
// this check each boot would reset again. 0x0100 and 0x4000 test the lowest and highest bit of
// that field.
TEST_F(LinkResetTest, NoResetWhenGoodAbsentOrAlreadyApplied) {
  struct Case {
    bool links_good;
    bool processor_present;
    u32 c0;
    size_t c0_reads;
  };
  for (const Case& c : {Case{true, true, 0, 0}, Case{false, false, 0, 0},
                        Case{false, true, 0x0100, 1}, Case{false, true, 0x4000, 1}}) {
    SetUp();
    SetReg(kCpu, 0xC0, c.c0);
    processor().present = c.processor_present;
    if (c.links_good) {
      Link(0);
      processor().ports[0].link_flag = 1;
      hub().ports[0].link_flag = 1;
    }
    EXPECT_EQ(model::CallEnd::kReturned, Request());
    EXPECT_TRUE(ConfigWrites().empty());
    // The count shows how early the call gives up: with good links or no processor, 0xC0 is not
    // even read.
    EXPECT_EQ(c.c0_reads, ReadsOf(kCpu, 0xC0).size());
    EXPECT_TRUE(ReadsOf(kHubCtl, 0xCC).empty());
  }
}

}  // namespace
}  // namespace linkinit::testing
