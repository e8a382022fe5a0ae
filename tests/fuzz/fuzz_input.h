// The byte form of one call's platform that the fuzz target reads, and its
// encoding from a scenario (for seeding the corpus). All fields little-endian:
//
//   0    u32  host_block_address
//   4    u64  apic_base_msr (bit 63 ignored: a scenario integer is signed)
//   12   u32  apic_id
//   16   u32  cpuid_0b_1_eax
//   20   772  HostBlock bytes
//   792  function records up to the end of the input:
//          u8 bus, u8 device (low 5 bits), u8 function (low 3 bits), u8 count,
//          then count registers of u16 offset (low 12 bits, rounded down to a
//          dword) and u32 value
//
// A short input reads as if padded with zeros; a record cut off by the end
// of the input keeps the registers that are complete. An input names only
// platforms that a scenario file can describe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "model/scenario.h"

namespace linkinit::fuzz {

inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kFixedSize = kHeaderSize + HOST_BLOCK_SIZE;
inline constexpr std::uint32_t kHighestHostBlockAddress = 0xFFFFFFFFu - HOST_BLOCK_SIZE + 1;

namespace detail {

inline std::uint64_t Get(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

inline void Put(std::vector<std::uint8_t>& out, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace detail

// Nothing when the input asks for a HostBlock at 0 or one that does not fit
// below 4 GiB, as a scenario cannot.
inline std::optional<model::Scenario> DecodeInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t fixed[kFixedSize] = {};
  if (size > 0) std::memcpy(fixed, data, size < kFixedSize ? size : kFixedSize);
  model::Scenario s;
  s.path = "fuzz input";
  s.host_block_address = static_cast<std::uint32_t>(detail::Get(fixed, 4));
  if (s.host_block_address == 0 || s.host_block_address > kHighestHostBlockAddress) {
    return std::nullopt;
  }
  s.processor.apic_base_msr = detail::Get(fixed + 4, 8) & ~(1ull << 63);
  s.processor.apic_id = static_cast<std::uint32_t>(detail::Get(fixed + 12, 4));
  s.processor.cpuid_0b_1_eax = static_cast<std::uint32_t>(detail::Get(fixed + 16, 4));
  std::memcpy(s.host_block.data(), fixed + kHeaderSize, HOST_BLOCK_SIZE);
  std::size_t at = kFixedSize;
  while (at + 4 <= size) {
    model::FunctionSpec f;
    f.bus = data[at];
    f.device = data[at + 1] & 0x1F;
    f.function = data[at + 2] & 7;
    const unsigned count = data[at + 3];
    at += 4;
    for (unsigned i = 0; i < count && at + 6 <= size; ++i, at += 6) {
      const auto offset = static_cast<std::uint32_t>(detail::Get(data + at, 2) & 0xFFC);
      f.registers.emplace_back(offset, static_cast<std::uint32_t>(detail::Get(data + at + 2, 4)));
    }
    s.functions.push_back(std::move(f));
  }
  return s;
}

inline std::vector<std::uint8_t> EncodeInput(const model::Scenario& s) {
  std::vector<std::uint8_t> out;
  detail::Put(out, s.host_block_address, 4);
  detail::Put(out, s.processor.apic_base_msr, 8);
  detail::Put(out, s.processor.apic_id, 4);
  detail::Put(out, s.processor.cpuid_0b_1_eax, 4);
  out.insert(out.end(), s.host_block.begin(), s.host_block.end());
  for (const model::FunctionSpec& f : s.functions) {
    // A function with more than 255 registers takes several records.
    std::size_t next = 0;
    do {
      const std::size_t count = std::min<std::size_t>(255, f.registers.size() - next);
      detail::Put(out, f.bus, 1);
      detail::Put(out, f.device, 1);
      detail::Put(out, f.function, 1);
      detail::Put(out, count, 1);
      for (std::size_t i = next; i < next + count; ++i) {
        detail::Put(out, f.registers[i].first, 2);
        detail::Put(out, f.registers[i].second, 4);
      }
      next += count;
    } while (next < f.registers.size());
  }
  return out;
}

}  // namespace linkinit::fuzz
