// The module's register map: every configuration function it reaches, by
// its role, and every register it touches, one name each. Where the meaning
// of a register is not known, its name says what the module does with it.
//
// A fixed function's register is one word, its place below the bus (device,
// function, register): OnBus(bus, HUB_LINK_STATUS). A port block's register
// is its offset in the block, as the port's layout record gives the block.
//
// The lists are also read by the tool (model/register_names.cpp), which
// names the registers of a report from them; each name is written here only.
#pragma once

#include "hw_access/pci.h"

// Functions at a fixed device and function: X(ROLE, device, function, words).
#define LINKINIT_FIXED_FUNCTIONS(X)                          \
  X(PROCESSOR_NODE_FN, 0, 0, "processor node")               \
  X(PROCESSOR_CONTEXT0_FN, 2, 0, "processor port 0 block 1") \
  X(PROCESSOR_CONTEXT1_FN, 2, 4, "processor port 1 block 1") \
  X(PROCESSOR_MODE_FN, 3, 0, "processor mode")               \
  X(HUB_CLEAR_A_FN, 13, 3, "hub revision-16 function 13.3")  \
  X(HUB_CLEAR_B_FN, 14, 0, "hub revision-16 function 14.0")  \
  X(HUB_EXTENDED_FN, 13, 7, "hub extended")                  \
  X(HUB_FIELDS_FN, 16, 1, "hub fields")                      \
  X(HUB_PORT_ENABLES_FN, 17, 1, "hub port enables")          \
  X(HUB_IDENTITY_FN, 20, 0, "hub identity")                  \
  X(HUB_SCRATCH_FN, 20, 1, "hub scratch")                    \
  X(HUB_CONTROL_FN, 20, 2, "hub control")                    \
  X(HUB_SIZE_LIMIT_FN, 22, 0, "hub size limit")

// Registers of the fixed functions: X(NAME, ROLE, register, words).
#define LINKINIT_FIXED_REGISTERS(X)                                               \
  X(PROCESSOR_ALLOCATION_C, PROCESSOR_NODE_FN, 0x40, "allocation C")              \
  X(PROCESSOR_ALLOCATION_B, PROCESSOR_NODE_FN, 0x44, "allocation B")              \
  X(PROCESSOR_ALLOCATION_A, PROCESSOR_NODE_FN, 0x48, "allocation A")              \
  X(PROCESSOR_ALLOCATION_SPLIT, PROCESSOR_NODE_FN, 0x60, "allocation split")      \
  X(PROCESSOR_RESET_SETTING, PROCESSOR_NODE_FN, 0xC0, "reset setting")            \
  X(PROCESSOR_SLOT_CONTROL, PROCESSOR_NODE_FN, 0xD0, "slot control")              \
  X(PROCESSOR_SLOT0_SETTINGS, PROCESSOR_NODE_FN, 0xE0, "slot 0 settings")         \
  X(PROCESSOR_SLOT0_LINK, PROCESSOR_NODE_FN, 0xE4, "slot 0 link register")        \
  X(PROCESSOR_SLOT1_SETTINGS, PROCESSOR_NODE_FN, 0xF0, "slot 1 settings")         \
  X(PROCESSOR_SLOT1_LINK, PROCESSOR_NODE_FN, 0xF4, "slot 1 link register")        \
  X(PROCESSOR_CONTEXT0, PROCESSOR_CONTEXT0_FN, 0x80, "context address")           \
  X(PROCESSOR_CONTEXT1, PROCESSOR_CONTEXT1_FN, 0x80, "context address")           \
  X(PROCESSOR_MODE_FIELDS_A, PROCESSOR_MODE_FN, 0x70, "platform mode fields 1-3") \
  X(PROCESSOR_MODE_FIELDS_B, PROCESSOR_MODE_FN, 0x74, "platform mode fields 4-5") \
  X(HUB_CLEARED_A, HUB_CLEAR_A_FN, 0x280, "rev-16 cleared register")              \
  X(HUB_CLEARED_B, HUB_CLEAR_B_FN, 0x280, "rev-16 cleared register")              \
  X(HUB_REV16_SETTING_1, HUB_EXTENDED_FN, 0x110, "revision-16 setting 1")         \
  X(HUB_REV16_SETTING_2, HUB_EXTENDED_FN, 0x118, "revision-16 setting 2")         \
  X(HUB_REV16_SETTING_3, HUB_EXTENDED_FN, 0x128, "revision-16 setting 3")         \
  X(HUB_REV16_SETTING_4, HUB_EXTENDED_FN, 0x130, "revision-16 setting 4")         \
  X(HUB_REV16_SETTING_5, HUB_EXTENDED_FN, 0x134, "revision-16 setting 5")         \
  X(HUB_REV16_SETTING_6, HUB_EXTENDED_FN, 0x140, "revision-16 setting 6")         \
  X(HUB_REV16_SETTING_7, HUB_EXTENDED_FN, 0x144, "revision-16 setting 7")         \
  X(HUB_REV16_SETTING_8, HUB_EXTENDED_FN, 0x194, "revision-16 setting 8")         \
  X(HUB_REV16_SETTING_9, HUB_EXTENDED_FN, 0x19C, "revision-16 setting 9")         \
  X(HUB_REV16_SETTING_10, HUB_EXTENDED_FN, 0x1D4, "revision-16 setting 10")       \
  X(HUB_LATE_FIX, HUB_EXTENDED_FN, 0x30C, "late fix (bit 20)")                    \
  X(HUB_LATE_FIX_BYTE2, HUB_EXTENDED_FN, 0x30E, "late fix, bits 23:16")           \
  X(HUB_SIZE_SETTING, HUB_EXTENDED_FN, 0x408, "size setting")                     \
  X(HUB_REV19_SETTING, HUB_EXTENDED_FN, 0x454, "revision-19 setting")             \
  X(HUB_PEER_MASK_CONTROL, HUB_FIELDS_FN, 0x40, "peer mask control")              \
  X(HUB_PEER_MASK, HUB_FIELDS_FN, 0x44, "peer mask low")                          \
  X(HUB_PEER_MASK_HIGH, HUB_FIELDS_FN, 0x48, "peer mask high")                    \
  X(HUB_NODE_FIELDS, HUB_FIELDS_FN, 0x4C, "node fields")                          \
  X(HUB_LINK_FIELDS, HUB_FIELDS_FN, 0x50, "link fields")                          \
  X(HUB_PROCESSOR_BIT_A, HUB_FIELDS_FN, 0x58, "processor bit A low")              \
  X(HUB_PROCESSOR_BIT_A_HIGH, HUB_FIELDS_FN, 0x5C, "processor bit A high")        \
  X(HUB_EARLY_SETTING, HUB_FIELDS_FN, 0x64, "pre-rev-16 setting")                 \
  X(HUB_NODE_IDS, HUB_FIELDS_FN, 0x80, "node identifiers low")                    \
  X(HUB_NODE_IDS_HIGH, HUB_FIELDS_FN, 0x84, "node identifiers high")              \
  X(HUB_OPTIONAL_SETTING, HUB_FIELDS_FN, 0x8C, "optional setting")                \
  X(HUB_PORT0_SIZE, HUB_FIELDS_FN, 0xB0, "port 0 size")                           \
  X(HUB_PORT1_SIZE, HUB_FIELDS_FN, 0xB4, "port 1 size")                           \
  X(HUB_SIZE_ADJUSTMENT, HUB_FIELDS_FN, 0xB8, "size adjustment")                  \
  X(HUB_CONFIG_ENABLE, HUB_FIELDS_FN, 0xC0, "configuration enable")               \
  X(HUB_PROCESSOR_BIT_B, HUB_FIELDS_FN, 0xC4, "processor bit B low")              \
  X(HUB_PROCESSOR_BIT_B_HIGH, HUB_FIELDS_FN, 0xC8, "processor bit B high")        \
  X(HUB_PROCESSOR_BIT_C, HUB_FIELDS_FN, 0xD0, "processor bit C low")              \
  X(HUB_PROCESSOR_BIT_C_HIGH, HUB_FIELDS_FN, 0xD4, "processor bit C high")        \
  X(HUB_OWN_NODE_BIT, HUB_FIELDS_FN, 0xD8, "hub node bit low")                    \
  X(HUB_OWN_NODE_BIT_HIGH, HUB_FIELDS_FN, 0xDC, "hub node bit high")              \
  X(HUB_PORT_ENABLES, HUB_PORT_ENABLES_FN, 0xE0, "port enables low")              \
  X(HUB_PORT_ENABLES_HIGH, HUB_PORT_ENABLES_FN, 0xE4, "port enables high")        \
  X(HUB_ROLE, HUB_IDENTITY_FN, 0x9C, "port role")                                 \
  X(HUB_STATUS_MAILBOX, HUB_SCRATCH_FN, 0x9C, "StatusMailbox")                    \
  X(HUB_FATAL_HISTORY, HUB_SCRATCH_FN, 0xA0, "FatalHistory")                      \
  X(HUB_SCRATCH_SETUP, HUB_SCRATCH_FN, 0xA8, "scratch set-up")                    \
  X(HUB_SHARED_PORT_MASK, HUB_CONTROL_FN, 0x80, "port mask shared")               \
  X(HUB_RESET_CONTROL, HUB_CONTROL_FN, 0xCC, "reset control")                     \
  X(HUB_LINK_RATE, HUB_CONTROL_FN, 0xD0, "link rate")                             \
  X(HUB_LINK_STATUS, HUB_CONTROL_FN, 0xD4, "link status")                         \
  X(HUB_LINK_ENABLE_A, HUB_CONTROL_FN, 0x1C0, "link enable A")                    \
  X(HUB_LINK_ENABLE_B, HUB_CONTROL_FN, 0x1EC, "link enable B")                    \
  X(HUB_PORT0_CONTROL, HUB_CONTROL_FN, 0x200, "port 0 control")                   \
  X(HUB_PORT0_MASK, HUB_CONTROL_FN, 0x204, "port 0 mask A")                       \
  X(HUB_PORT0_SECOND_MASK, HUB_CONTROL_FN, 0x234, "port 0 mask B")                \
  X(HUB_PORT1_CONTROL, HUB_CONTROL_FN, 0x280, "port 1 control")                   \
  X(HUB_PORT1_MASK, HUB_CONTROL_FN, 0x284, "port 1 mask A")                       \
  X(HUB_PORT1_SECOND_MASK, HUB_CONTROL_FN, 0x2B4, "port 1 mask B")                \
  X(HUB_SIZE_LIMIT, HUB_SIZE_LIMIT_FN, 0x60, "size limit")

// The registers every function has in its header: X(NAME, register, words).
#define LINKINIT_HEADER_REGISTERS(X)     \
  X(CONFIG_VENDOR_ID, 0x00, "vendor ID") \
  X(CONFIG_DEVICE_ID, 0x02, "device ID") \
  X(CONFIG_REVISION, 0x08, "revision")

// Registers of a port's blocks, by offset: X(NAME, register, words).
#define LINKINIT_PROCESSOR_BLOCK0_REGISTERS(X)            \
  X(PROCESSOR_LINK_RATIOS_REG, 0x50, "link ratios")       \
  X(PROCESSOR_NEXT_RATE_REG, 0x54, "next rate")           \
  X(PROCESSOR_LINK_PARAM_REG, 0x68, "link parameters")    \
  X(PROCESSOR_LINK_CONTROL_REG, 0x6C, "link control")     \
  X(PROCESSOR_LINK_STATUS_REG, 0x80, "link status")       \
  X(PROCESSOR_TUNING_B_REG, 0x94, "tuning register B")    \
  X(PROCESSOR_TUNING_C_REG, 0x9C, "tuning register C")    \
  X(PROCESSOR_TUNING_A_REG, 0xA4, "tuning register A")    \
  X(PROCESSOR_OPTION0_FIELD_REG, 0xD0, "option-0 fields") \
  X(PROCESSOR_SELECT_REG, 0xE0, "select register")        \
  X(PROCESSOR_DATA_REG, 0xF4, "data register")
// These are bare offsets, so the caller supplies the block: InBlock(1, PROCESSOR_OPTION_REG) gives
// 0x1048, which PortReg splits back into block 1 and 0x48. Passed without InBlock, 0x48 would
// select block 0. The value alone does not tell the register either: 0x50 is the port role here
// and PROCESSOR_LINK_RATIOS_REG in block 0.
#define LINKINIT_PROCESSOR_BLOCK1_REGISTERS(X)     \
  X(PROCESSOR_OPTION_REG, 0x48, "option register") \
  X(PROCESSOR_PORT_ROLE_REG, 0x50, "port role")
// Nine of these registers have a counterpart in the processor's block 0 list, from link parameters
// to the data register, and each lies 0x7C0 above it: link control is 0x6C there and 0x82C here,
// the data register 0xF4 and 0x8B4. LinkControlReg, LinkStatusReg and LinkParamReg pick between
// the two sides by bus. An offset has to stay below 0x1000, because InBlock places the block
// number from bit 12 up and a larger offset would change the block; the highest one here, 0xFF4,
// still fits.
#define LINKINIT_HUB_BLOCK0_REGISTERS(X)                     \
  X(HUB_REV16_CLEARED_REG, 0x280, "rev-16 cleared register") \
  X(HUB_ERROR_COUNTER_REG, 0x820, "error counter")           \
  X(HUB_LINK_PARAM_REG, 0x828, "link parameters")            \
  X(HUB_LINK_CONTROL_REG, 0x82C, "link control")             \
  X(HUB_LINK_STATUS_PORT_REG, 0x840, "link status")          \
  X(HUB_TUNING_B_REG, 0x854, "tuning register B")            \
  X(HUB_TUNING_C_REG, 0x85C, "tuning register C")            \
  X(HUB_PORT_STATE_REG, 0x860, "port state")                 \
  X(HUB_TUNING_A_REG, 0x864, "tuning register A")            \
  X(HUB_OPTION0_FIELD_REG, 0x890, "option-0 fields")         \
  X(HUB_SELECT_REG, 0x8A0, "select register")                \
  X(HUB_DATA_REG, 0x8B4, "data register")                    \
  X(HUB_PORT_STAGE_C_REG, 0x900, "staged setting C")         \
  X(HUB_PORT_STAGE_D_REG, 0x984, "staged setting D")         \
  X(HUB_PARK_F_REG, 0x998, "parking setting F")              \
  X(HUB_PORT_STAGE_A_REG, 0xA00, "staged setting A")         \
  X(HUB_PORT_STAGE_B_REG, 0xA08, "staged setting B")         \
  X(HUB_PORT_READING_A_REG, 0xA10, "port reading A")         \
  X(HUB_PORT_READING_B_REG, 0xA14, "port reading B")         \
  X(HUB_PORT_STAGE_E_REG, 0xA40, "staged setting E")         \
  X(HUB_PORT_STAGE_F_REG, 0xA44, "staged setting F")         \
  X(HUB_PARK_A_REG, 0xB00, "parking setting A")              \
  X(HUB_PARK_B_REG, 0xB08, "parking setting B")              \
  X(HUB_PARK_C_REG, 0xB0C, "parking setting C")              \
  X(HUB_PORT_CONSTANT_A_REG, 0xB30, "port constant A")       \
  X(HUB_PORT_CONSTANT_B_REG, 0xB34, "port constant B")       \
  X(HUB_PARK_D_REG, 0xB3C, "parking setting D")              \
  X(HUB_PORT_CONSTANT_C_REG, 0xB40, "port constant C")       \
  X(HUB_PORT_B48_REG, 0xB48, "port revision bits")           \
  X(HUB_PARK_E_REG, 0xB8C, "parking setting E")              \
  X(HUB_REV16_PORT_A_REG, 0xBE0, "rev-16 port setting A")    \
  X(HUB_REV16_PORT_B_REG, 0xBE4, "rev-16 port setting B")    \
  X(HUB_D54_REG, 0xD54, "link levels")                       \
  X(HUB_REV16_PORT_C_REG, 0xD58, "rev-16 port setting C")    \
  X(HUB_REV16_PORT_D_REG, 0xF00, "rev-16 port setting D")    \
  X(HUB_PORT_SETTING_REG, 0xF8C, "revision-19 port setting") \
  X(HUB_PORT_MODE_AUX_REG, 0xF9C, "port mode companion")     \
  X(HUB_PORT_MODE_REG, 0xFE4, "port mode")                   \
  X(HUB_PORT_FF4_REG, 0xFF4, "port flag (bit 3)")
// Some entries are narrower than a dword and share one. The level at 0x80, the profile at 0x81 and
// setting A at 0x82 are bits 7:0, 15:8 and 31:16 of the dword at 0x80, so a PortWrite32 there
// replaces all three, and a change to one of them needs an access of its own width or masks that
// keep the others. Setting B at 0x8E is likewise the upper half of the dword at 0x8C. The peer map
// pair runs high first, 0xD4 before 0xD8, the reverse of HUB_PEER_MASK and HUB_PEER_MASK_HIGH, so
// a 64-bit read from 0xD4 would return the halves swapped.
#define LINKINIT_HUB_BLOCK1_REGISTERS(X)                  \
  X(HUB_PORT_OVERRIDES_REG, 0x5C, "port overrides")       \
  X(HUB_BLOCK_LEVEL_REG, 0x80, "block level (byte)")      \
  X(HUB_BLOCK_PROFILE_REG, 0x81, "block profile (byte)")  \
  X(HUB_BLOCK_WORD_A_REG, 0x82, "block setting A (word)") \
  X(HUB_BLOCK_MODE_REG, 0x84, "block mode (byte)")        \
  X(HUB_BLOCK_BYTE_REG, 0x85, "block setting (byte)")     \
  X(HUB_BLOCK_WORD_B_REG, 0x8E, "block setting B (word)") \
  X(HUB_OPTION_REG, 0xC4, "option register")              \
  X(HUB_PEER_INFO_REG, 0xCC, "peer information")          \
  X(HUB_PEER_INFO2_REG, 0xD0, "peer information 2")       \
  X(HUB_PEER_MAP_HIGH_REG, 0xD4, "peer map 0-3")          \
  X(HUB_PEER_MAP_LOW_REG, 0xD8, "peer map 4-7")           \
  X(HUB_PARAMS_REG, 0xF8, "hub link parameters")

namespace linkinit {

// Bus 0 and register 0 leave those bits clear, so a role constant holds just the device and
// function. The register is ORed in by the next macro and the bus is joined at run time by OnBus.
// The words argument is dropped here; it serves readers of the lists that want text.
#define LINKINIT_DEFINE_FUNCTION(role, device, function, words) \
  inline constexpr RegAddr role = RegAt(0, device, function, 0);
// The OR acts as an addition because the role's register bits are 0: HUB_LINK_STATUS is
// HUB_CONTROL_FN with 0xD4 in the low 12 bits. A register of 0x1000 or more would run into the
// function number and name another function. Since the bus bits are clear as well,
// ApplyHubRev19LateFix can add such a name to the window address of a whole bus.
#define LINKINIT_DEFINE_FIXED(name, role, reg, words) \
  inline constexpr RegAddr name = (role) | (reg);
// No device or function goes into these constants, so one has to be joined with a function first,
// as PortReg does with a port's block. ORed straight onto a bus, PROCESSOR_LINK_CONTROL_REG would
// name register 0x6C of device 0, function 0.
#define LINKINIT_DEFINE_OFFSET(name, reg, words) inline constexpr u32 name = reg;
// The functions have to be expanded first, because each fixed register is built from its role's
// constant. The offset lists depend on nothing and could stand in any order. All names land in one
// namespace, so a name used twice, even in two lists, stops the build. The helper macros are
// undefined afterwards, while the lists stay defined for other expansions.
LINKINIT_FIXED_FUNCTIONS(LINKINIT_DEFINE_FUNCTION)
LINKINIT_FIXED_REGISTERS(LINKINIT_DEFINE_FIXED)
LINKINIT_HEADER_REGISTERS(LINKINIT_DEFINE_OFFSET)
LINKINIT_PROCESSOR_BLOCK0_REGISTERS(LINKINIT_DEFINE_OFFSET)
LINKINIT_PROCESSOR_BLOCK1_REGISTERS(LINKINIT_DEFINE_OFFSET)
LINKINIT_HUB_BLOCK0_REGISTERS(LINKINIT_DEFINE_OFFSET)
LINKINIT_HUB_BLOCK1_REGISTERS(LINKINIT_DEFINE_OFFSET)
#undef LINKINIT_DEFINE_FUNCTION
#undef LINKINIT_DEFINE_FIXED
#undef LINKINIT_DEFINE_OFFSET

// The register offset of a fixed function's register, for the tests and the
// decoder that address the function themselves.
constexpr u32 RegisterOf(RegAddr place) {
  // The low 12 bits cover the 4 KiB of configuration space a PCI Express function has.
  // HUB_PORT1_SECOND_MASK gives 0x2B4, and device 20, function 2 are dropped. ProgramHubPeerMask
  // uses this to join a fixed register's offset to hub block 2 as the layout record places it, so
  // there the device and function come from the record and not from this map.
  return place & 0xFFFu;
}

// Offsets of fixed registers, for the tests and tools that name the
// function themselves.
inline constexpr u32 CONTEXT_ADDRESS_REG = RegisterOf(PROCESSOR_CONTEXT0);
// 0x9C, which is also the offset of HUB_ROLE in function 20.0; the mailbox is reached only
// together with function 20.1.
inline constexpr u32 STATUS_MAILBOX_REG = RegisterOf(HUB_STATUS_MAILBOX);
// 0xA0, the dword right after the mailbox in the same function, so a 64-bit access at 0x9C would
// touch both.
inline constexpr u32 FATAL_HISTORY_REG = RegisterOf(HUB_FATAL_HISTORY);
// 0xA8, again in function 20.1. The _REG ending marks the bare offset; HUB_SCRATCH_SETUP without
// it also carries the device and function, and the two cannot be exchanged.
inline constexpr u32 HUB_SCRATCH_SETUP_REG = RegisterOf(HUB_SCRATCH_SETUP);
// 0xD4 in the hub's control function, the register whose bit 31 ApplyHubRev19LateFix tests. It is
// not HUB_LINK_STATUS_PORT_REG, which is 0x840 in a port's block 0.
inline constexpr u32 HUB_LINK_STATUS_REG = RegisterOf(HUB_LINK_STATUS);
// 0xCC, to be paired with function 20.2; in a hub port's block 1 the same offset is
// HUB_PEER_INFO_REG.
inline constexpr u32 HUB_RESET_CONTROL_REG = RegisterOf(HUB_RESET_CONTROL);
// 0xC0, to be paired with the processor's function 0.0; in the hub's function 16.1 the same offset
// is HUB_CONFIG_ENABLE.
inline constexpr u32 PROCESSOR_RESET_SETTING_REG = RegisterOf(PROCESSOR_RESET_SETTING);

// The hub's control function keeps one register pair per hub port.
constexpr RegAddr HubPortControl(u8 index) {
  // Each index other than 0 gives port 1's register, so an index of 2 or more is not caught here.
  // The result, offset 0x200 or 0x280, has no bus yet; the caller joins it with OnBus.
  return index == 0 ? HUB_PORT0_CONTROL : HUB_PORT1_CONTROL;
}
// ConfigureHubPortMasks takes the port's first mask from here and adds 0x30 for the second: 0x204
// leads to 0x234 for port 0, and 0x284 to 0x2B4 for port 1. Its static_assert holds the two
// distances equal, so moving one mask register in the list without its partner stops the build.
constexpr RegAddr HubPortMask(u8 index) {
  // The choice has to follow the same index rule as HubPortControl, so that one index yields the
  // control and mask of one port; each mask lies 4 above its control register.
  return index == 0 ? HUB_PORT0_MASK : HUB_PORT1_MASK;
}

}  // namespace linkinit
