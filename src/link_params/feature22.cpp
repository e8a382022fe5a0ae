#include "ground/context.h"
#include "ground/outcome.h"
#include "hw_access/bits.h"
#include "link_params/link_params.h"

namespace linkinit {
namespace {

// Chosen by the port's bus, as for bit 7.
u32 LinkControl(const PortRecord& port) {
  return InBlock(0, LinkControlReg(ContextOf(port), port.bus));
}

// Bit 22 set or cleared; returns 1 when the register had to be written.
u8 ChangeFeature22(const PortRecord& port, bool enable) {
  return PortUpdateIfChanged32(port, LinkControl(port), enable ? 0xFFFFFFFF : ~Bit<22>::kMask,
                               enable ? Bit<22>::kMask : 0);
}

// The setting picks the enable or the disable form.
u8 ApplyNodeFeature22(const NodeRecord& node, const PortSettings (&settings)[PORTS_PER_NODE]) {
  u8 changed = 0;
  if (node.present == 0) return 0;
  ForEachActivePort(node, [&](const PortRecord& port) {
    changed |= ChangeFeature22(port, settings[port.index].feature22_enable != 0);
  });
  return changed;
}

}  // namespace

u8 EnableFeature22(const PortRecord& port) {
  return ChangeFeature22(port, true);
}

u8 DisableFeature22(const PortRecord& port) {
  return ChangeFeature22(port, false);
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
