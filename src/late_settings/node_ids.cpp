#include "ground/context.h"
#include "hub_port_config/field_setters.h"
#include "hw_access/pci.h"
#include "late_settings/late_settings.h"
#include "status/progress.h"

namespace linkinit {
namespace {

// Register 0x80 holds eight 6-bit fields, from bit 16 up in steps of 6. The
// identifier is ORed into each: a wider one spills into the next field, and
// whatever passes bit 63 is lost. By dword: the fields at 16, 22 and 28 lie
// in the low one, the top of the one at 28 in bits 3:0 of the high one, and
// the fields at 34 to 58 at bits 2 to 26 of the high one.
void OrNodeIdIntoReg80(const LinkContext& ctx, const NodeRecord& hub, u8 node_id) {
  const RegAddr node_ids = OnBus(hub.bus, HUB_NODE_IDS);
  u32 repeated = 0;  // the identifier at bits 0, 6, ..., 30, cut at bit 31
  for (u32 k = 0; k < 6; ++k) repeated = (repeated << 6) | node_id;
  const u64 value = Read64(ctx, node_ids);
  const u32 low = static_cast<u32>(value) | (repeated << 16) | 1;
  const u32 high = static_cast<u32>(value >> 32) | (repeated << 2) | (node_id >> 4u);
  Write64(ctx, node_ids, low, high);
}

}  // namespace

// Before revision 16 a processor outside socket 1 is announced by bit 0 alone.
u8 TrySetReg4CBit0(const LinkContext& ctx, const NodeRecord& hub) {
  if (hub.revision >= 16) return 0;
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0 && processor.socket == 1) return 0;
  const PciFunction block2 = HubBlock(hub, 2);
  SetField<Bit<0>>(ctx, RegAt(block2, RegisterOf(HUB_NODE_FIELDS)), 1);
  return 1;
}

void ProgramHubNodeIds(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  const PciFunction block2 = HubBlock(hub, 2);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  const u8 node_id = processor.present != 0 ? processor.node_id : 0;
  if (hub.present != 0 && TrySetReg4CBit0(ctx, hub) == 0) {
    SetField<Bits<24, 22>>(ctx, RegAt(block2, RegisterOf(HUB_NODE_FIELDS)), node_id);
    SetField<Bit<0>>(ctx, RegAt(block2, RegisterOf(HUB_NODE_FIELDS)), 0);
  }
  for (u8 status = NODE_IDS_IDLE_FIRST; status <= NODE_IDS_REG80; ++status) {
    SetPhaseStatus(ctx, status);
  }
  if (hub.present != 0) OrNodeIdIntoReg80(ctx, hub, node_id);
  SetPhaseStatus(ctx, NODE_IDS_DONE);
  if (HostOf(ctx).reg8c_write != 0 && hub.present != 0)
    PciWrite32(ctx, block2, RegisterOf(HUB_OPTIONAL_SETTING), 0x8B);
}

}  // namespace linkinit
