#include "ground/context.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"
#include "status/progress.h"

namespace linkinit {
namespace {

RegAddr OnProcessorBus(const LinkContext& ctx, RegAddr place) {
  return OnBus(ProcessorNode(ctx).bus, place);
}

// Slot 1's registers lie 0x10 above slot 0's.
constexpr RegAddr kSlotStride = PROCESSOR_SLOT1_LINK - PROCESSOR_SLOT0_LINK;
static_assert(PROCESSOR_SLOT1_SETTINGS - PROCESSOR_SLOT0_SETTINGS == kSlotStride);
RegAddr SlotReg(const LinkContext& ctx, RegAddr slot0_place, u8 slot) {
  return OnProcessorBus(ctx, slot0_place + slot * kSlotStride);
}

// The slot control register: the slot's port select bit (bit 2 for slot 0,
// bit 3 for slot 1) from its port when the slot is enabled, else its enable
// bit (bit 0 or 1) cleared.
void ProgramSlotControl(const LinkContext& ctx, u8 slot, u8 enable, u8 port_index) {
  // Each slot's disabled status follows its enabled one, slot 1's pair comes first.
  static_assert(SLOT0_DISABLED == SLOT0_ENABLED + 1 && SLOT1_DISABLED == SLOT1_ENABLED + 1);
  static_assert(SLOT0_ENABLED == SLOT1_ENABLED + 2);
  SetStatusByte0(ctx, static_cast<u8>(SLOT0_ENABLED - 2 * slot + (enable != 0 ? 0 : 1)));
  const u32 bit = (enable != 0 ? Bit<2>::kMask : Bit<0>::kMask) << slot;  // select or enable
  AndOr32(ctx, OnProcessorBus(ctx, PROCESSOR_SLOT_CONTROL), ~bit,
          enable != 0 && port_index != 0 ? bit : 0);
}

// A slot bound to no port of the node, or to one without a peer, has no
// register pair to fill.
void ProgramSlotPair(LinkContext& ctx, u8 slot, u8 port_index) {
  if (port_index >= PORTS_PER_NODE) return;
  const PortRecord& port = ProcessorNode(ctx).ports[port_index];
  if (PeerOf(port) == nullptr) return;
  MergeSlotFields(port, slot);
  const u8 feature22 = HostOf(ctx).processor_settings.ports[port_index].feature22_enable;
  Modify32(ctx, SlotReg(ctx, PROCESSOR_SLOT0_SETTINGS, slot),
           [=](u32 v) { return v | Bit<7>::kMask | (feature22 != 0 ? Bit<22>::kMask : 0); });
}

void ProgramSlot(LinkContext& ctx, u8 slot, u8 enable, u8 port_index) {
  ProgramSlotControl(ctx, slot, enable, port_index);
  if (HostOf(ctx).link_program_mode == 1) ProgramSlotPair(ctx, slot, port_index);
}

}  // namespace

// The larger of the two ends' bits 21:16 (the hub's field is 21:14, cut to
// six bits in the slot) and the peer's bits 13:10 go into the slot link register.
void MergeSlotFields(const PortRecord& port, u8 slot) {
  const PortRecord* peer = PeerOf(port);
  if (peer == nullptr || slot > 1) return;
  const LinkContext& ctx = ContextOf(port);
  const u8 x =
      static_cast<u8>(Bits<21, 16>::Get(PortRead32(port, InBlock(0, PROCESSOR_TUNING_A_REG))));
  const bool hub_peer = IsHubNode(OwnerOf(*peer)) != 0;
  const u32 peer_a =
      PortRead32(*peer, InBlock(0, hub_peer ? HUB_TUNING_A_REG : PROCESSOR_TUNING_A_REG));
  const u8 y = static_cast<u8>(hub_peer ? Bits<21, 14>::Get(peer_a) : Bits<21, 16>::Get(peer_a));
  const u32 z = Bits<13, 10>::Get(peer_a);
  const u8 m = x > y ? x : y;
  AndOr32(ctx, SlotReg(ctx, PROCESSOR_SLOT0_LINK, slot),
          ~(Bits<21, 16>::kMask | Bits<13, 10>::kMask | Bits<7, 0>::kMask),
          Bits<21, 16>::Replace(0, m & 0x3F) | Bits<13, 10>::Replace(0, z));
}

// Slot 1 before slot 0. The register pairs are filled only in mode 1,
// whatever the slot's enable byte says.
void ProgramLinkSlots(LinkContext& ctx) {
  const HostBlock& host = HostOf(ctx);
  const NodeSettings& slots = host.processor_settings;
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  if (ProcessorNode(ctx).present != 0) {
    SetStatusByte1(ctx, 0);
    ProgramSlot(ctx, 1, slots.slot1_enable, slots.slot1_port);
    ProgramSlot(ctx, 0, slots.slot0_enable, slots.slot0_port);
  }
  SetPhaseStatus(ctx, SLOTS_DONE);
}

}  // namespace linkinit
