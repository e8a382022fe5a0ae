// Topology and link discovery: which nodes answer, where their ports'
// registers live, which links are up and which ends face each other.
#pragma once

#include "flow/records.h"
#include "hw_access/pci.h"

namespace linkinit {

// Hub registers of device 20 on the hub's bus.
inline constexpr u8 HUB_CONTROL_DEVICE = 20;
inline constexpr u32 HUB_LINK_STATUS_REG = 0xD4;          // function 2
inline constexpr u32 HUB_RESET_CONTROL_REG = 0xCC;        // function 2, bit 10
inline constexpr u32 PROCESSOR_RESET_SETTING_REG = 0xC0;  // device 0 function 0

// Link status and link parameter registers of block 0.
inline constexpr u32 PROCESSOR_LINK_STATUS_REG = 0x80;
inline constexpr u32 HUB_LINK_STATUS_PORT_REG = 0x840;
inline constexpr u32 PROCESSOR_LINK_PARAM_REG = 0x68;
inline constexpr u32 HUB_LINK_PARAM_REG = 0x828;

// Device 20, function 2 register of a hub port: 0x200 for port 0, 0x280 for
// any other (the +4 flag register is 0x204 / 0x284).
inline u32 HubPortControlReg(u8 index) {
  return index == 0 ? 0x200 : 0x280;
}

LINKINIT_PHASE void DetectNodes(LinkContext& ctx);
u8 ProbeProcessorNode(NodeRecord& node);

LINKINIT_PHASE void SetDefaultPortLayout(LinkContext& ctx);

LINKINIT_PHASE void DiscoverPorts(LinkContext& ctx);
i32 DiscoverNodePorts(NodeRecord& node);
i32 DiscoverPort(PortRecord& port);
u8 LinkIsUp(const LinkContext& ctx, PciFunction f);
u8 ReadLinkCode(const LinkContext& ctx, PciFunction f);
u8 ReadLinkFlag(const LinkContext& ctx, PciFunction f);
void NormaliseLinkFlag(PortRecord& port);
void ReadPortRole(PortRecord& port);
void ReadHubPeerInfo(PortRecord& port);
void ReadPortRates(PortRecord& port);
void SaveHubPortCounters(PortRecord& port);
void DeriveProcessorNodeId(NodeRecord& processor);
void PairPeers(LinkContext& ctx);

LINKINIT_PHASE void RequestLinkReset(LinkContext& ctx);

}  // namespace linkinit
