#include "flow/context.h"
#include "flow/progress.h"
#include "hw_access/bits.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

bool VendorAnswers(u16 vendor) {
  return vendor != 0xFFFF && vendor != 0x0000;
}

}  // namespace

u8 ProbeProcessorNode(NodeRecord& node) {
  const LinkContext& ctx = ContextOf(node);
  const PciFunction f{node.bus, 0, 0};
  if (!VendorAnswers(PciRead16(ctx, f, 0x00))) {
    node.present = 0;
    return 0;
  }
  node.present = 1;
  node.device_id = PciRead16(ctx, f, 0x02);
  node.revision = PciRead8(ctx, f, 0x08);
  return 1;
}

// The hub is not probed. Its device ID is read on bus 0 as written, its
// revision on the hub node's bus; both are 0 on this platform.
void DetectNodes(LinkContext& ctx) {
  NodeRecord& hub = HubNode(ctx);
  hub.present = 1;
  hub.device_id = PciRead16(ctx, 0, HUB_CONTROL_DEVICE, 0, 0x02);
  hub.revision = PciRead8(ctx, hub.bus, HUB_CONTROL_DEVICE, 0, 0x08);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  if (ProbeProcessorNode(ProcessorNode(ctx)) == 1) {
    ctx.nodes_detected = 1;
    SetPhaseStatus(ctx, DETECT_PROCESSOR_ANSWERS);
    SetPhaseStatus(ctx, DETECT_DONE);
    return;
  }
  // Bit 24: the hub reports its links; bits 11 and 10 stand for hub ports 0 and 1.
  const u32 status = PciRead32(ctx, 0, HUB_CONTROL_DEVICE, 2, HUB_LINK_STATUS_REG);
  if (Bit<24>::IsSet(status)) {
    ReportProgress(ctx, PROGRESS_HUB_ONLY_LINK);
    if (Bit<11>::IsSet(status)) FatalStop(ctx, FATAL_TOPOLOGY, FATAL_TOPOLOGY_HUB_PORT0);
    if (Bit<10>::IsSet(status)) hub.ports[1].active = 1;
    ctx.nodes_detected = 1;
    SetPhaseStatus(ctx, DETECT_HUB_LINKS_ONLY);
  } else {
    ctx.nodes_detected = 0;
    SetPhaseStatus(ctx, DETECT_NO_LINKS);
  }
  SetPhaseStatus(ctx, DETECT_DONE);
}

}  // namespace linkinit
