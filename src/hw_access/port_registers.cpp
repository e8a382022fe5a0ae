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

}  // namespace linkinit
