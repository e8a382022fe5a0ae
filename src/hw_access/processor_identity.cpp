#include "hw_access/processor_identity.h"

#include "ground/context.h"
#include "hw_access/bits.h"
#include "platform/platform.h"

namespace linkinit {

// Switches the local APIC on when it is off; the high dword of the base is
// not part of the address.
u32 ReadLocalApicId() {
  const u64 base = platform::ReadMsr(APIC_BASE_MSR);
  const u32 low = static_cast<u32>(base);
  if (!Bit<11>::IsSet(low)) platform::WriteMsr(APIC_BASE_MSR, base | (1u << 11));
  return platform::Load32((low & 0xFFFFF000u) + APIC_ID_OFFSET);
}

// The lowest bit of the package part of the APIC ID.
u8 ProcessorSocket() {
  const u32 id = ReadLocalApicId();
  const u32 shift = Bits<4, 0>::Get(platform::Cpuid(0xB, 1).eax);
  return static_cast<u8>(((id >> 24) >> shift) & 1);
}

u8 NodeBus(u8 socket, u8 base_bus) {
  return static_cast<u8>(base_bus - socket);
}

void IdentifyProcessor(LinkContext& ctx) {
  NodeRecord& processor = ProcessorNode(ctx);
  processor.socket = 0;
  processor.bus = NodeBus(0, HostOf(ctx).uncore_bus);
  const u8 socket = ProcessorSocket();
  NodeRecord& runner = ctx.nodes[SocketSlot(socket)];
  runner.socket = socket;
  runner.present = 1;
  runner.boot_node = 1;
  HubNode(ctx).bus = 0;
  HubNode(ctx).socket = 0;
}

}  // namespace linkinit
