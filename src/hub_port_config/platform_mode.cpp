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

constexpr u8 SIZE_ADJUSTMENT = RegisterOf(HUB_SIZE_ADJUSTMENT);

// On the hub, first the four size adjustments, marked written before the
// rest (the size limit reads them back later), then a link field, two node
// fields, and the adjustments' enable.
constexpr u8 HUB_ADJUSTMENT_ROWS = 4;
constexpr FieldChange kAlternativeHubFields[] = {
    ChangeField<Bits<15, 12>>(SIZE_ADJUSTMENT, 2),
    ChangeField<Bits<11, 8>>(SIZE_ADJUSTMENT, 4),
    ChangeField<Bits<7, 4>>(SIZE_ADJUSTMENT, 1),
    ChangeField<Bits<3, 0>>(SIZE_ADJUSTMENT, 3),
    ChangeField<Bits<11, 8>>(RegisterOf(HUB_LINK_FIELDS), 1),
    ChangeField<Bits<31, 30>>(RegisterOf(HUB_NODE_FIELDS), 3),
    ChangeField<Bits<29, 28>>(RegisterOf(HUB_NODE_FIELDS), 2),
    ChangeField<Bit<16>>(SIZE_ADJUSTMENT, 1),
};

// Registers 0x70 and 0x74 of the processor, when it is present.
void WriteProcessorModeFields(const LinkContext& ctx, const RegChange (&program)[2]) {
  const NodeRecord& processor = ProcessorNode(ctx);
  if (processor.present != 0) RunProgram(ctx, OnBus(processor.bus, 0), program);
}

}  // namespace

void ApplyAlternativeModeSettings(const NodeRecord& hub, const LinkContext& ctx) {
  WriteProcessorModeFields(ctx, kAlternativeProcessorMode);
  const WindowAddr fields = InWindow(ctx, OnBus(hub.bus, HUB_FIELDS_FN));
  constexpr u8 rows = sizeof kAlternativeHubFields / sizeof kAlternativeHubFields[0];
  for (u8 row = 0; row < rows; ++row) {
    if (row == HUB_ADJUSTMENT_ROWS) SetStatusByte0(ctx, MODE_ADJUSTMENTS_WRITTEN);
    RunFieldChange(fields, kAlternativeHubFields[row]);
  }
}

void ApplyPlatformModeSettings(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  if (IsAlternativeMode(HostOf(ctx).platform_mode)) {
    ApplyAlternativeModeSettings(hub, ctx);
    SetStatusByte1(ctx, MODE_ALTERNATIVE_DONE);
  } else {
    WriteProcessorModeFields(ctx, kDefaultProcessorMode);
  }
  SetStatusByte1(ctx, MODE_DONE);
}

}  // namespace linkinit
