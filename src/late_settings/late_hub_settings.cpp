#include "ground/context.h"
#include "hub_port_config/field_setters.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"
#include "late_settings/late_settings.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

// The node on the far side of hub port 1, as its bit number in the 64-bit
// mask; none (64) without a peer, nor for an identifier past bit 63.
constexpr u8 NO_PEER_BIT = 64;
u8 HubPeerBit(const NodeRecord& hub) {
  const PortRecord& port = hub.ports[1];
  if (port.active == 0) return NO_PEER_BIT;
  const PortRecord* peer = PeerOf(port);
  if (peer == nullptr) return NO_PEER_BIT;
  const u8 node_id = OwnerOf(*peer).node_id;
  return node_id > 63 ? NO_PEER_BIT : node_id;
}

}  // namespace

// The byte at 0x30E is bits 23:16 of register 0x30C: this clears its bit 20.
void ClearHubReg30EBit4(const LinkContext& ctx, const NodeRecord& hub) {
  Modify8(ctx, OnBus(hub.bus, HUB_LATE_FIX_BYTE2), [](u8 value) { return value & 0xEF; });
}

void ClearHubReg30EBit4(const NodeRecord& hub) {
  ClearHubReg30EBit4(ContextOf(hub), hub);
}

// The mask is written as two dwords, low first, then the enable: three
// writes to block 2, which takes its window address once.
void ProgramHubPeerMask(const LinkContext& ctx, const NodeRecord& hub) {
  const WindowAddr block2 = InWindow(ctx, HubBlock(hub, 2).base);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  const u8 bit = HubPeerBit(hub);
  const u32 one = 1u << (bit & 31);
  SetPhaseStatus(ctx, PEER_MASK_CHOSEN);
  Write32At(block2 + RegisterOf(HUB_PEER_MASK), bit < 32 ? one : 0);
  Write32At(block2 + RegisterOf(HUB_PEER_MASK) + 4, bit >= 32 && bit < 64 ? one : 0);
  SetPhaseStatus(ctx, PEER_MASK_WRITTEN);
  Write32At(block2 + RegisterOf(HUB_PEER_MASK_CONTROL), 1);
  SetPhaseStatus(ctx, PEER_MASK_ENABLED);
}

// From revision 19, unless the hub's link status bit 31 is set, bit 20 of
// register 0x30C and the enable that the peer mask step just wrote go back
// to 0.
void ApplyHubRev19LateFix(const LinkContext& ctx, const NodeRecord& hub) {
  if (hub.revision < 19) return;
  // All three registers lie on the hub's bus, whose window address is taken once.
  const WindowAddr bus = InWindow(ctx, OnBus(hub.bus, 0));
  const u32 status = Read32At(bus + HUB_LINK_STATUS);
  if (Bit<31>::IsSet(status)) return;
  And32At(bus + HUB_LATE_FIX, 0xFFEFFFFF);
  SetField<Bit<0>>(bus + HUB_PEER_MASK_CONTROL, 0);
}

void ApplyHubRev19LateFix(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present != 0) ApplyHubRev19LateFix(ctx, hub);
}

// Low dword: bits 13:7 cleared, bit 0 set, bits 5 and 1 on the caller's
// option; the high dword is written back as read.
void ProgramHubPortRegE0(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  for (u8 status = PHASE_STATUS_START; status <= PORT_E0_WRITE; ++status) {
    SetPhaseStatus(ctx, status);
  }
  const PciFunction block4 = HubBlock(hub, 4);
  const u64 value = PciRead64(ctx, block4, RegisterOf(HUB_PORT_ENABLES));
  u32 low = (static_cast<u32>(value) & 0xFFFFC07F) | 0x1;
  if (HostOf(ctx).port_e0_option != 0) low |= 0x22;
  PciWrite64(ctx, block4, RegisterOf(HUB_PORT_ENABLES), low, static_cast<u32>(value >> 32));
  SetPhaseStatus(ctx, PORT_E0_DONE);
}

}  // namespace linkinit
