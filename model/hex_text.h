// Hexadecimal numbers for the tool's texts, without the C formatting calls.
#pragma once

#include <cstdint>
#include <string>

namespace linkinit::model {

// At least `digits` digits (more when the value needs them), no prefix.
inline std::string HexDigits(std::uint64_t value, int digits, bool upper) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), symbols[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < digits) {
    out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  }
  return out;
}

// 0x and upper-case digits: 0x0A, 0x00000900.
inline std::string HexNumber(std::uint64_t value, int digits) {
  return "0x" + HexDigits(value, digits, true);
}

}  // namespace linkinit::model
