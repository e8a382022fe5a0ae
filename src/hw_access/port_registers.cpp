/*
 * Reads, writes and masks a port's 32-bit registers, each named by one word with the block number
 * above a 12-bit offset. PortReg turns that word into an address through the port's own layout
 * record. PortRegInWindow then maps it with the context found from the port, so callers pass no
 * context, and the accessors act on the mapped address.
 */
#include "hw_access/port_registers.h"

namespace linkinit {

RegAddr PortReg(const PortRecord& port, u32 block_reg) {
  // 0x1048 splits into block 1 and register 0x48. The block number indexes the port's device and
  // function arrays, so it must have an entry there.
  return RegAt(PortBlock(port, static_cast<u8>(block_reg >> 12)), block_reg & 0xFFFu);
}

WindowAddr PortRegInWindow(const PortRecord& port, u32 block_reg) {
  return InWindow(ContextOf(port), PortReg(port, block_reg));
}

WindowAddr PortBlockInWindow(const PortRecord& port, u8 k) {
  return PortRegInWindow(port, InBlock(k, 0));
}

u32 PortRead32(const PortRecord& port, u32 block_reg) {
  return platform::Load32(PortRegInWindow(port, block_reg));
}

void PortWrite32(const PortRecord& port, u32 block_reg, u32 value) {
  platform::Store32(PortRegInWindow(port, block_reg), value);
}

u32 PortOr32(const PortRecord& port, u32 block_reg, u32 or_mask) {
  return Or32At(PortRegInWindow(port, block_reg), or_mask);
}

u32 PortAnd32(const PortRecord& port, u32 block_reg, u32 and_mask) {
  return And32At(PortRegInWindow(port, block_reg), and_mask);
}

u32 PortAndOr32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask) {
  return AndOr32At(PortRegInWindow(port, block_reg), and_mask, or_mask);
}

u8 PortUpdateIfChanged32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask) {
  return UpdateIfChanged32At(PortRegInWindow(port, block_reg), and_mask, or_mask);
}

void PortOr32OnActivePorts(const NodeRecord& node, u32 block_reg, u32 or_mask) {
  ForEachActivePort(node, [&](const PortRecord& port) { PortOr32(port, block_reg, or_mask); });
}

}  // namespace linkinit
