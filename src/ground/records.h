// The caller's HostBlock and the LinkContext the module builds inside it.
// Every record is byte-packed and little-endian; pointer fields hold 32-bit
// physical addresses in both builds, so a host model and the 32-bit target
// leave the same bytes behind.
#pragma once

#include "ground/types.h"

namespace linkinit {

inline constexpr u32 NODE_SIGNATURE = 0xCCCCCCCC;
inline constexpr u32 PORT_SIGNATURE = 0xDDDDDDDD;
// Clearing the low four bits leaves the family: device ID 0x2C74 masks to 0x2C70.
inline constexpr u16 DEVICE_FAMILY_MASK = 0xFFF0;
inline constexpr u8 PORTS_PER_NODE = 2;

// The stop values are separate bits, so one byte can hold both, as 0x03.
inline constexpr u8 STOP_AFTER_TUNING = 0x01;
inline constexpr u8 STOP_AFTER_LINK_PARAMS = 0x02;

// A physical address stored in a record; 0 is the null pointer.
using PhysPtr = u32;

// Keeping enable apart from value lets a record tell a requested zero from no request.
struct __attribute__((packed)) FieldOverride {
  u8 enable;
  u8 value;
};

// Without packing, the compiler would pad seq_value to a 4-byte boundary. Here it sits at offset
// 1, and the size is 1 + 4 + 3 * 6 = 23 bytes.
struct __attribute__((packed)) RateSettings {
  u8 seq_enable;
  u32 seq_value;
  FieldOverride tuning_a[3];
  FieldOverride tuning_b[3];
  FieldOverride tuning_c[3];
};

// Fifteen single bytes come before three 23-byte rate records, which gives 15 + 69 = 84 bytes.
// Both nodes use this layout, so a change here moves the processor's and the hub's settings alike.
struct __attribute__((packed)) PortSettings {
  u8 feature22_enable;
  // ApplyReg5COverrides forces a bit only when its override byte is nonzero, and then any nonzero
  // value byte means 1. With both overrides at 0 the port's register is not accessed.
  u8 reg5c_bit0_override;
  u8 reg5c_bit0_value;
  u8 reg5c_bit1_override;
  u8 reg5c_bit1_value;
  u8 option0_fields;
  u8 option0_field_a;
  u8 option0_field_b;
  u8 option0_enable;
  u8 option2_enable;
  u8 block_default;
  u8 block_mode;
  u8 d54_override;
  u8 d54_value_a;
  u8 d54_value_b;
  RateSettings rate_settings[3];
};

// Two 84-byte port areas, four slot bytes and five reserved bytes make 177. HubNodeSettings must
// keep the same total.
struct __attribute__((packed)) NodeSettings {
  PortSettings ports[PORTS_PER_NODE];
  u8 slot0_enable;  // processor area only
  u8 slot0_port;
  u8 slot1_enable;
  u8 slot1_port;
  u8 reserved[5];
};

// The hub's area has the same size; its last node byte is rev16_settings.
struct __attribute__((packed)) HubNodeSettings {
  PortSettings ports[PORTS_PER_NODE];
  u8 reserved[8];
  u8 rev16_settings;
};

// The pointer fields follow 19 bytes of smaller fields and so are unaligned. Packing keeps them
// there and lets the compiler generate suitable accesses through the record type.
struct __attribute__((packed)) PortRecord {
  u32 signature;
  u8 bus;
  u8 device[5];
  u8 function[5];
  u8 active;
  u8 link_flag;
  u8 link_code;
  // The allocation code uses index & 1 to pick the port's size entry, and PortSizeReg maps index 0
  // to register 0xB0 and any other to 0xB4.
  u8 index;
  PhysPtr owner;
  PhysPtr peer;
  u32 peer_info;
  u32 peer_info2;
  u8 peer_map[8];
  u8 unused[16];
  u8 rate[4];  // [0] current ratio, [2] rate_low, [3] rate_high
  u8 hub_port_bits[2];
  u16 error_count;
  u8 role_flag;
};

struct __attribute__((packed)) NodeRecord {
  u32 signature;
  u16 device_id;
  // The hub's steps choose by revision: below 16 ApplyHubReg64Setting changes its register, from
  // 16 up ApplyHubReg408Setting does, and 19 alone gains the two bits of ApplyHubReg454Setting.
  u8 revision;
  u8 bus;
  u8 socket;
  // With the hub's byte at 0, ConfigureHubPorts reports done right after the allocation sub-step
  // and makes none of the later hub changes.
  u8 present;
  u8 boot_node;
  u8 port_count;
  // ConfigureHubPorts passes this to SetNodeBit as a bit number: 0 to 31 fall in the low dword, 32
  // to 63 in the high one, and a larger value writes nothing.
  u8 node_id;
  u8 unused;
  PhysPtr context;
  PortRecord ports[PORTS_PER_NODE];
};

inline constexpr u8 PROCESSOR_NODE = 0;
inline constexpr u8 HUB_NODE = 1;

// Two 154-byte nodes fill bytes 0 to 307, and the 11 bytes of fields after them bring the size to
// 319.
struct __attribute__((packed)) LinkContext {
  NodeRecord nodes[2];  // [0] processor node, [1] hub node
  u8 nodes_detected;
  u8 host_variant;
  u8 link_rate;
  u32 window_base;
  PhysPtr host;
};

// The caller and the module share this block by byte offset, so a new field has to come out of a
// reserved area, with that area shrunk by the same amount.
struct __attribute__((packed)) HostBlock {
  u32 window_base;
  u8 uncore_bus;
  u8 platform_mode;
  u8 link_program_mode;
  u8 link_rate_request;
  u8 assume_requested_rate;
  u8 reg8c_write;
  u8 hub_port_mask_set;
  u8 stop_flags;
  // The meaning depends on the processor family: 3 and 4 select special rows on family 0x2C70, 1
  // and 2 on the others. Any other value takes the family's default row, so profile 1 on 0x2C70
  // gives 40/0/40.
  u8 split_profile;
  u8 port_e0_option;
  u8 park_idle_hub_ports;
  u8 host_variant;
  u8 hub_mode_select;
  u8 reserved17[4];
  NodeSettings processor_settings;
  HubNodeSettings hub_settings;  // rev16_settings at 374 is its last byte
  u8 progress_port_override;
  u16 progress_port;
  u8 reserved378[64];
  // The context is embedded, not pointed to: it starts at 378 + 64 = 442 and ends where
  // outcome_flags begins, 442 + 319 = 761.
  LinkContext context;
  u32 outcome_flags;
  u8 reset_kind;
  u8 reserved766[4];
  u8 new_link_rate;
  u8 current_link_rate;
};

// These are literals rather than sizeof results, so a resized record fails the assertions below
// instead of quietly changing the shared layout.
inline constexpr u32 HOST_BLOCK_SIZE = 772;
inline constexpr u32 LINK_CONTEXT_OFFSET = 442;
inline constexpr u32 LINK_CONTEXT_SIZE = 319;

// The compiler builtin needs no library header, and the stringized type and field name the
// misplaced member when the build fails.
#define LINKINIT_AT(type, field, offset) \
  static_assert(__builtin_offsetof(type, field) == (offset), #type "." #field)

LINKINIT_AT(FieldOverride, value, 1);
static_assert(sizeof(FieldOverride) == 2);
LINKINIT_AT(RateSettings, seq_value, 1);
LINKINIT_AT(RateSettings, tuning_a, 5);
LINKINIT_AT(RateSettings, tuning_b, 11);
LINKINIT_AT(RateSettings, tuning_c, 17);
static_assert(sizeof(RateSettings) == 23);

LINKINIT_AT(PortSettings, reg5c_bit0_override, 1);
LINKINIT_AT(PortSettings, reg5c_bit0_value, 2);
LINKINIT_AT(PortSettings, reg5c_bit1_override, 3);
LINKINIT_AT(PortSettings, reg5c_bit1_value, 4);
LINKINIT_AT(PortSettings, option0_fields, 5);
LINKINIT_AT(PortSettings, option0_field_a, 6);
LINKINIT_AT(PortSettings, option0_field_b, 7);
LINKINIT_AT(PortSettings, option0_enable, 8);
LINKINIT_AT(PortSettings, option2_enable, 9);
LINKINIT_AT(PortSettings, block_default, 10);
LINKINIT_AT(PortSettings, block_mode, 11);
LINKINIT_AT(PortSettings, d54_override, 12);
LINKINIT_AT(PortSettings, d54_value_a, 13);
LINKINIT_AT(PortSettings, d54_value_b, 14);
LINKINIT_AT(PortSettings, rate_settings, 15);
static_assert(sizeof(PortSettings) == 84);

LINKINIT_AT(NodeSettings, ports, 0);
LINKINIT_AT(NodeSettings, slot0_enable, 168);
LINKINIT_AT(NodeSettings, slot0_port, 169);
LINKINIT_AT(NodeSettings, slot1_enable, 170);
LINKINIT_AT(NodeSettings, slot1_port, 171);
static_assert(sizeof(NodeSettings) == 177);
LINKINIT_AT(HubNodeSettings, reserved, 168);
LINKINIT_AT(HubNodeSettings, rev16_settings, 176);
static_assert(sizeof(HubNodeSettings) == 177);

LINKINIT_AT(PortRecord, bus, 4);
LINKINIT_AT(PortRecord, device, 5);
LINKINIT_AT(PortRecord, function, 10);
LINKINIT_AT(PortRecord, active, 15);
LINKINIT_AT(PortRecord, link_flag, 16);
LINKINIT_AT(PortRecord, link_code, 17);
LINKINIT_AT(PortRecord, index, 18);
LINKINIT_AT(PortRecord, owner, 19);
LINKINIT_AT(PortRecord, peer, 23);
LINKINIT_AT(PortRecord, peer_info, 27);
LINKINIT_AT(PortRecord, peer_info2, 31);
LINKINIT_AT(PortRecord, peer_map, 35);
LINKINIT_AT(PortRecord, rate, 59);
LINKINIT_AT(PortRecord, hub_port_bits, 63);
LINKINIT_AT(PortRecord, error_count, 65);
LINKINIT_AT(PortRecord, role_flag, 67);
static_assert(sizeof(PortRecord) == 68);

LINKINIT_AT(NodeRecord, device_id, 4);
LINKINIT_AT(NodeRecord, revision, 6);
LINKINIT_AT(NodeRecord, bus, 7);
LINKINIT_AT(NodeRecord, socket, 8);
LINKINIT_AT(NodeRecord, present, 9);
LINKINIT_AT(NodeRecord, boot_node, 10);
LINKINIT_AT(NodeRecord, port_count, 11);
LINKINIT_AT(NodeRecord, node_id, 12);
LINKINIT_AT(NodeRecord, context, 14);
LINKINIT_AT(NodeRecord, ports, 18);
// The end of ports[0] is where ports[1] starts: 18 + 68 = 86.
static_assert(__builtin_offsetof(NodeRecord, ports) + sizeof(PortRecord) == 86);
static_assert(sizeof(NodeRecord) == 154);

LINKINIT_AT(LinkContext, nodes, 0);
static_assert(sizeof(NodeRecord) * HUB_NODE == 154);
LINKINIT_AT(LinkContext, nodes_detected, 308);
LINKINIT_AT(LinkContext, host_variant, 309);
LINKINIT_AT(LinkContext, link_rate, 310);
LINKINIT_AT(LinkContext, window_base, 311);
LINKINIT_AT(LinkContext, host, 315);
static_assert(sizeof(LinkContext) == LINK_CONTEXT_SIZE);

LINKINIT_AT(HostBlock, window_base, 0);
LINKINIT_AT(HostBlock, uncore_bus, 4);
LINKINIT_AT(HostBlock, platform_mode, 5);
LINKINIT_AT(HostBlock, link_program_mode, 6);
LINKINIT_AT(HostBlock, link_rate_request, 7);
LINKINIT_AT(HostBlock, assume_requested_rate, 8);
LINKINIT_AT(HostBlock, reg8c_write, 9);
LINKINIT_AT(HostBlock, hub_port_mask_set, 10);
LINKINIT_AT(HostBlock, stop_flags, 11);
LINKINIT_AT(HostBlock, split_profile, 12);
LINKINIT_AT(HostBlock, port_e0_option, 13);
LINKINIT_AT(HostBlock, park_idle_hub_ports, 14);
LINKINIT_AT(HostBlock, host_variant, 15);
LINKINIT_AT(HostBlock, hub_mode_select, 16);
LINKINIT_AT(HostBlock, processor_settings, 21);
// Nested offsets add up: the settings start at 21 and one port takes 84 bytes, so the second port
// is at 105.
LINKINIT_AT(HostBlock, processor_settings.ports[1], 105);
LINKINIT_AT(HostBlock, processor_settings.slot0_enable, 189);
LINKINIT_AT(HostBlock, processor_settings.slot1_port, 192);
LINKINIT_AT(HostBlock, hub_settings, 198);
LINKINIT_AT(HostBlock, hub_settings.ports[1], 282);
LINKINIT_AT(HostBlock, hub_settings.rev16_settings, 374);
LINKINIT_AT(HostBlock, progress_port_override, 375);
LINKINIT_AT(HostBlock, progress_port, 376);
LINKINIT_AT(HostBlock, context, LINK_CONTEXT_OFFSET);
LINKINIT_AT(HostBlock, outcome_flags, 761);
LINKINIT_AT(HostBlock, reset_kind, 765);
LINKINIT_AT(HostBlock, new_link_rate, 770);
LINKINIT_AT(HostBlock, current_link_rate, 771);
static_assert(sizeof(HostBlock) == HOST_BLOCK_SIZE);

#undef LINKINIT_AT

}  // namespace linkinit
