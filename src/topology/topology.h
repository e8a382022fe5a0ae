// Topology and link discovery: which nodes answer, where their ports'
// registers live, which links are up and which ends face each other.
#pragma once

#include "ground/records.h"
#include "hw_access/pci.h"
#include "hw_access/port_registers.h"
#include "hw_access/register_map.h"

namespace linkinit {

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
