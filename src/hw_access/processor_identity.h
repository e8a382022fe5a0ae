// Which processor node runs the module: its bus (from the caller) and socket
// (from the local APIC ID).
#pragma once

#include "ground/records.h"

namespace linkinit {

inline constexpr u32 APIC_BASE_MSR = 0x1B;
inline constexpr u32 APIC_ID_OFFSET = 0x20;

u32 ReadLocalApicId();
u8 ProcessorSocket();
u8 NodeBus(u8 socket, u8 base_bus);
LINKINIT_PHASE void IdentifyProcessor(LinkContext& ctx);

}  // namespace linkinit
