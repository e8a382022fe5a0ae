/*
 * Turns a configuration address into words for reports: OwnerOf names the node or port a function
 * belongs to, and RegisterName the register at an offset. The name tables are built at compile
 * time by expanding the register lists of hw_access/register_map.h, so an entry added to one of
 * those lists gets its name here without an edit. RegisterName asks the port blocks first, then
 * the fixed registers, then the header registers, and takes the first hit. The functions keep no
 * state between calls.
 */
#include "model/register_names.h"

#include <string_view>

#include "hw_access/register_map.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

struct Name {
  unsigned reg;
  const char* name;
};

struct FixedName {
  bool processor_bus;  // else the hub's bus 0
  unsigned device, function, reg;
  const char* name;
};

// Decides the bus from the spelling of the role, passed as text by the macro below. A processor
// role whose name began otherwise would be filed under bus 0.
constexpr bool OnProcessorBus(std::string_view role) {
  return role.substr(0, 9) == "PROCESSOR";
}

// The device sits in bits 15 to 19 of a role's address and the function in bits 12 to 14: 0x11000
// gives device 2, function 1.
#define LINKINIT_FIXED_NAME(name, role, reg, words) \
  {OnProcessorBus(#role), ((role) >> 15) & 0x1Fu, ((role) >> 12) & 7u, reg, words},
constexpr FixedName kFixed[] = {LINKINIT_FIXED_REGISTERS(LINKINIT_FIXED_NAME)};
#undef LINKINIT_FIXED_NAME

#define LINKINIT_NAME(name, reg, words) {reg, words},
constexpr Name kHeader[] = {LINKINIT_HEADER_REGISTERS(LINKINIT_NAME)};
constexpr Name kProcessorPortBlock0[] = {LINKINIT_PROCESSOR_BLOCK0_REGISTERS(LINKINIT_NAME)};
constexpr Name kProcessorPortBlock1[] = {LINKINIT_PROCESSOR_BLOCK1_REGISTERS(LINKINIT_NAME)};
constexpr Name kHubPortBlock0[] = {LINKINIT_HUB_BLOCK0_REGISTERS(LINKINIT_NAME)};
constexpr Name kHubPortBlock1[] = {LINKINIT_HUB_BLOCK1_REGISTERS(LINKINIT_NAME)};
#undef LINKINIT_NAME

// A dword offset without a register of its own takes the name of the byte
// or 16-bit register inside it (0x8C holds 0x8E).
template <std::size_t N>
const char* Lookup(const Name (&names)[N], unsigned reg) {
  for (const Name& n : names) {
    if (n.reg == reg) return n.name;
  }
  // A second pass, so that an exact match anywhere in the table wins over a register that merely
  // lies inside the dword.
  for (const Name& n : names) {
    if (n.reg > reg && n.reg < reg + 4) return n.name;
  }
  return "";
}

// The port blocks of the default port layout.
const char* PortBlockName(unsigned processor_bus, unsigned bus, unsigned device, unsigned function,
                          unsigned reg) {
  // The processor bus is tested before bus 0, here and in OwnerOf, so the processor's layout wins
  // if both numbers are 0.
  if (bus == processor_bus) {
    if (device == 2 && (function == 1 || function == 5)) return Lookup(kProcessorPortBlock0, reg);
    if (device == 2 && (function == 0 || function == 4)) return Lookup(kProcessorPortBlock1, reg);
    return "";
  }
  if (bus != 0) return "";
  if (device == 13 && function <= 1) return Lookup(kHubPortBlock0, reg);
  if ((device == 16 || device == 17) && function == 0) return Lookup(kHubPortBlock1, reg);
  return "";
}

}  // namespace

FunctionOwner OwnerOf(unsigned processor_bus, unsigned bus, unsigned device, unsigned function) {
  if (bus == processor_bus && device == 2 && function <= 5 && function != 2 && function != 3) {
    // Two functions make up one port: 0 and 1 are port 0, 4 and 5 are port 1.
    const int port = function <= 1 ? 0 : 1;
    return {1 + port, "processor port " + std::to_string(port)};
  }
  if (bus == processor_bus) return {0, "processor node"};
  if (bus == 0 &&
      ((device == 13 && function <= 1) || ((device == 16 || device == 17) && function == 0))) {
    // 13.0 and 16.0 are both port 0, 13.1 and 17.0 both port 1.
    const int port = device == 13 ? static_cast<int>(function) : static_cast<int>(device - 16);
    return {4 + port, "hub port " + std::to_string(port)};
  }
  if (bus == 0) return {3, "hub node"};
  return {6, "bus " + Hex(bus, 2)};
}

const char* RegisterName(unsigned processor_bus, unsigned bus, unsigned device, unsigned function,
                         unsigned reg) {
  const char* name = PortBlockName(processor_bus, bus, device, function, reg);
  if (*name != '\0') return name;
  if (bus == processor_bus || bus == 0) {
    for (const FixedName& f : kFixed) {
      if (f.processor_bus == (bus == processor_bus) && f.device == device &&
          f.function == function && f.reg == reg) {
        return f.name;
      }
    }
  }
  return Lookup(kHeader, reg);
}

}  // namespace linkinit::model
