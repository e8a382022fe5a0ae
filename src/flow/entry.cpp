/*
 * Runs one whole call on the caller's host block: it clears and links the context kept inside that
 * block, then takes the phases in a fixed order and reports a progress code after each, so the
 * last code shows how far the call came. Two early returns, after link parameters and after hub
 * tuning, serve a requested stop or a needed reset; the remaining phases run only when neither
 * applies.
 */
#include "flow/entry.h"

#include "ground/context.h"
#include "ground/outcome.h"
#include "hub_port_config/hub_port_config.h"
#include "hub_tuning/hub_tuning.h"
#include "hw_access/pci.h"
#include "hw_access/processor_identity.h"
#include "late_settings/late_settings.h"
#include "link_params/link_params.h"
#include "platform/platform.h"
#include "status/progress.h"
#include "topology/topology.h"

namespace linkinit {

void InitHubScratch(const LinkContext& ctx) {
  Write32(ctx, HUB_SCRATCH_SETUP, HUB_SCRATCH_SETUP_VALUE);
}

// The stored addresses are what the navigation helpers follow and what the processor and hub tests
// compare, so they are set before any phase runs. The register write comes last because it is
// handed the context.
void InitLinkContext(HostBlock& host, LinkContext& ctx) {
  const PhysPtr context = platform::PhysOf(&ctx);
  for (NodeRecord& node : ctx.nodes) {
    node.context = context;
    node.signature = NODE_SIGNATURE;
    for (PortRecord& port : node.ports) {
      port.owner = platform::PhysOf(&node);
      port.signature = PORT_SIGNATURE;
    }
  }
  ctx.host = platform::PhysOf(&host);
  ctx.window_base = host.window_base;
  ctx.host_variant = host.host_variant;
  InitHubScratch(ctx);
}

void PublishContext(const LinkContext& ctx) {
  const u32 address = platform::PhysOf(&ctx);
  // Both lie on the processor's bus, whose place in the window is taken once.
  const WindowAddr bus = InWindow(ctx, OnBus(ProcessorNode(ctx).bus, 0));
  Write32At(bus + PROCESSOR_CONTEXT0, address);
  Write32At(bus + PROCESSOR_CONTEXT1, address);
}

}  // namespace linkinit

using namespace linkinit;

// The first byte of the image: the linker script places .text.entry first.
extern "C" LINKINIT_ENTRY_ABI __attribute__((section(".text.entry"))) void LinkInitEntry(
    HostBlock* host_block) {
  HostBlock& host = *host_block;
  LinkContext& ctx = host.context;
  // Must precede InitLinkContext, whose links and signatures it would wipe.
  MemFill(&ctx, 0, LINK_CONTEXT_SIZE, 1);
  InitLinkContext(host, ctx);
  ReportProgress(ctx, PROGRESS_CONTEXT_BUILT);
  IdentifyProcessor(ctx);
  ReportProgress(ctx, PROGRESS_IDENTITY_DONE);
  PublishContext(ctx);
  ReportProgress(ctx, PROGRESS_CONTEXT_PUBLISHED);
  DetectNodes(ctx);
  ReportProgress(ctx, PROGRESS_NODES_DETECTED);
  SetDefaultPortLayout(ctx);
  ReportProgress(ctx, PROGRESS_PORT_LAYOUT_DONE);
  DiscoverPorts(ctx);
  RequestLinkReset(ctx);
  if (HubNode(ctx).present != 0) ConfigureHubPortMasks(ctx, HubNode(ctx));
  ProgramLinkParameters(ctx);
  // The caller's stop wins over the reset request it would have seen.
  const bool stop_after_link_params = (host.stop_flags & STOP_AFTER_LINK_PARAMS) != 0;
  // A reset kind alone does not end the call here; the rate change flag must be set too.
  if (stop_after_link_params ||
      (host.reset_kind != 0 && (host.outcome_flags & OUTCOME_FLAG_RATE_CHANGE) != 0)) {
    SetPhaseStatus(ctx, stop_after_link_params ? EXIT_STOP_LINK_PARAMS : EXIT_RATE_CHANGE);
    return;
  }
  ReportProgress(ctx, PROGRESS_HUB_TUNING);
  TuneHubLinks(ctx);
  const bool stop_after_tuning = (host.stop_flags & STOP_AFTER_TUNING) != 0;
  if (stop_after_tuning || ResetRequired(host) != 0) {
    // When both hold, the stop code is reported and the reset need shows only in the host block.
    ReportProgress(ctx, stop_after_tuning ? EXIT_STOP_TUNING : EXIT_HUB_RESET);
    return;
  }

  // Hub configuration and late settings, once nothing is left to reset for.
  ApplyPlatformModeSettings(ctx);
  ReportProgress(ctx, PROGRESS_PLATFORM_MODE_DONE);
  // Only these steps take the hub node itself; the phases after them are called with or without a
  // hub.
  if (HubNode(ctx).present != 0) {
    ClearHubReg30EBit4(ctx, HubNode(ctx));
    ProgramHubPeerMask(ctx, HubNode(ctx));
    ApplyHubRev19LateFix(ctx, HubNode(ctx));
  }
  ReportProgress(ctx, PROGRESS_LATE_HUB_DONE);
  ProgramHubNodeIds(ctx);
  ReportProgress(ctx, PROGRESS_NODE_IDS_DONE);
  ConfigureHubPorts(ctx);
  ReportProgress(ctx, PROGRESS_HUB_PORTS_DONE);
  ProgramHubPortRegE0(ctx);
  ReportProgress(ctx, PROGRESS_REG_E0_DONE);
  // Recorded before the final code, so whoever sees 0xEA finds the outcome already in place.
  RecordOutcome(ctx, OUTCOME_COMPLETE);
  ReportProgress(ctx, EXIT_COMPLETE);
}
