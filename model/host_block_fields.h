// Every input and output field of the HostBlock by name, offset and width:
// the named scenario inputs and the field-by-field decoding use this table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkinit::model {

enum class FieldDir { kIn, kOut };

struct FieldInfo {
  const char* name;
  std::uint32_t offset;  // within the record it belongs to
  std::uint8_t width;    // bytes: 1, 2 or 4
  FieldDir dir;
};

// Fields of the HostBlock itself, the processor area's slot bytes included.
const std::vector<FieldInfo>& HostFields();
// Fields of one PortSettings, before its three RateSettings.
const std::vector<FieldInfo>& PortSettingsFields();
// Scalar fields of one RateSettings (the overrides are arrays of pairs).
const std::vector<FieldInfo>& RateSettingsFields();

struct PortSettingsArea {
  const char* name;  // processor_port0, processor_port1, hub_port0, hub_port1
  std::uint32_t offset;
};
const std::vector<PortSettingsArea>& PortSettingsAreas();

inline constexpr std::uint32_t kRateSettingsOffset = 15;
inline constexpr std::uint32_t kRateSettingsSize = 23;
inline constexpr const char* kOverrideNames[3] = {"tuning_a", "tuning_b", "tuning_c"};
inline constexpr std::uint32_t kOverrideOffsets[3] = {5, 11, 17};

std::uint32_t ReadField(const std::uint8_t* base, const FieldInfo& f);
void WriteField(std::uint8_t* base, const FieldInfo& f, std::uint32_t value);

}  // namespace linkinit::model
