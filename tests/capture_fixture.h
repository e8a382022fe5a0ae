// A modelled board as an engineer would capture it: the text lspci prints
// (each header form, with or without the domain, 64/256/4096 bytes) and the
// sysfs files, made from the power-on state of a scenario's platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/text_format.h"

namespace linkinit::testing {

struct BoardFunction {
  unsigned bus, device, function;
  std::vector<std::uint8_t> bytes;  // 4096
};

// The functions as the board shows them at power-on, before the first call:
// parts left out are absent, link training has run.
inline std::vector<BoardFunction> PowerOnBoard(const model::Scenario& s) {
  model::Bringup bringup(s, model::ReadSimulationRules(s));
  std::vector<BoardFunction> out;
  for (const auto& f : bringup.platform().functions()) {
    out.push_back(BoardFunction{static_cast<unsigned>(f->key >> 8),
                                static_cast<unsigned>((f->key >> 3) & 0x1F),
                                static_cast<unsigned>(f->key & 7),
                                std::vector<std::uint8_t>(f->bytes.begin(), f->bytes.end())});
  }
  return out;
}

enum class Header { kPlain, kNumeric, kNumericAndNames };

inline std::string LspciHeader(const BoardFunction& f, Header form, bool domain) {
  const std::uint8_t* b = f.bytes.data();
  const unsigned vendor = b[0] | b[1] << 8, device = b[2] | b[3] << 8, cls = b[0xA] | b[0xB] << 8;
  std::string line =
      (domain ? "0000:" : "") + fmt::format("{:02x}:{:02x}.{:x} ", f.bus, f.device, f.function);
  switch (form) {
    case Header::kPlain:
      line += fmt::format("Unclassified device: Device {:04x}:{:04x}", vendor, device);
      break;
    case Header::kNumeric:
      line += fmt::format("{:04x}: {:04x}:{:04x}", cls, vendor, device);
      break;
    case Header::kNumericAndNames:
      line +=
          fmt::format("Unclassified device [{:04x}]: Device [{:04x}:{:04x}]", cls, vendor, device);
      break;
  }
  if (b[8] != 0) line += fmt::format(" (rev {:02x})", b[8]);
  return line;
}

// `lspci -xxxx` (4096 bytes), `-xxx` (256) or `-x` (64).
inline std::string LspciText(const std::vector<BoardFunction>& board, Header form, bool domain,
                             std::size_t bytes = 4096) {
  std::ostringstream out;
  for (const BoardFunction& f : board) {
    out << LspciHeader(f, form, domain) << "\n";
    for (std::size_t row = 0; row < bytes; row += 16) {
      out << fmt::format("{:02x}:", row);
      for (std::size_t i = 0; i < 16; ++i) out << fmt::format(" {:02x}", f.bytes[row + i]);
      out << "\n";
    }
    out << "\n";
  }
  return out.str();
}

// A sysfs capture: `folder/0000:BB:DD.F/config` for each function.
inline void WriteSysfs(const std::vector<BoardFunction>& board, const std::filesystem::path& folder,
                       std::size_t bytes = 4096) {
  for (const BoardFunction& f : board) {
    const std::filesystem::path dir =
        folder / fmt::format("0000:{:02x}:{:02x}.{:x}", f.bus, f.device, f.function);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "config", std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(bytes));
  }
}

}  // namespace linkinit::testing
