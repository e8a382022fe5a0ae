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
  ForEachActivePort(hub, [](const PortRecord& port) {
    const PortSettings& settings = SettingsOf(port);
    u32 forced = 0;
    u32 ones = 0;
    if (settings.reg5c_bit0_override != 0) {
      forced |= Bit<0>::kMask;
      if (settings.reg5c_bit0_value != 0) ones |= Bit<0>::kMask;
    }
    if (settings.reg5c_bit1_override != 0) {
      forced |= Bit<1>::kMask;
      if (settings.reg5c_bit1_value != 0) ones |= Bit<1>::kMask;
    }
    if (forced != 0) PortAndOr32(port, InBlock(1, HUB_PORT_OVERRIDES_REG), ~forced, ones);
  });
}

// The node field steps of the hub port configuration, under the phase
// statuses HUB_PORTS_FIELD_14_13 (5) to HUB_PORTS_LINK_FIELDS (14), one
// each, in order; HUB_PORTS_NO_WORK (7) changes nothing.
constexpr u8 NODE_FIELDS = RegisterOf(HUB_NODE_FIELDS);
constexpr u8 LINK_FIELDS = RegisterOf(HUB_LINK_FIELDS);

constexpr FieldChange kHubFieldSteps[] = {
    ChangeField<Bits<14, 13>>(NODE_FIELDS, 1),  // HUB_PORTS_FIELD_14_13
    ChangeField<Bit<9>>(NODE_FIELDS, 1),        // HUB_PORTS_BIT9
    {},                                         // HUB_PORTS_NO_WORK
    ChangeField<Bits<11, 10>>(NODE_FIELDS, 0),  // HUB_PORTS_FIELD_11_10
    ChangeField<Bit<8>>(NODE_FIELDS, 0),        // HUB_PORTS_BIT8
    ChangeField<Bit<4>>(NODE_FIELDS, 0),        // HUB_PORTS_BIT4
    ChangeField<Bit<3>>(NODE_FIELDS, 0),        // HUB_PORTS_BIT3
    ChangeField<Bit<2>>(NODE_FIELDS, 1),        // HUB_PORTS_BIT2
    ChangeField<Bit<1>>(NODE_FIELDS, 1),        // HUB_PORTS_BIT1
    ChangeField<Bits<19, 16>>(LINK_FIELDS, 2),  // HUB_PORTS_LINK_FIELDS
};
static_assert(HUB_PORTS_LINK_FIELDS - HUB_PORTS_FIELD_14_13 + 1 ==
                  sizeof kHubFieldSteps / sizeof kHubFieldSteps[0],
              "one field step per status");

}  // namespace

// From revision 16 bits 23:16 read 0x50.
void ApplyHubReg408Setting(const LinkContext& ctx, const NodeRecord& hub) {
  const RegAddr at = OnBus(hub.bus, HUB_SIZE_SETTING);
  if (hub.revision >= 16) {
    AndOr32(ctx, at, 0xFF50FFFF, 0x500000);
  } else {
    WriteBackAsRead(ctx, at);
  }
}

void ApplyHubReg408Setting(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present != 0) ApplyHubReg408Setting(ctx, hub);
}

// Revision 19 needs bits 30 and 21; later revisions are only rewritten, as
// read.
namespace {

// `bus` is the window address of the hub's bus.
void ApplyHubReg454Setting(const NodeRecord& hub, WindowAddr bus) {
  if (hub.revision < 19) return;
  AndOr32At(bus + HUB_REV19_SETTING, 0xFFFFFFFF, hub.revision == 19 ? 0x40200000 : 0);
}

// Before revision 16, bits 19:0 become 0x40800; bits 31:20 keep their value.
void ApplyHubReg64Setting(const NodeRecord& hub, WindowAddr bus) {
  if (hub.revision >= 16) return;
  AndOr32At(bus + HUB_EARLY_SETTING, 0xFFF40800, 0x40800);
}

}  // namespace

void ApplyHubReg454Setting(const LinkContext& ctx, const NodeRecord& hub) {
  ApplyHubReg454Setting(hub, InWindow(ctx, OnBus(hub.bus, 0)));
}

void ApplyHubReg64Setting(const LinkContext& ctx, const NodeRecord& hub) {
  ApplyHubReg64Setting(hub, InWindow(ctx, OnBus(hub.bus, 0)));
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
  if (hub.present != 0) {
    WriteHubPortSizes(ctx, hub, port_sizes);
    ApplyHubReg408Setting(ctx, hub);
    DeriveHubSizeLimit(ctx, hub);
  }
  SetPhaseStatus(ctx, HUB_PORTS_REG454);
  if (hub.present == 0) {
    SetPhaseStatus(ctx, HUB_PORTS_DONE);
    return;
  }
  // Every register below lies on the hub's bus, most in its field function:
  // the bus's window address is taken once.
  const WindowAddr bus = InWindow(ctx, OnBus(hub.bus, 0));
  ApplyHubReg454Setting(hub, bus);

  const WindowAddr fields = bus + HUB_FIELDS_FN;
  SetPhaseStatus(ctx, HUB_PORTS_NODE_BITS);
  if (processor.present != 0) {
    SetNodeBit(fields + RegisterOf(HUB_PROCESSOR_BIT_A), processor.node_id, false);
    SetNodeBit(fields + RegisterOf(HUB_PROCESSOR_BIT_B), processor.node_id, true);
  }
  SetPhaseStatus(ctx, HUB_PORTS_FIELD_7_6);
  FillFieldWhenClear(fields + RegisterOf(HUB_NODE_FIELDS), Bits<7, 6>::kMask);
  u8 status = HUB_PORTS_FIELD_14_13;
  for (const FieldChange& change : kHubFieldSteps) {
    SetPhaseStatus(ctx, status++);
    RunFieldChange(fields, change);
  }
  SetPhaseStatus(ctx, HUB_PORTS_OVERRIDES);
  ApplyReg5COverrides(hub);
  SetPhaseStatus(ctx, HUB_PORTS_CONFIG_ENABLE);
  SetField<Bits<3, 1>>(fields + RegisterOf(HUB_CONFIG_ENABLE), 0);
  SetField<Bit<0>>(fields + RegisterOf(HUB_CONFIG_ENABLE), 0);
  SetPhaseStatus(ctx, HUB_PORTS_NODE_BIT_C);
  if (processor.present != 0)
    SetNodeBit(fields + RegisterOf(HUB_PROCESSOR_BIT_C), processor.node_id, true);
  SetPhaseStatus(ctx, HUB_PORTS_HUB_NODE_BIT);
  SetNodeBit(fields + RegisterOf(HUB_OWN_NODE_BIT), hub.node_id, true);
  ApplyHubReg64Setting(hub, bus);
  SetHubPortFF4Bit3(hub);
  SetPhaseStatus(ctx, HUB_PORTS_DONE);
}

}  // namespace linkinit
