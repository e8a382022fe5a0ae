// Numbers in the tool's output, in one notation: 0x and upper-case hex
// digits for values and registers, `bb:dd.f` in lower-case hex for a
// configuration function (as the traces' `bdf` key writes it).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkinit::model {

// At least `digits` digits (more when the value needs them): 0x0A, 0x00000900.
// Made by hand: the sweep names registers and codes in every point's cause,
// and a formatted print cost ten times this.
inline std::string Hex(std::uint64_t value, int digits = 1) {
  int n = 1;
  while (n < 16 && (value >> (4 * n)) != 0) ++n;
  n = std::max(n, digits);
  std::string out(static_cast<std::size_t>(n) + 2, '0');
  out[1] = 'x';
  for (int i = n + 1; i >= 2 && value != 0; --i, value >>= 4) {
    out[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
  }
  return out;
}

// Codes as the progress port shows them, in order: "0xA0 0xA1 0xA2", or
// `none` for no code.
inline std::string HexCodes(const std::vector<std::uint8_t>& codes, const char* none = "none") {
  std::string out;
  for (std::uint8_t c : codes) out += (out.empty() ? "" : " ") + Hex(c, 2);
  return out.empty() ? none : out;
}

// A configuration function: "00:14.2", "ff:02.0".
inline std::string Bdf(unsigned bus, unsigned device, unsigned function) {
  constexpr const char* kDigits = "0123456789abcdef";
  const char text[] = {kDigits[(bus >> 4) & 0xF],    kDigits[bus & 0xF],    ':',
                       kDigits[(device >> 4) & 0x1], kDigits[device & 0xF], '.',
                       kDigits[function & 7]};
  return std::string(text, sizeof(text));
}

// A number in decimal that needs no string of its own: a part of Append.
class Decimal {
 public:
  explicit Decimal(std::uint64_t value)
      : size_(static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + sizeof(digits_), value).ptr - digits_)) {}
  operator std::string_view() const { return {digits_, size_}; }

 private:
  char digits_[20] = {};
  std::size_t size_;
};

// Appends every part to `out`, which grows at most once: a sentence made of
// many parts costs one allocation, none where `out` kept its room.
template <typename... Parts>
void Append(std::string& out, const Parts&... parts) {
  const std::string_view views[] = {std::string_view(parts)...};
  std::size_t size = out.size();
  for (std::string_view v : views) size += v.size();
  if (size > out.capacity()) out.reserve(std::max(size, 2 * out.capacity()));
  for (std::string_view v : views) out.append(v);
}

// The value of one hexadecimal digit, or -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and hexadecimal digits naming a byte: its value, else -1.
inline int HexByteToken(const std::string& text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return -1;
  int value = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
    if (value > 0xFF) return -1;
  }
  return value;
}

}  // namespace linkinit::model
