#include "ground/context.h"
#include "hw_access/bits.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

bool VendorAnswers(u16 vendor) {
  return vendor != 0xFFFF && vendor != 0x0000;
}

// The detection hands down the context it holds.
u8 ProbeProcessorNodeIn(const LinkContext& ctx, NodeRecord& node) {
  const WindowAddr f = InWindow(ctx, OnBus(node.bus, PROCESSOR_NODE_FN));
  if (!VendorAnswers(Read16At(f + CONFIG_VENDOR_ID))) {
    node.present = 0;
    return 0;
  }
  node.present = 1;
  node.device_id = Read16At(f + CONFIG_DEVICE_ID);
  node.revision = Read8At(f + CONFIG_REVISION);
  return 1;
}

}  // namespace

u8 ProbeProcessorNode(NodeRecord& node) {
  return ProbeProcessorNodeIn(ContextOf(node), node);
}

// The hub is not probed. Its device ID is read on bus 0 as written, its
// revision on the hub node's bus; both are 0 on this platform.
void DetectNodes(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  hub.present = 1;
  hub.device_id = Read16(ctx, HUB_IDENTITY_FN | CONFIG_DEVICE_ID);
  hub.revision = Read8(ctx, OnBus(hub.bus, HUB_IDENTITY_FN | CONFIG_REVISION));
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  u8 outcome = DETECT_PROCESSOR_ANSWERS;
  if (ProbeProcessorNodeIn(ctx, ProcessorNode(ctx)) != 1) {
    // Bit 24: the hub reports its links; bits 11 and 10 stand for hub ports 0 and 1.
    const u32 status = Read32(ctx, HUB_LINK_STATUS);
    outcome = DETECT_NO_LINKS;
    if (Bit<24>::IsSet(status)) {
      ReportProgress(ctx, PROGRESS_HUB_ONLY_LINK);
      if (Bit<11>::IsSet(status)) FatalStop(ctx, FATAL_TOPOLOGY, FATAL_TOPOLOGY_HUB_PORT0);
      if (Bit<10>::IsSet(status)) hub.ports[1].active = 1;
      outcome = DETECT_HUB_LINKS_ONLY;
    }
  }
  ctx.nodes_detected = outcome != DETECT_NO_LINKS ? 1 : 0;
  SetPhaseStatus(ctx, outcome);
  SetPhaseStatus(ctx, DETECT_DONE);
}

}  // namespace linkinit
