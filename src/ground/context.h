// Navigation between the records through their 32-bit pointer fields, and
// the small predicates every phase uses.
#pragma once

#include "ground/records.h"
#include "platform/platform.h"

namespace linkinit {

inline LinkContext& ContextOf(const NodeRecord& node) {
  return *static_cast<LinkContext*>(platform::FromPhys(node.context));
}
inline NodeRecord& OwnerOf(const PortRecord& port) {
  return *static_cast<NodeRecord*>(platform::FromPhys(port.owner));
}
inline LinkContext& ContextOf(const PortRecord& port) {
  return ContextOf(OwnerOf(port));
}
inline HostBlock& HostOf(const LinkContext& ctx) {
  return *static_cast<HostBlock*>(platform::FromPhys(ctx.host));
}
// Null when the port has no peer.
inline PortRecord* PeerOf(const PortRecord& port) {
  return static_cast<PortRecord*>(platform::FromPhys(port.peer));
}

// cppcheck-suppress constParameter ; the node handed back is changed by the caller
inline NodeRecord& ProcessorNode(LinkContext& ctx) {
  return ctx.nodes[PROCESSOR_NODE];
}
// cppcheck-suppress constParameter ; as above
inline NodeRecord& HubNode(LinkContext& ctx) {
  return ctx.nodes[HUB_NODE];
}
inline const NodeRecord& ProcessorNode(const LinkContext& ctx) {
  return ctx.nodes[PROCESSOR_NODE];
}
inline const NodeRecord& HubNode(const LinkContext& ctx) {
  return ctx.nodes[HUB_NODE];
}

// Visits the node's active ports in index order, for indices below its
// port_count (and never past the record's two ports).
// The walk itself is out of line, one copy for every loop of the module.
PortRecord* NextActivePort(const NodeRecord& node, const PortRecord* after);

template <typename Node, typename Step>
void ForEachActivePort(Node& node, Step step) {
  PortRecord* port = nullptr;
  while ((port = NextActivePort(node, port)) != nullptr) step(*port);
}

u8 IsContextValid(const LinkContext* ctx);
u8 IsProcessorNode(const NodeRecord& node);
u8 IsHubNode(const NodeRecord& node);
// Always folded into the caller: two loads and a compare are shorter than
// the call that would ask them.
inline __attribute__((always_inline)) u8 IsProcessorPort(const PortRecord& port) {
  return port.owner == OwnerOf(port).context ? 1 : 0;
}
u8 IsBusZeroPort(const PortRecord& port);
u8 SocketSlot(u8 socket);
u8 NodeFamilyAtLeast(const NodeRecord& node, u16 family, u8 minimum_revision);
u8 NodeFamilyIs(const NodeRecord& node, u16 family, u8 revision);
u8 TopologyKind(const LinkContext& ctx);
u8 IsTopologyKind2(const LinkContext& ctx);

// A port counts as a hub port for register selection when it is addressed
// on the hub node's bus.
inline bool OnHubBus(const LinkContext& ctx, u8 bus) {
  return bus == HubNode(ctx).bus;
}

// The caller's settings of a port: its node's area, slot 0 for the
// processor (SocketSlot is always 0), the area after it for the hub.
PortSettings& SettingsOf(const PortRecord& port);

// Plain stores in units of 1, 2 or 4 bytes (the freestanding image has no
// memset).
void MemFill(void* destination, u32 value, u32 byte_count, u8 unit);

}  // namespace linkinit
