#include "flow/context.h"
#include "flow/outcome.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"

namespace linkinit {
namespace {

u32 LinkControlReg(const PortRecord& port) {
  return OnHubBus(ContextOf(port), port.bus) ? HUB_LINK_CONTROL_REG : PROCESSOR_LINK_CONTROL_REG;
}

u8 ApplyNodeFeature22(const NodeRecord& node, const PortSettings (&settings)[PORTS_PER_NODE]) {
  u8 changed = 0;
  if (node.present == 0) return 0;
  for (u8 p = 0; p < node.port_count && p < PORTS_PER_NODE; ++p) {
    const PortRecord& port = node.ports[p];
    if (port.active == 0) continue;
    changed |= settings[p].feature22_enable != 0 ? EnableFeature22(port) : DisableFeature22(port);
  }
  return changed;
}

}  // namespace

// Returns 1 when the register had to be written.
u8 EnableFeature22(const PortRecord& port) {
  const LinkContext& ctx = ContextOf(port);
  const u32 value = PciRead32(ctx, PortBlock(port, 0), LinkControlReg(port));
  if (Bit<22>::IsSet(value)) return 0;
  PciWrite32(ctx, PortBlock(port, 0), LinkControlReg(port), Bit<22>::Set(value));
  return 1;
}

u8 DisableFeature22(const PortRecord& port) {
  const LinkContext& ctx = ContextOf(port);
  const u32 value = PciRead32(ctx, PortBlock(port, 0), LinkControlReg(port));
  if (!Bit<22>::IsSet(value)) return 0;
  PciWrite32(ctx, PortBlock(port, 0), LinkControlReg(port), Bit<22>::Clear(value));
  return 1;
}

// Runs on both paths, so a setting changed between boots still reaches the
// hardware; a changed bit takes effect through a reset.
void ApplyFeature22(LinkContext& ctx) {
  const HostBlock& host = HostOf(ctx);
  if (host.link_program_mode == 0) return;
  u8 changed = ApplyNodeFeature22(ProcessorNode(ctx), host.processor_settings.ports);
  changed |= ApplyNodeFeature22(HubNode(ctx), host.hub_settings.ports);
  if (changed != 0) RecordOutcome(ctx, OUTCOME_PORT_MODE);
}

}  // namespace linkinit
