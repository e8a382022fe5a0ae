/*
 * Tells what a record is from the addresses stored in it, and finds the caller's settings for a
 * port. The processor node lies at the context's own address and the hub node directly after it.
 */
#include "flow/context.h"

namespace linkinit {

u8 IsContextValid(const LinkContext* ctx) {
  return ctx != nullptr ? 1 : 0;
}

u8 IsProcessorNode(const NodeRecord& node) {
  return platform::PhysOf(&node) == node.context ? 1 : 0;
}

// Holds only while the node array opens the LinkContext with the processor first; a field put
// before it breaks both node tests.
u8 IsHubNode(const NodeRecord& node) {
  return platform::PhysOf(&node) == node.context + sizeof(NodeRecord) ? 1 : 0;
}

u8 IsProcessorPort(const PortRecord& port) {
  return port.owner == OwnerOf(port).context ? 1 : 0;
}

u8 IsBusZeroPort(const PortRecord& port) {
  return port.bus == 0 ? 1 : 0;
}

u8 SocketSlot(u8 /*socket*/) {
  return 0;
}

// The family must match exactly, while the revision is a lower bound.
u8 NodeFamilyAtLeast(const NodeRecord& node, u16 family, u8 minimum_revision) {
  return (node.device_id & DEVICE_FAMILY_MASK) == family && node.revision >= minimum_revision ? 1
                                                                                              : 0;
}

u8 NodeFamilyIs(const NodeRecord& node, u16 family, u8 revision) {
  return (node.device_id & DEVICE_FAMILY_MASK) == family && node.revision == revision ? 1 : 0;
}

u8 TopologyKind(const LinkContext& ctx) {
  return HubNode(ctx).present != 0 ? 1 : 0;
}

u8 IsTopologyKind2(const LinkContext& ctx) {
  return TopologyKind(ctx) == 2 ? 1 : 0;
}

PortSettings& SettingsOf(const PortRecord& port) {
  HostBlock& host = HostOf(ContextOf(port));
  PortSettings* area =
      IsProcessorPort(port) ? host.processor_settings.ports : host.hub_settings.ports;
  // The mask keeps the slot at 0 or 1 whatever the index holds.
  return area[port.index & 1];
}

}  // namespace linkinit
