// The registers of a port's blocks: where a block lies, and the block 0
// registers whose offset is chosen by the bus a port is addressed on.
#pragma once

#include "ground/context.h"
#include "hw_access/pci.h"
#include "hw_access/register_map.h"

namespace linkinit {

// Register block k of a port: (bus, device[k], function[k]).
inline PciFunction PortBlock(const PortRecord& port, u8 k) {
  return PciFunction{port.bus, port.device[k], port.function[k]};
}
// The hub's blocks as hub port 0's layout gives them, on the hub node's bus.
inline PciFunction HubBlock(const NodeRecord& hub, u8 k) {
  return PciFunction{hub.bus, hub.ports[0].device[k], hub.ports[0].function[k]};
}

// Block 0 registers whose offset is chosen by the bus a port is addressed on.
__attribute__((noinline)) inline u32 LinkControlReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_CONTROL_REG : PROCESSOR_LINK_CONTROL_REG;
}
inline u32 LinkStatusReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_STATUS_PORT_REG : PROCESSOR_LINK_STATUS_REG;
}
inline u32 LinkParamReg(const LinkContext& ctx, u8 bus) {
  return OnHubBus(ctx, bus) ? HUB_LINK_PARAM_REG : PROCESSOR_LINK_PARAM_REG;
}

// A register of a port's block k as one word, the block above the register:
// a port and this word name one access.
constexpr u32 InBlock(u8 k, u32 reg) {
  return (static_cast<u32>(k) << 12) | reg;
}
RegAddr PortReg(const PortRecord& port, u32 block_reg);
u32 PortRead32(const PortRecord& port, u32 block_reg);
void PortWrite32(const PortRecord& port, u32 block_reg, u32 value);
u32 PortOr32(const PortRecord& port, u32 block_reg, u32 or_mask);
u32 PortAnd32(const PortRecord& port, u32 block_reg, u32 and_mask);
u32 PortAndOr32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask);
u8 PortUpdateIfChanged32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask);
// A port's register, or its block k, in the window: for a register read
// and written back, or a run of accesses to one block.
WindowAddr PortRegInWindow(const PortRecord& port, u32 block_reg);
WindowAddr PortBlockInWindow(const PortRecord& port, u8 k);

// The same OR on the same register of each of the node's active ports.
void PortOr32OnActivePorts(const NodeRecord& node, u32 block_reg, u32 or_mask);

}  // namespace linkinit
