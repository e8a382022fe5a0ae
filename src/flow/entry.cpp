#include "flow/entry.h"

#include "flow/context.h"
#include "flow/outcome.h"
#include "flow/progress.h"
#include "hw_access/pci.h"
#include "hw_access/processor_identity.h"
#include "platform/platform.h"
#include "topology/topology.h"

namespace linkinit {

// Plain stores: the target build's -fno-tree-loop-distribute-patterns keeps
// the loop from becoming a call to a library memset, which the freestanding
// image does not have; the host build may make it one.
void MemFill(void* destination, u32 value, u32 byte_count, u8 unit) {
  switch (unit) {
    case 1: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i < byte_count; ++i) p[i] = static_cast<u8>(value);
      return;
    }
    case 2: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i + 2 <= byte_count; i += 2) {
        p[i] = static_cast<u8>(value);
        p[i + 1] = static_cast<u8>(value >> 8);
      }
      return;
    }
    case 4: {
      u8* p = static_cast<u8*>(destination);
      for (u32 i = 0; i + 4 <= byte_count; i += 4) {
        for (u32 b = 0; b < 4; ++b) p[i + b] = static_cast<u8>(value >> (8 * b));
      }
      return;
    }
    default:
      platform::SpinForever();  // a programming error: no caller passes another unit
  }
}

void InitHubScratch(const LinkContext& ctx) {
  PciWrite32(ctx, 0, 20, 1, HUB_SCRATCH_SETUP_REG, HUB_SCRATCH_SETUP_VALUE);
}

void InitLinkContext(HostBlock& host, LinkContext& ctx) {
  const PhysPtr context = platform::PhysOf(&ctx);
  for (NodeRecord& node : ctx.nodes) {
    node.context = context;
    for (PortRecord& port : node.ports) port.owner = platform::PhysOf(&node);
  }
  ctx.host = platform::PhysOf(&host);
  ctx.window_base = host.window_base;
  ctx.host_variant = host.host_variant;
  InitHubScratch(ctx);
  for (NodeRecord& node : ctx.nodes) {
    node.signature = NODE_SIGNATURE;
    for (PortRecord& port : node.ports) port.signature = PORT_SIGNATURE;
  }
}

void PublishContext(const LinkContext& ctx) {
  const u32 address = platform::PhysOf(&ctx);
  const u8 bus = ProcessorNode(ctx).bus;
  PciWrite32(ctx, bus, 2, 0, CONTEXT_ADDRESS_REG, address);
  PciWrite32(ctx, bus, 2, 4, CONTEXT_ADDRESS_REG, address);
}

}  // namespace linkinit

using namespace linkinit;

// The first byte of the image: the linker script places .text.entry first.
extern "C" __attribute__((section(".text.entry"))) void LinkInitEntry(HostBlock* host_block) {
  HostBlock& host = *host_block;
  LinkContext& ctx = host.context;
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
}
