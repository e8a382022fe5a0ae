/*
 * Fills in where each port's registers lie, from fixed tables, for the nodes marked present. It
 * belongs after node detection, which sets that mark, and before port discovery, which loops up to
 * port_count.
 */
#include "ground/context.h"
#include "topology/topology.h"

namespace linkinit {
namespace {

// Outside PCI's ranges of 0 to 31 for devices and 0 to 7 for functions.
constexpr u8 kNoBlock = 0xFF;

struct PortLayout {
  u8 device[5];
  u8 function[5];
};

// The platform's address map of the link ports, by node and port index.
constexpr PortLayout kProcessorPorts[PORTS_PER_NODE] = {
    {{2, 2, kNoBlock, 0, kNoBlock}, {1, 0, kNoBlock, 0, kNoBlock}},
    {{2, 2, kNoBlock, 0, kNoBlock}, {5, 4, kNoBlock, 0, kNoBlock}},
};
constexpr PortLayout kHubPorts[PORTS_PER_NODE] = {
    {{13, 16, 16, 16, 17}, {0, 0, 1, 1, 1}},
    {{13, 17, 16, 16, 17}, {1, 0, 1, 1, 1}},
};

void LayOutNode(NodeRecord& node, const PortLayout* layout) {
  // An absent node keeps its port_count and port records as they were.
  if (node.present == 0) return;
  for (u8 i = 0; i < PORTS_PER_NODE; ++i) {
    PortRecord& port = node.ports[i];
    port.bus = node.bus;
    __builtin_memcpy(port.device, layout[i].device, sizeof port.device);
    __builtin_memcpy(port.function, layout[i].function, sizeof port.function);
    port.index = i;
  }
  node.port_count = PORTS_PER_NODE;
}

}  // namespace

void SetDefaultPortLayout(LinkContext& ctx) {
  LayOutNode(ProcessorNode(ctx), kProcessorPorts);
  LayOutNode(HubNode(ctx), kHubPorts);
}

}  // namespace linkinit
