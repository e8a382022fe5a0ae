// Navigation between the records through their 32-bit pointer fields, and
// the small predicates every phase uses.
#pragma once

#include "flow/records.h"
#include "hw_access/pci.h"
#include "hw_access/register_map.h"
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
template <typename Node, typename Step>
void ForEachActivePort(Node& node, Step step) {
  for (u8 i = 0; i < node.port_count && i < PORTS_PER_NODE; ++i) {
    if (node.ports[i].active != 0) step(node.ports[i]);
  }
}

// Register block k of a port: (bus, device[k], function[k]).
inline PciFunction PortBlock(const PortRecord& port, u8 k) {
  return PciFunction{port.bus, port.device[k], port.function[k]};
}
// The hub's blocks as hub port 0's layout gives them, on the hub node's bus.
inline PciFunction HubBlock(const NodeRecord& hub, u8 k) {
  return PciFunction{hub.bus, hub.ports[0].device[k], hub.ports[0].function[k]};
}

u8 IsContextValid(const LinkContext* ctx);
u8 IsProcessorNode(const NodeRecord& node);
u8 IsHubNode(const NodeRecord& node);
u8 IsProcessorPort(const PortRecord& port);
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

// Block 0 registers whose offset is chosen by the bus a port is addressed on.
inline u32 LinkControlReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_CONTROL_REG : PROCESSOR_LINK_CONTROL_REG;
}
inline u32 LinkStatusReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_STATUS_PORT_REG : PROCESSOR_LINK_STATUS_REG;
}
inline u32 LinkParamReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_PARAM_REG : PROCESSOR_LINK_PARAM_REG;
}

// The caller's settings of a port: its node's area, slot 0 for the
// processor (SocketSlot is always 0), the area after it for the hub.
PortSettings& SettingsOf(const PortRecord& port);

}  // namespace linkinit
