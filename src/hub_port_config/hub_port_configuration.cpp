#include "flow/context.h"
#include "flow/progress.h"
#include "hub_port_config/hub_port_config.h"
#include "hw_access/bits.h"
#include "hw_access/pci.h"

namespace linkinit {
namespace {

constexpr u8 HUB_EXTENDED_DEVICE = 13;  // function 7: registers 0x408 and 0x454
constexpr u8 HUB_EXTENDED_FUNCTION = 7;

PciFunction HubExtended(const NodeRecord& hub) {
  return PciFunction{hub.bus, HUB_EXTENDED_DEVICE, HUB_EXTENDED_FUNCTION};
}

// Revisions that take no change still see the register read and written.
void WriteBackAsRead(const LinkContext& ctx, PciFunction f, u32 reg) {
  Modify32(ctx, f, reg, [](u32 value) { return value; });
}

// The caller forces bits 0 and 1 of each active hub port's register 0x5C;
// a port with neither override is not even read.
void ApplyReg5COverrides(const NodeRecord& hub) {
  const LinkContext& ctx = ContextOf(hub);
  for (u8 i = 0; i < hub.port_count && i < PORTS_PER_NODE; ++i) {
    const PortRecord& port = hub.ports[i];
    if (port.active == 0) continue;
    const PortSettings& settings = SettingsOf(port);
    if (settings.reg5c_bit0_override == 0 && settings.reg5c_bit1_override == 0) continue;
    Modify32(ctx, PortBlock(port, 1), 0x5C, [&](u32 value) {
      if (settings.reg5c_bit0_override != 0) {
        value = Bit<0>::Replace(value, settings.reg5c_bit0_value != 0 ? 1 : 0);
      }
      if (settings.reg5c_bit1_override != 0) {
        value = Bit<1>::Replace(value, settings.reg5c_bit1_value != 0 ? 1 : 0);
      }
      return value;
    });
  }
}

}  // namespace

// From revision 16 bits 23:16 read 0x50.
void ApplyHubReg408Setting(const LinkContext& ctx) {
  const NodeRecord& hub = HubNode(ctx);
  if (hub.present == 0) return;
  if (hub.revision >= 16) {
    AndOr32(ctx, HubExtended(hub), 0x408, 0xFF50FFFF, 0x500000);
  } else {
    WriteBackAsRead(ctx, HubExtended(hub), 0x408);
  }
}

// Revision 19 needs bits 30 and 21; later revisions are only rewritten.
void ApplyHubReg454Setting(const NodeRecord& hub) {
  if (hub.revision < 19) return;
  const LinkContext& ctx = ContextOf(hub);
  if (hub.revision == 19) {
    Or32(ctx, HubExtended(hub), 0x454, 0x40200000);
  } else {
    WriteBackAsRead(ctx, HubExtended(hub), 0x454);
  }
}

// Before revision 16, bits 19:0 become 0x40800; bits 31:20 keep their value.
void ApplyHubReg64Setting(const LinkContext& ctx, const NodeRecord& hub) {
  if (hub.revision >= 16) return;
  AndOr32(ctx, PciFunction{hub.bus, HUB_FIELD_DEVICE, HUB_FIELD_FUNCTION}, 0x64, 0xFFF40800,
          0x40800);
}

void SetHubPortFF4Bit3(const NodeRecord& hub) {
  const LinkContext& ctx = ContextOf(hub);
  for (u8 i = 0; i < hub.port_count && i < PORTS_PER_NODE; ++i) {
    const PortRecord& port = hub.ports[i];
    if (port.active != 0) Or32(ctx, PortBlock(port, 0), 0xFF4, 0x8);
  }
}

// Each sub-step is marked in the phase status byte; code 15 is never used.
void ConfigureHubPorts(const LinkContext& ctx) {
  const NodeRecord& processor = ProcessorNode(ctx);
  const NodeRecord& hub = HubNode(ctx);
  SetPhaseStatus(ctx, 1);
  AllocationSplit split{};
  u8 port_sizes[PORTS_PER_NODE] = {};
  ChooseAllocationSplit(ctx, split, port_sizes);
  WriteProcessorAllocation(ctx, split);
  WriteHubPortSizes(ctx, port_sizes);
  ApplyHubReg408Setting(ctx);
  DeriveHubSizeLimit(ctx);
  SetPhaseStatus(ctx, 2);
  if (hub.present == 0) {
    SetPhaseStatus(ctx, 20);
    return;
  }
  ApplyHubReg454Setting(hub);

  const u8 bus = hub.bus;
  constexpr u8 dev = HUB_FIELD_DEVICE;
  constexpr u8 fn = HUB_FIELD_FUNCTION;
  SetPhaseStatus(ctx, 3);
  if (processor.present != 0) {
    SetNodeBit58(ctx, bus, dev, fn, processor.node_id);
    SetNodeBitC4(ctx, bus, dev, fn, processor.node_id);
  }
  SetPhaseStatus(ctx, 4);
  Fill4CBits7_6(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 5);
  Set4CBits14_13(ctx, bus, dev, fn, 1);
  SetPhaseStatus(ctx, 6);
  Set4CBit9(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 7);  // a sub-step that changes no register
  SetPhaseStatus(ctx, 8);
  Set4CBits11_10(ctx, bus, dev, fn, 0);
  SetPhaseStatus(ctx, 9);
  Clear4CBit8(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 10);
  Clear4CBit4(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 11);
  Clear4CBit3(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 12);
  Set4CBit2(ctx, bus, dev, fn, 1);
  SetPhaseStatus(ctx, 13);
  Set4CBit1(ctx, bus, dev, fn, 1);
  SetPhaseStatus(ctx, 14);
  Set50Bits19_16(ctx, bus, dev, fn, 2);
  SetPhaseStatus(ctx, 16);
  ApplyReg5COverrides(hub);
  SetPhaseStatus(ctx, 17);
  SetC0Bits3_1(ctx, bus, dev, fn, 0);
  ClearC0Bit0(ctx, bus, dev, fn);
  SetPhaseStatus(ctx, 18);
  if (processor.present != 0) SetNodeBitD0(ctx, bus, dev, fn, processor.node_id);
  SetPhaseStatus(ctx, 19);
  SetNodeBitD8(ctx, bus, dev, fn, hub.node_id);
  ApplyHubReg64Setting(ctx, hub);
  SetHubPortFF4Bit3(hub);
  SetPhaseStatus(ctx, 20);
}

}  // namespace linkinit
