#include "ground/context.h"
#include "hub_port_config/hub_port_config.h"
#include "hw_access/pci.h"
#include "hw_access/register_program.h"
#include "status/progress.h"

namespace linkinit {
namespace {

bool IsAlternativeMode(u8 platform_mode) {
  return platform_mode == 1 || platform_mode == 2;
}

// Alternative modes, on the processor: register 0x70 fields 13, 1, 2 and
// register 0x74 fields 2, 3 (five 5-bit fields).
constexpr RegChange kAlternativeProcessorMode[] = {
    {PROCESSOR_MODE_FIELDS_A, 0xFFE2E1ED, 0x2010D},
    {PROCESSOR_MODE_FIELDS_B, 0xFFFFE3E2, 0x302},
};

// Other modes take the defaults: register 0x70 fields 14, 0, 0 and
// register 0x74 fields 0, 0.
constexpr RegChange kDefaultProcessorMode[] = {
    {PROCESSOR_MODE_FIELDS_A, 0xFFE0E0EE, 0xE},
    {PROCESSOR_MODE_FIELDS_B, 0xFFFFE0E0, 0},
};

// On the hub, first the size adjustments (which the size limit reads back
// later): bits 15:12 = 2, 11:8 = 4, 7:4 = 1, 3:0 = 3.
constexpr RegChange kAlternativeHubAdjustments[] = {
    {HUB_SIZE_ADJUSTMENT, 0xFFFF0FFF, 0x2000},
    {HUB_SIZE_ADJUSTMENT, 0xFFFFF0FF, 0x0400},
    {HUB_SIZE_ADJUSTMENT, 0xFFFFFF0F, 0x0010},
    {HUB_SIZE_ADJUSTMENT, 0xFFFFFFF0, 0x0003},
};

// Then register 0x50 bits 11:8 = 1, register 0x4C bits 31:30 = 3 and
// 29:28 = 2, and the adjustments' enable, bit 16.
constexpr RegChange kAlternativeHubFields[] = {
    {HUB_LINK_FIELDS, 0xFFFFF0FF, 0x00000100},
    {HUB_NODE_FIELDS, 0x3FFFFFFF, 0xC0000000},
    {HUB_NODE_FIELDS, 0xCFFFFFFF, 0x20000000},
    {HUB_SIZE_ADJUSTMENT, 0xFFFEFFFF, 0x00010000},
};

}  // namespace

void ApplyAlternativeModeSettings(const NodeRecord& hub, const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0) RunProgram(ctx, OnBus(processor.bus, 0), kAlternativeProcessorMode);
  RunProgram(ctx, OnBus(hub.bus, 0), kAlternativeHubAdjustments);
  SetStatusByte0(ctx, MODE_ADJUSTMENTS_WRITTEN);
  RunProgram(ctx, OnBus(hub.bus, 0), kAlternativeHubFields);
}

void ApplyPlatformModeSettings(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  if (IsAlternativeMode(HostOf(ctx).platform_mode)) {
    ApplyAlternativeModeSettings(hub, ctx);
    SetStatusByte1(ctx, MODE_ALTERNATIVE_DONE);
  } else if (processor.present != 0) {
    RunProgram(ctx, OnBus(processor.bus, 0), kDefaultProcessorMode);
  }
  SetStatusByte1(ctx, MODE_DONE);
}

}  // namespace linkinit
