#include "ground/context.h"
#include "ground/outcome.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {
// One copy each for the controls and the sweep.
__attribute__((noinline)) RegAddr HubPortControlOf(const PortRecord& hub_port) {
  return OnBus(hub_port.bus, HubPortControl(hub_port.index));
}
__attribute__((noinline)) RegAddr HubPortMaskOf(const PortRecord& hub_port) {
  return OnBus(hub_port.bus, HubPortMask(hub_port.index));
}

void PrepareHubPortControls(LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  ForEachActivePort(
      hub, [&](const PortRecord& port) { Or32(ctx, HubPortControlOf(port), Bit<0>::kMask); });
  // Also for a hub without an active port.
  Or32(ctx, OnBus(hub.bus, HUB_LINK_ENABLE_A), 3);
  Or32(ctx, OnBus(hub.bus, HUB_LINK_ENABLE_B), 3);
}

// Until a reset has applied the parameters the links are short of the good
// state: choose the rate, then either ask for a rate change or program every
// port. On the boot after that reset only bit 22 and the sweep are redone.
void ProgramLinkParameters(LinkContext& ctx) {
  const HostBlock& host = HostOf(ctx);
  PrepareHubPortControls(ctx);
  ReportProgress(ctx, PROGRESS_HUB_CONTROLS);
  ReportProgress(ctx, PROGRESS_LINK_PARAMS);
  if (host.link_program_mode == 0) return;
  if (AllLinksGood(ctx) != 0) {
    ApplyFeature22(ctx);
    TuneRev19Links(ctx);
    return;
  }
  SelectLinkRate(ctx);
  if (ResetRequired(host) != 0) return;
  if ((host.stop_flags & STOP_AFTER_LINK_PARAMS) != 0) return;
  ReportProgress(ctx, PROGRESS_RATE_DONE);
  ProgramPortParameters(ctx);
  ParkIdleHubPorts(ctx);
  ReportProgress(ctx, PROGRESS_LINK_SLOTS);
  ProgramLinkSlots(ctx);
}

}  // namespace linkinit
