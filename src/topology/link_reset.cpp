#include "flow/context.h"
#include "flow/outcome.h"
#include "hw_access/bits.h"
#include "platform/platform.h"
#include "topology/topology.h"

namespace linkinit {

// At most once per bring-up: register 0xC0 keeps bits 14:8 across the reset
// it starts, and on the next boot their presence suppresses a second one.
void RequestLinkReset(LinkContext& ctx) {
  if (AllLinksGood(ctx) != 0) return;
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present == 0) return;
  const PciFunction node{processor.bus, 0, 0};
  if (Bits<14, 8>::Get(PciRead32(ctx, node, PROCESSOR_RESET_SETTING_REG)) != 0) return;

  // Bits 14:8 receive the old bits 6:0; bit 15 marks the value as applied.
  const u32 setting = PciRead32(ctx, node, PROCESSOR_RESET_SETTING_REG);
  PciWrite32(ctx, node, PROCESSOR_RESET_SETTING_REG, Bit<15>::Set(setting << 8));

  const PciFunction hub_reset{0, HUB_CONTROL_DEVICE, 2};
  const u32 control = PciRead32(ctx, hub_reset, HUB_RESET_CONTROL_REG);
  PciWrite32(ctx, hub_reset, HUB_RESET_CONTROL_REG, Bit<10>::Clear(control));
  PciWrite32(ctx, hub_reset, HUB_RESET_CONTROL_REG, Bit<10>::Set(control));
  platform::HaltForever();
}

}  // namespace linkinit
