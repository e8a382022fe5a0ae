// Numbers and formatted texts for the tool's output.
#pragma once

#include <cstdint>
#include <cstdio>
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

// printf-style formatting into a string of the size the text needs.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  if (size < 0) return "?";
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  if (std::snprintf(out.data(), out.size(), format, args...) != size) return "?";
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace linkinit::model
