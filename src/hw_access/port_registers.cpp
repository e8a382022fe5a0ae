#include "hw_access/port_registers.h"

namespace linkinit {

RegAddr PortReg(const PortRecord& port, u32 block_reg) {
  return RegAt(PortBlock(port, static_cast<u8>(block_reg >> 12)), block_reg & 0xFFFu);
}

u32 PortRead32(const PortRecord& port, u32 block_reg) {
  return Read32(ContextOf(port), PortReg(port, block_reg));
}

void PortWrite32(const PortRecord& port, u32 block_reg, u32 value) {
  Write32(ContextOf(port), PortReg(port, block_reg), value);
}

u32 PortOr32(const PortRecord& port, u32 block_reg, u32 or_mask) {
  return Or32(ContextOf(port), PortReg(port, block_reg), or_mask);
}

u32 PortAnd32(const PortRecord& port, u32 block_reg, u32 and_mask) {
  return And32(ContextOf(port), PortReg(port, block_reg), and_mask);
}

u32 PortAndOr32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask) {
  return AndOr32(ContextOf(port), PortReg(port, block_reg), and_mask, or_mask);
}

u8 PortUpdateIfChanged32(const PortRecord& port, u32 block_reg, u32 and_mask, u32 or_mask) {
  return UpdateIfChanged32(ContextOf(port), PortReg(port, block_reg), and_mask, or_mask);
}

u8 PortRead8(const PortRecord& port, u32 block_reg) {
  return Read8(ContextOf(port), PortReg(port, block_reg));
}

void PortWrite8(const PortRecord& port, u32 block_reg, u8 value) {
  Write8(ContextOf(port), PortReg(port, block_reg), value);
}

void PortWrite16(const PortRecord& port, u32 block_reg, u16 value) {
  Write16(ContextOf(port), PortReg(port, block_reg), value);
}

void PortOr32OnActivePorts(const NodeRecord& node, u32 block_reg, u32 or_mask) {
  ForEachActivePort(node, [&](const PortRecord& port) { PortOr32(port, block_reg, or_mask); });
}

}  // namespace linkinit
