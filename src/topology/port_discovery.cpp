#include "ground/context.h"
#include "hw_access/bits.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {

// The records are filled a word at a time in their byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

namespace {

// A port's block 0 in the window, with the link status register its bus
// selects: taken once for a port's run of link reads.
u8 LinkIsUpAt(WindowAddr block0, u32 status_reg) {
  const u16 vendor = Read16At(block0 + CONFIG_VENDOR_ID);
  if (vendor == 0xFFFF || vendor == 0x0000) return 0;
  return static_cast<u8>(Bit<0>::Get(Read32At(block0 + status_reg)));
}

u8 ReadLinkCodeAt(WindowAddr block0, u32 param_reg) {
  return static_cast<u8>(Bits<10, 8>::Get(Read32At(block0 + param_reg)));
}

u8 ReadLinkFlagAt(WindowAddr block0, u32 status_reg) {
  return static_cast<u8>(Bit<26>::Get(Read32At(block0 + status_reg)));
}

}  // namespace

u8 LinkIsUp(const LinkContext& ctx, PciFunction f) {
  return LinkIsUpAt(InWindow(ctx, f.base), LinkStatusReg(ctx, BusOf(f.base)));
}

u8 ReadLinkCode(const LinkContext& ctx, PciFunction f) {
  return ReadLinkCodeAt(InWindow(ctx, f.base), LinkParamReg(ctx, BusOf(f.base)));
}

u8 ReadLinkFlag(const LinkContext& ctx, PciFunction f) {
  return ReadLinkFlagAt(InWindow(ctx, f.base), LinkStatusReg(ctx, BusOf(f.base)));
}

// One processor stepping reports the good state inverted; after this, 1
// means the same on every port.
void NormaliseLinkFlag(PortRecord& port) {
  if (IsProcessorPort(port) == 0) return;
  if (NodeFamilyIs(OwnerOf(port), 0x2C40, 0) == 0) return;
  port.link_flag = port.link_flag == 0 ? 1 : 0;
}

namespace {

void ReadHubPeerInfoIn(PortRecord& port, WindowAddr block) {
  port.peer_info = Read32At(block + HUB_PEER_INFO_REG);
  port.peer_info2 = Read32At(block + HUB_PEER_INFO2_REG);
  const u32 map_high = Read32At(block + HUB_PEER_MAP_HIGH_REG);
  const u32 map_low = Read32At(block + HUB_PEER_MAP_LOW_REG);
  // The map's bytes run from the high byte of each register down.
  const u32 high_first = __builtin_bswap32(map_high);
  const u32 low_first = __builtin_bswap32(map_low);
  __builtin_memcpy(&port.peer_map[0], &high_first, 4);
  __builtin_memcpy(&port.peer_map[4], &low_first, 4);
}

}  // namespace

void ReadHubPeerInfo(PortRecord& port) {
  ReadHubPeerInfoIn(port, PortBlockInWindow(port, 1));
}

// Both roles are read from block 1, whose place in the window is taken once.
void ReadPortRole(PortRecord& port) {
  const WindowAddr block1 = PortBlockInWindow(port, 1);
  if (IsProcessorPort(port) == 0) {
    ReadHubPeerInfoIn(port, block1);
    return;
  }
  const u32 role = Read32At(block1 + PROCESSOR_PORT_ROLE_REG);
  if (Bit<31>::IsSet(role)) port.role_flag = 1;
}

namespace {

// The port's discovery hands down its context and its block 0 in the window.
void ReadPortRatesIn(PortRecord& port, WindowAddr block0) {
  const u32 rates = Read32At(block0 + PROCESSOR_LINK_RATIOS_REG);
  // Four 7-bit ratios, the lowest byte first.
  const u32 ratios = rates & 0x7F7F7F7Fu;
  __builtin_memcpy(&port.rate[0], &ratios, 4);
}

// The error counter is saved, then cleared; the high half is written back as read.
void SaveHubPortCountersIn(const LinkContext& ctx, PortRecord& port, WindowAddr block0) {
  if (IsProcessorPort(port) != 0) return;
  const u32 bits = Read32(ctx, OnBus(port.bus, HubPortControl(port.index)));
  port.hub_port_bits[0] = static_cast<u8>(Bit<5>::Get(bits));
  port.hub_port_bits[1] = static_cast<u8>(Bit<4>::Get(bits));
  const WindowAddr counter_reg = block0 + HUB_ERROR_COUNTER_REG;
  const u32 counter = Read32At(counter_reg);
  port.error_count = static_cast<u16>(Bits<15, 0>::Get(counter));
  Write32At(counter_reg, Bits<15, 0>::Clear(counter));
}

}  // namespace

void ReadPortRates(PortRecord& port) {
  ReadPortRatesIn(port, PortBlockInWindow(port, 0));
}

void SaveHubPortCounters(PortRecord& port) {
  SaveHubPortCountersIn(ContextOf(port), port, PortBlockInWindow(port, 0));
}

namespace {

// The node's walk hands down the context it holds.
i32 DiscoverPortIn(const LinkContext& ctx, PortRecord& port) {
  const WindowAddr block0 = PortBlockInWindow(port, 0);
  const u32 status_reg = LinkStatusReg(ctx, port.bus);
  const u32 param_reg = LinkParamReg(ctx, port.bus);
  SetStatusByte1(ctx, PORT_LINK_UP);
  if (LinkIsUpAt(block0, status_reg) == 0) {
    SetStatusByte0(ctx, PORT_NO_LINK);
    return 0;
  }
  SetStatusByte1(ctx, PORT_LINK_CODE);
  port.link_code = ReadLinkCodeAt(block0, param_reg);
  SetStatusByte1(ctx, PORT_LINK_FLAG);
  port.link_flag = ReadLinkFlagAt(block0, status_reg);
  NormaliseLinkFlag(port);
  SetStatusByte1(ctx, PORT_ROLE);
  ReadPortRole(port);
  if (IsProcessorPort(port) != 0) {
    ReadPortRatesIn(port, block0);
  } else {
    SaveHubPortCountersIn(ctx, port, block0);
  }
  port.active = 1;
  SetStatusByte1(ctx, PORT_ACTIVE);
  return 0;
}

}  // namespace

// A port without link is skipped, not a failure.
i32 DiscoverPort(PortRecord& port) {
  return DiscoverPortIn(ContextOf(port), port);
}

i32 DiscoverNodePorts(NodeRecord& node) {
  const LinkContext& ctx = ContextOf(node);
  u8 failures = 0;
  SetStatusByte1(ctx, NODE_PORTS_START);
  // No port's discovery changes the count.
  const u8 count = node.port_count < PORTS_PER_NODE ? node.port_count : PORTS_PER_NODE;
  for (u8 i = 0; i < count; ++i) {
    SetStatusByte1(ctx, NODE_PORTS_NEXT_PORT);
    if (DiscoverPortIn(ctx, node.ports[i]) < 0) ++failures;
    SetStatusByte1(ctx, NODE_PORTS_PORT_DONE);
  }
  SetStatusByte1(ctx, NODE_PORTS_CHECK);
  if (failures != 0 && node.ports[0].active == 0 && node.ports[1].active == 0) return -1;
  SetStatusByte1(ctx, NODE_PORTS_DONE);
  return 0;
}

namespace {

void DeriveProcessorNodeIdIn(const LinkContext& ctx, NodeRecord& processor) {
  const NodeRecord& hub = HubNode(ctx);
  for (const PortRecord* port = NextActivePort(hub, nullptr); port != nullptr;
       port = NextActivePort(hub, port)) {
    const PortRecord& facing = *port;
    if (facing.index != processor.socket) continue;
    const u32 base = Bits<14, 8>::Get(facing.peer_info);
    u8 sub = 0;
    while (sub < 8 && facing.peer_map[sub] == 0) ++sub;
    if (sub == 8) FatalStop(ctx, FATAL_DISCOVERY, FATAL_DISCOVERY_PEER_MAP);
    processor.node_id = static_cast<u8>((base << 3) | sub);
    return;
  }
}

}  // namespace

void DeriveProcessorNodeId(NodeRecord& processor) {
  DeriveProcessorNodeIdIn(ContextOf(processor), processor);
}

void PairPeers(LinkContext& ctx) {
  NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return;
  PortRecord& hub_port0 = HubNode(ctx).ports[0];
  ForEachActivePort(processor, [&](PortRecord& port) {
    if (port.role_flag == 0) return;
    port.peer = platform::PhysOf(&hub_port0);
    hub_port0.peer = platform::PhysOf(&port);
  });
}

void DiscoverPorts(LinkContext& ctx) {
  NodeRecord& processor = ProcessorNode(ctx);
  NodeRecord& hub = HubNode(ctx);
  SetPhaseStatus(ctx, DISCOVER_PROCESSOR_PORTS);
  if (processor.present != 0 && DiscoverNodePorts(processor) < 0) {
    FatalStop(ctx, FATAL_DISCOVERY, FATAL_DISCOVERY_PROCESSOR);
  }
  SetPhaseStatus(ctx, DISCOVER_PROCESSOR_DONE);
  SetPhaseStatus(ctx, DISCOVER_HUB_PORTS);
  if (hub.present != 0) {
    if (DiscoverNodePorts(hub) < 0) FatalStop(ctx, FATAL_DISCOVERY, FATAL_DISCOVERY_HUB);
    const u32 role = Read32(ctx, OnBus(hub.bus, HUB_ROLE));
    hub.ports[Bit<28>::Get(role)].role_flag = 1;
  }
  SetPhaseStatus(ctx, DISCOVER_HUB_DONE);
  SetPhaseStatus(ctx, DISCOVER_NODE_IDS);
  if (hub.present != 0) {
    hub.node_id = static_cast<u8>(
        Bits<21, 16>::Get(PortRead32(hub.ports[0], InBlock(3, RegisterOf(HUB_NODE_FIELDS)))));
  }
  if (processor.present != 0) DeriveProcessorNodeIdIn(ctx, processor);
  PairPeers(ctx);
  SetPhaseStatus(ctx, DISCOVER_DONE);
}

}  // namespace linkinit
