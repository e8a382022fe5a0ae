// Topology and link discovery: which nodes answer, where their ports'
// registers live, which links are up and which ends face each other.
#pragma once

#include "ground/records.h"
#include "hw_access/pci.h"
#include "hw_access/port_registers.h"
#include "hw_access/register_map.h"

namespace linkinit {

// Node detection, the port layout and the reset request fold into the entry
// (no LINKINIT_PHASE): their frames are a few words, their calls cost more.
void DetectNodes(LinkContext& ctx);
u8 ProbeProcessorNode(NodeRecord& node);

void SetDefaultPortLayout(LinkContext& ctx);

void DiscoverPorts(LinkContext& ctx);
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

void RequestLinkReset(LinkContext& ctx);

}  // namespace linkinit
