#include "ground/context.h"
#include "ground/outcome.h"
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
  const RegAddr reset_setting = OnBus(processor.bus, PROCESSOR_RESET_SETTING);
  if (Bits<14, 8>::Get(Read32(ctx, reset_setting)) != 0) return;

  // Bits 14:8 receive the old bits 6:0; bit 15 marks the value as applied.
  const u32 setting = Read32(ctx, reset_setting);
  Write32(ctx, reset_setting, Bit<15>::Set(setting << 8));

  const WindowAddr control_reg = InWindow(ctx, HUB_RESET_CONTROL);
  const u32 control = Read32At(control_reg);
  Write32At(control_reg, Bit<10>::Clear(control));
  Write32At(control_reg, Bit<10>::Set(control));
  platform::HaltForever();
}

}  // namespace linkinit
