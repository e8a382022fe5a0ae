/*
 * Builds the constant tables that give name, offset, width and direction of HostBlock fields, and
 * moves single values between a raw byte image and an integer by such an entry. HostFields counts
 * offsets from the start of the HostBlock, while the port and rate tables count from the start of
 * their own record. A caller therefore passes ReadField or WriteField a base that points at that
 * record, found for a port through PortSettingsAreas.
 */
#include "model/host_block_fields.h"

#include <cstddef>

#include "ground/records.h"

namespace linkinit::model {

#define HOST_FIELD(field, dir)                                                  \
  FieldInfo {                                                                   \
#field, offsetof(HostBlock, field), sizeof(HostBlock::field), FieldDir::dir \
  }
// The offset is taken from the HostBlock, not from the node settings, so slot entries work with
// the same base as the rest of HostFields.
#define SLOT_FIELD(field)                                                               \
  FieldInfo {                                                                           \
#field, offsetof(HostBlock, processor_settings) + offsetof(NodeSettings, field), 1, \
        FieldDir::kIn                                                                   \
  }
// The width is a literal 1: a member that grew past one byte would be read and written in its
// first byte only.
#define PORT_FIELD(field)                                   \
  FieldInfo {                                               \
#field, offsetof(PortSettings, field), 1, FieldDir::kIn \
  }
#define RATE_FIELD(field)                                                             \
  FieldInfo {                                                                         \
#field, offsetof(RateSettings, field), sizeof(RateSettings::field), FieldDir::kIn \
  }

const std::vector<FieldInfo>& HostFields() {
  static const std::vector<FieldInfo> fields = {
      HOST_FIELD(window_base, kIn),
      HOST_FIELD(uncore_bus, kIn),
      HOST_FIELD(platform_mode, kIn),
      HOST_FIELD(link_program_mode, kIn),
      HOST_FIELD(link_rate_request, kIn),
      HOST_FIELD(assume_requested_rate, kIn),
      HOST_FIELD(reg8c_write, kIn),
      HOST_FIELD(hub_port_mask_set, kIn),
      HOST_FIELD(stop_flags, kIn),
      HOST_FIELD(split_profile, kIn),
      HOST_FIELD(port_e0_option, kIn),
      HOST_FIELD(park_idle_hub_ports, kIn),
      HOST_FIELD(host_variant, kIn),
      HOST_FIELD(hub_mode_select, kIn),
      SLOT_FIELD(slot0_enable),
      SLOT_FIELD(slot0_port),
      SLOT_FIELD(slot1_enable),
      SLOT_FIELD(slot1_port),
      FieldInfo{"rev16_settings",
                offsetof(HostBlock, hub_settings) + offsetof(HubNodeSettings, rev16_settings), 1,
                FieldDir::kIn},
      HOST_FIELD(progress_port_override, kIn),
      HOST_FIELD(progress_port, kIn),
      HOST_FIELD(outcome_flags, kOut),
      HOST_FIELD(reset_kind, kOut),
      HOST_FIELD(new_link_rate, kOut),
      HOST_FIELD(current_link_rate, kOut),
  };
  return fields;
}

const std::vector<FieldInfo>& PortSettingsFields() {
  static const std::vector<FieldInfo> fields = {
      PORT_FIELD(feature22_enable), PORT_FIELD(reg5c_bit0_override),
      PORT_FIELD(reg5c_bit0_value), PORT_FIELD(reg5c_bit1_override),
      PORT_FIELD(reg5c_bit1_value), PORT_FIELD(option0_fields),
      PORT_FIELD(option0_field_a),  PORT_FIELD(option0_field_b),
      PORT_FIELD(option0_enable),   PORT_FIELD(option2_enable),
      PORT_FIELD(block_default),    PORT_FIELD(block_mode),
      PORT_FIELD(d54_override),     PORT_FIELD(d54_value_a),
      PORT_FIELD(d54_value_b),
  };
  return fields;
}

const std::vector<FieldInfo>& RateSettingsFields() {
  static const std::vector<FieldInfo> fields = {RATE_FIELD(seq_enable), RATE_FIELD(seq_value)};
  return fields;
}

// Nothing is added for the ports array, so it must stay the first member of both node settings;
// port 1 then starts one sizeof(PortSettings) later.
const std::vector<PortSettingsArea>& PortSettingsAreas() {
  static const std::vector<PortSettingsArea> areas = {
      {"processor_port0", offsetof(HostBlock, processor_settings)},
      {"processor_port1", offsetof(HostBlock, processor_settings) + sizeof(PortSettings)},
      {"hub_port0", offsetof(HostBlock, hub_settings)},
      {"hub_port1", offsetof(HostBlock, hub_settings) + sizeof(PortSettings)},
  };
  return areas;
}

#undef HOST_FIELD
#undef SLOT_FIELD
#undef PORT_FIELD
#undef RATE_FIELD

// Assembles the value lowest byte first and needs no alignment: bytes 34 12 with width 2 give
// 0x1234. A width above 4 would shift past the 32-bit result.
std::uint32_t ReadField(const std::uint8_t* base, const FieldInfo& f) {
  std::uint32_t v = 0;
  for (unsigned b = 0; b < f.width; ++b)
    v |= static_cast<std::uint32_t>(base[f.offset + b]) << (8 * b);
  return v;
}

// Stores the low bytes and drops the rest silently: 0x1FF with width 1 leaves 0xFF. A caller that
// cares about range has to check it before the call.
void WriteField(std::uint8_t* base, const FieldInfo& f, std::uint32_t value) {
  for (unsigned b = 0; b < f.width; ++b)
    base[f.offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

}  // namespace linkinit::model
