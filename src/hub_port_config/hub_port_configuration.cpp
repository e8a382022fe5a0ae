#include "ground/context.h"
#include "hub_port_config/hub_port_config.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"
#include "status/progress.h"

namespace linkinit {
namespace {

// Revisions that take no change still see the register read and written.
void WriteBackAsRead(const LinkContext& ctx, RegAddr at) {
  AndOr32(ctx, at, 0xFFFFFFFF, 0);
}

// The caller forces bits 0 and 1 of each active hub port's register 0x5C;
// a port with neither override is not even read.
void ApplyReg5COverrides(const NodeRecord& hub) {
  const LinkContext& ctx = ContextOf(hub);
  ForEachActivePort(hub, [&](const PortRecord& port) {
    const PortSettings& settings = SettingsOf(port);
    if (settings.reg5c_bit0_override == 0 && settings.reg5c_bit1_override == 0) return;
    Modify32(ctx, PortBlock(port, 1), HUB_PORT_OVERRIDES_REG, [&](u32 value) {
      if (settings.reg5c_bit0_override != 0) {
        value = Bit<0>::Replace(value, settings.reg5c_bit0_value != 0 ? 1 : 0);
      }
      if (settings.reg5c_bit1_override != 0) {
        value = Bit<1>::Replace(value, settings.reg5c_bit1_value != 0 ? 1 : 0);
      }
      return value;
    });
  });
}

// The node field steps of the hub port configuration, each under its phase
// status: {status, register, and-mask, or-mask}. HUB_PORTS_NO_WORK changes nothing.
// Packed: the image carries no padding after each status byte.
struct __attribute__((packed)) HubFieldStep {
  u8 status;
  RegAddr place;  // 0: no register
  u32 and_mask;
  u32 or_mask;
};

constexpr HubFieldStep kHubFieldSteps[] = {
    {HUB_PORTS_FIELD_14_13, HUB_NODE_FIELDS, 0xFFFF9FFF, 0x00002000},  // bits 14:13 = 1
    {HUB_PORTS_BIT9, HUB_NODE_FIELDS, 0xFFFFFDFF, 0x00000200},         // bit 9 set
    {HUB_PORTS_NO_WORK, 0, 0, 0},
    {HUB_PORTS_FIELD_11_10, HUB_NODE_FIELDS, 0xFFFFF3FF, 0x00000000},  // bits 11:10 = 0
    {HUB_PORTS_BIT8, HUB_NODE_FIELDS, 0xFFFFFEFF, 0x00000000},         // bit 8 clear
    {HUB_PORTS_BIT4, HUB_NODE_FIELDS, 0xFFFFFFEF, 0x00000000},         // bit 4 clear
    {HUB_PORTS_BIT3, HUB_NODE_FIELDS, 0xFFFFFFF7, 0x00000000},         // bit 3 clear
    {HUB_PORTS_BIT2, HUB_NODE_FIELDS, 0xFFFFFFFB, 0x00000004},         // bit 2 set
    {HUB_PORTS_BIT1, HUB_NODE_FIELDS, 0xFFFFFFFD, 0x00000002},         // bit 1 set
    {HUB_PORTS_LINK_FIELDS, HUB_LINK_FIELDS, 0xFFF0FFFF, 0x00020000},  // bits 19:16 = 2
};

}  // namespace

// From revision 16 bits 23:16 read 0x50.
void ApplyHubReg408Setting(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  const RegAddr at = OnBus(hub.bus, HUB_SIZE_SETTING);
  if (hub.revision >= 16) {
    AndOr32(ctx, at, 0xFF50FFFF, 0x500000);
  } else {
    WriteBackAsRead(ctx, at);
  }
}

// Revision 19 needs bits 30 and 21; later revisions are only rewritten.
void ApplyHubReg454Setting(const NodeRecord& hub) {
  if (hub.revision < 19) return;
  const LinkContext& ctx = ContextOf(hub);
  const RegAddr at = OnBus(hub.bus, HUB_REV19_SETTING);
  if (hub.revision == 19) {
    Or32(ctx, at, 0x40200000);
  } else {
    WriteBackAsRead(ctx, at);
  }
}

// Before revision 16, bits 19:0 become 0x40800; bits 31:20 keep their value.
void ApplyHubReg64Setting(const LinkContext& ctx, const NodeRecord& hub) {
  if (hub.revision >= 16) return;
  AndOr32(ctx, OnBus(hub.bus, HUB_EARLY_SETTING), 0xFFF40800, 0x40800);
}

void SetHubPortFF4Bit3(const NodeRecord& hub) {
  PortOr32OnActivePorts(hub, InBlock(0, HUB_PORT_FF4_REG), 0x8);
}

// Each sub-step is marked in the phase status byte; code 15 is never used.
void ConfigureHubPorts(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  SetPhaseStatus(ctx, PHASE_STATUS_START);
  AllocationSplit split{};
  u8 port_sizes[PORTS_PER_NODE] = {};
  ChooseAllocationSplit(ctx, split, port_sizes);
  WriteProcessorAllocation(ctx, split);
  WriteHubPortSizes(ctx, port_sizes);
  ApplyHubReg408Setting(ctx);
  DeriveHubSizeLimit(ctx);
  SetPhaseStatus(ctx, HUB_PORTS_REG454);
  if (hub.present == 0) {
    SetPhaseStatus(ctx, HUB_PORTS_DONE);
    return;
  }
  ApplyHubReg454Setting(hub);

  const RegAddr bus = OnBus(hub.bus, 0);
  SetPhaseStatus(ctx, HUB_PORTS_NODE_BITS);
  if (processor.present != 0) {
    SetNodeBit(ctx, bus | HUB_PROCESSOR_BIT_A, processor.node_id, false);
    SetNodeBit(ctx, bus | HUB_PROCESSOR_BIT_B, processor.node_id, true);
  }
  SetPhaseStatus(ctx, HUB_PORTS_FIELD_7_6);
  FillFieldWhenClear(ctx, bus | HUB_NODE_FIELDS, Bits<7, 6>::kMask);
  for (const HubFieldStep& step : kHubFieldSteps) {
    SetPhaseStatus(ctx, step.status);
    if (step.place != 0) AndOr32(ctx, bus | step.place, step.and_mask, step.or_mask);
  }
  SetPhaseStatus(ctx, HUB_PORTS_OVERRIDES);
  ApplyReg5COverrides(hub);
  SetPhaseStatus(ctx, HUB_PORTS_CONFIG_ENABLE);
  SetField<Bits<3, 1>>(ctx, bus | HUB_CONFIG_ENABLE, 0);
  SetField<Bit<0>>(ctx, bus | HUB_CONFIG_ENABLE, 0);
  SetPhaseStatus(ctx, HUB_PORTS_NODE_BIT_C);
  if (processor.present != 0) SetNodeBit(ctx, bus | HUB_PROCESSOR_BIT_C, processor.node_id, true);
  SetPhaseStatus(ctx, HUB_PORTS_HUB_NODE_BIT);
  SetNodeBit(ctx, bus | HUB_OWN_NODE_BIT, hub.node_id, true);
  ApplyHubReg64Setting(ctx, hub);
  SetHubPortFF4Bit3(hub);
  SetPhaseStatus(ctx, HUB_PORTS_DONE);
}

}  // namespace linkinit
