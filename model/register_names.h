// Which node or port a configuration function belongs to (by the default
// port layout) and the names of the registers the module programs, for
// reports.
#pragma once

#include <string>

namespace linkinit::model {

struct FunctionOwner {
  int rank;          // report order: processor node, its ports, hub node, its ports, others
  std::string name;  // "processor port 0", "hub node", "bus 0x05"
};

FunctionOwner OwnerOf(unsigned processor_bus, unsigned bus, unsigned device, unsigned function);

// The register's name, or "" where it has none. `reg` is a dword offset.
const char* RegisterName(unsigned processor_bus, unsigned bus, unsigned device, unsigned function,
                         unsigned reg);

}  // namespace linkinit::model
