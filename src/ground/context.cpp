#include "ground/context.h"

#include "platform/platform.h"

namespace linkinit {

u8 IsContextValid(const LinkContext* ctx) {
  return ctx != nullptr ? 1 : 0;
}

u8 IsProcessorNode(const NodeRecord& node) {
  return platform::PhysOf(&node) == node.context ? 1 : 0;
}

u8 IsHubNode(const NodeRecord& node) {
  return platform::PhysOf(&node) == node.context + sizeof(NodeRecord) ? 1 : 0;
}

u8 IsBusZeroPort(const PortRecord& port) {
  return port.bus == 0 ? 1 : 0;
}

u8 SocketSlot(u8 /*socket*/) {
  return 0;
}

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
  // cppcheck-suppress constVariable ; the settings handed back are changed by the caller
  HostBlock& host = HostOf(ContextOf(port));
  PortSettings* area =
      IsProcessorPort(port) ? host.processor_settings.ports : host.hub_settings.ports;
  return area[port.index & 1];
}

// Plain stores: the target build's -fno-tree-loop-distribute-patterns keeps
// the loop from becoming a call to a library memset, which the freestanding
// image does not have; the host build may make it one.
void MemFill(void* destination, u32 value, u32 byte_count, u8 unit) {
  switch (unit) {
    case 1: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i < byte_count; ++i) p[i] = static_cast<u8>(value);
      return;
    }
    case 2: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i + 2 <= byte_count; i += 2) {
        p[i] = static_cast<u8>(value);
        p[i + 1] = static_cast<u8>(value >> 8);
      }
      return;
    }
    case 4: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i + 4 <= byte_count; i += 4) {
        for (u32 b = 0; b < 4; ++b) p[i + b] = static_cast<u8>(value >> (8 * b));
      }
      return;
    }
    default:
      platform::SpinForever();  // a programming error: no caller passes another unit
  }
}

// The port after `after` (the first with nullptr) that is active, below
// port_count and the record's two ports; port_count is read anew each time.
PortRecord* NextActivePort(const NodeRecord& node, const PortRecord* after) {
  for (u8 i = 0; i < node.port_count && i < PORTS_PER_NODE; ++i) {
    const PortRecord* port = &node.ports[i];
    if (after != nullptr) {
      if (port == after) after = nullptr;  // the walk goes on after this one
    } else if (port->active != 0) {
      return const_cast<PortRecord*>(port);
    }
  }
  return nullptr;
}

}  // namespace linkinit
