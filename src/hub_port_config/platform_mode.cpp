#include "flow/context.h"
#include "flow/progress.h"
#include "hub_port_config/hub_port_config.h"
#include "hw_access/pci.h"

namespace linkinit {
namespace {

// Processor device 3, function 0: five 5-bit fields in registers 0x70 and 0x74.
PciFunction ProcessorModeFunction(const NodeRecord& processor) {
  return PciFunction{processor.bus, 3, 0};
}

bool IsAlternativeMode(u8 platform_mode) {
  return platform_mode == 1 || platform_mode == 2;
}

}  // namespace

// Register 0x70 fields 13, 1, 2 and register 0x74 fields 2, 3 on the
// processor; on the hub, register 0xB8's adjustments (which the size limit
// reads back later), and fields of registers 0x50 and 0x4C.
void ApplyAlternativeModeSettings(const NodeRecord& hub, const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0) {
    AndOr32(ctx, ProcessorModeFunction(processor), 0x70, 0xFFE2E1ED, 0x2010D);
    AndOr32(ctx, ProcessorModeFunction(processor), 0x74, 0xFFFFE3E2, 0x302);
  }
  const u8 bus = hub.bus;
  constexpr u8 dev = HUB_FIELD_DEVICE;
  constexpr u8 fn = HUB_FIELD_FUNCTION;
  SetB8Bits15_12(ctx, bus, dev, fn, 2);
  SetB8Bits11_8(ctx, bus, dev, fn, 4);
  SetB8Bits7_4(ctx, bus, dev, fn, 1);
  SetB8Bits3_0(ctx, bus, dev, fn, 3);
  SetStatusByte0(ctx, 1);
  Set50Bits11_8(ctx, bus, dev, fn, 1);
  Set4CBits31_30(ctx, bus, dev, fn, 3);
  Set4CBits29_28(ctx, bus, dev, fn, 2);
  SetB8Bit16(ctx, bus, dev, fn);
}

// Other modes take the defaults: register 0x70 fields 14, 0, 0 and register
// 0x74 fields 0, 0, and leave the hub alone.
void ApplyPlatformModeSettings(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  if (IsAlternativeMode(HostOf(ctx).platform_mode)) {
    ApplyAlternativeModeSettings(hub, ctx);
    SetStatusByte1(ctx, 1);
  } else if (processor.present != 0) {
    AndOr32(ctx, ProcessorModeFunction(processor), 0x70, 0xFFE0E0EE, 0xE);
    And32(ctx, ProcessorModeFunction(processor), 0x74, 0xFFFFE0E0);
  }
  SetStatusByte1(ctx, 2);
}

}  // namespace linkinit
