#include "model/register_names.h"

#include "flow/entry.h"
#include "flow/progress.h"
#include "hub_tuning/hub_tuning.h"
#include "link_params/link_params.h"
#include "model/text_format.h"
#include "topology/topology.h"

namespace linkinit::model {
namespace {

struct Name {
  unsigned reg;
  const char* name;
};

constexpr Name kProcessorPortBlock0[] = {
    {0x50, "link ratios"},
    {0x54, "next rate"},
    {PROCESSOR_LINK_PARAM_REG, "link parameters"},
    {PROCESSOR_LINK_CONTROL_REG, "link control"},
    {PROCESSOR_LINK_STATUS_REG, "link status"},
    {PROCESSOR_TUNING_B_REG, "tuning register B"},
    {PROCESSOR_TUNING_C_REG, "tuning register C"},
    {PROCESSOR_TUNING_A_REG, "tuning register A"},
    {PROCESSOR_OPTION0_FIELD_REG, "option-0 fields"},
    {0xE0, "select register"},
    {0xF4, "data register"},
};
constexpr Name kProcessorPortBlock1[] = {{PROCESSOR_OPTION_REG, "option register"},
                                         {0x50, "port role"},
                                         {CONTEXT_ADDRESS_REG, "context address"}};
constexpr Name kProcessorNode[] = {
    {0x40, "allocation C"},
    {0x44, "allocation B"},
    {0x48, "allocation A"},
    {0x60, "allocation split"},
    {PROCESSOR_RESET_SETTING_REG, "reset setting"},
    {0xD0, "slot control"},
    {0xE0, "slot 0 register"},
    {0xE4, "slot 0 link register"},
    {0xF0, "slot 1 register"},
    {0xF4, "slot 1 link register"},
};
constexpr Name kProcessorMode[] = {{0x70, "mode fields 0x70"}, {0x74, "mode fields 0x74"}};
constexpr Name kHubPortBlock0[] = {
    {0x820, "error counter"},
    {HUB_LINK_PARAM_REG, "link parameters"},
    {HUB_LINK_CONTROL_REG, "link control"},
    {HUB_LINK_STATUS_PORT_REG, "link status"},
    {HUB_TUNING_B_REG, "tuning register B"},
    {HUB_TUNING_C_REG, "tuning register C"},
    {0x860, "port state"},
    {HUB_TUNING_A_REG, "tuning register A"},
    {HUB_OPTION0_FIELD_REG, "option-0 fields"},
    {0x8A0, "select register"},
    {0x8B4, "data register"},
    {0xA10, "port reading A"},
    {0xA14, "port reading B"},
    {HUB_D54_REG, "register 0xD54"},
    {0xF8C, "port setting 0xF8C"},
    {0xF9C, "port mode 0xF9C"},
    {0xFE4, "port mode"},
};
constexpr Name kHubPortBlock1[] = {
    {0x5C, "port overrides"},
    {0x80, "block settings 0x80"},
    {0x84, "block settings 0x84"},
    {0x8C, "block settings 0x8E"},
    {HUB_OPTION_REG, "option register"},
    {0xCC, "peer information"},
    {0xD0, "peer information 2"},
    {0xD4, "peer map 0-3"},
    {0xD8, "peer map 4-7"},
    {HUB_PARAMS_REG, "hub link parameters"},
};
constexpr Name kHubIdentity[] = {{0x9C, "port role"}};
constexpr Name kHubScratch[] = {{STATUS_MAILBOX_REG, "StatusMailbox"},
                                {FATAL_HISTORY_REG, "FatalHistory"},
                                {HUB_SCRATCH_SETUP_REG, "scratch set-up"}};
constexpr Name kHubControl[] = {
    {0x80, "port mask shared"},
    {HUB_RESET_CONTROL_REG, "reset control"},
    {0xD0, "link rate"},
    {HUB_LINK_STATUS_REG, "link status"},
    {0x1C0, "port controls 0x1C0"},
    {0x1EC, "port controls 0x1EC"},
    {0x200, "port 0 control"},
    {0x204, "port 0 mask A"},
    {0x234, "port 0 mask B"},
    {0x280, "port 1 control"},
    {0x284, "port 1 mask A"},
    {0x2B4, "port 1 mask B"},
};
constexpr Name kHubFields[] = {
    {0x40, "peer mask control"},     {0x44, "peer mask low"},       {0x48, "peer mask high"},
    {0x4C, "node fields"},           {0x50, "fields 0x50"},         {0x58, "node bits 0x58 low"},
    {0x5C, "node bits 0x58 high"},   {0x64, "register 0x64"},       {0x80, "node identifiers low"},
    {0x84, "node identifiers high"}, {0x8C, "register 0x8C"},       {0xB0, "port 0 size"},
    {0xB4, "port 1 size"},           {0xB8, "size adjustment"},     {0xC0, "register 0xC0"},
    {0xC4, "node bits 0xC4 low"},    {0xC8, "node bits 0xC4 high"}, {0xD0, "node bits 0xD0 low"},
    {0xD4, "node bits 0xD0 high"},   {0xD8, "node bits 0xD8 low"},  {0xDC, "node bits 0xD8 high"},
};
constexpr Name kHubPortE0[] = {{0xE0, "port register 0xE0 low"}, {0xE4, "port register 0xE0 high"}};
constexpr Name kHubMisc[] = {
    {0x30C, "register 0x30C"}, {0x408, "register 0x408"}, {0x454, "register 0x454"}};
constexpr Name kHubLimit[] = {{0x60, "size limit"}};

template <std::size_t N>
const char* Lookup(const Name (&names)[N], unsigned reg) {
  for (const Name& n : names) {
    if (n.reg == reg) return n.name;
  }
  return "";
}

}  // namespace

FunctionOwner OwnerOf(unsigned processor_bus, unsigned bus, unsigned device, unsigned function) {
  if (bus == processor_bus && device == 2 && function <= 5 && function != 2 && function != 3) {
    const int port = function <= 1 ? 0 : 1;
    return {1 + port, "processor port " + std::to_string(port)};
  }
  if (bus == processor_bus) return {0, "processor node"};
  if (bus == 0 &&
      ((device == 13 && function <= 1) || ((device == 16 || device == 17) && function == 0))) {
    const int port = device == 13 ? static_cast<int>(function) : static_cast<int>(device - 16);
    return {4 + port, "hub port " + std::to_string(port)};
  }
  if (bus == 0) return {3, "hub node"};
  return {6, "bus " + Hex(bus, 2)};
}

const char* RegisterName(unsigned processor_bus, unsigned bus, unsigned device, unsigned function,
                         unsigned reg) {
  if (bus == processor_bus) {
    if (device == 2 && (function == 1 || function == 5)) return Lookup(kProcessorPortBlock0, reg);
    if (device == 2 && (function == 0 || function == 4)) return Lookup(kProcessorPortBlock1, reg);
    if (device == 0 && function == 0) return Lookup(kProcessorNode, reg);
    if (device == 3 && function == 0) return Lookup(kProcessorMode, reg);
    return "";
  }
  if (bus != 0) return "";
  if (device == 13 && function <= 1) return Lookup(kHubPortBlock0, reg);
  if ((device == 16 || device == 17) && function == 0) return Lookup(kHubPortBlock1, reg);
  if (device == 20 && function == 0) return Lookup(kHubIdentity, reg);
  if (device == 20 && function == 1) return Lookup(kHubScratch, reg);
  if (device == 20 && function == 2) return Lookup(kHubControl, reg);
  if (device == 16 && function == 1) return Lookup(kHubFields, reg);
  if (device == 17 && function == 1) return Lookup(kHubPortE0, reg);
  if (device == 13 && function == 7) return Lookup(kHubMisc, reg);
  if (device == 22 && function == 0) return Lookup(kHubLimit, reg);
  return "";
}

}  // namespace linkinit::model
