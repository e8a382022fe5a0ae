// The hub field setters: each member reads one register of the hub's
// device 16, function 1, changes one field and writes the register back.
// Every member takes the function that holds the register (bus, device,
// function), as the callers reach it through the hub node or a port block.
#pragma once

#include "flow/records.h"

namespace linkinit {

inline constexpr u8 HUB_FIELD_DEVICE = 16;
inline constexpr u8 HUB_FIELD_FUNCTION = 1;

// Register 0x4C.
void Set4CBit0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBit1(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBit2(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Clear4CBit3(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void Clear4CBit4(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void Fill4CBits7_6(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void Clear4CBit8(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void Set4CBit9(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void Set4CBits11_10(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBits14_13(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBits24_22(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBits29_28(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set4CBits31_30(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);

// Register 0x50.
void Set50Bits11_8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void Set50Bits19_16(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);

// Register 0xB8.
void SetB8Bits3_0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void SetB8Bits7_4(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void SetB8Bits11_8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void SetB8Bits15_12(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);
void SetB8Bit16(const LinkContext& ctx, u8 bus, u8 device, u8 function);

// Port size registers: 0xB0 for port index 0, 0xB4 for any other.
inline u32 PortSizeReg(u8 port_index) {
  return port_index == 0 ? 0xB0 : 0xB4;
}
void SetPortSizeHigh(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                     u8 port_index);
// Bits 3k+2:3k for field index k; an index past the last whole field of
// the register (k above 9) names no field and makes no access.
void SetPortSizeCode(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value,
                     u8 port_index, u8 field_index);

// Register 0xC0.
void ClearC0Bit0(const LinkContext& ctx, u8 bus, u8 device, u8 function);
void SetC0Bits3_1(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 value);

// The 64-bit node-bit registers: set bit number `bit`. A bit number above 63
// names no bit and makes no access; all but register 0x58 also skip bit 0.
void SetNodeBit58(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit);
void SetNodeBitC4(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit);
void SetNodeBitD0(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit);
void SetNodeBitD8(const LinkContext& ctx, u8 bus, u8 device, u8 function, u8 bit);

}  // namespace linkinit
