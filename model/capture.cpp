/*
 * Reads configuration space captures, as text or binary, into CapturedFunction lists and turns
 * them into a scenario. ReadCapture picks the reader from the path. ImportBoard merges the
 * functions, writes them as TOML with the base scenario's inputs, and parses that text back. It
 * then simulates both the new scenario and the default platform, to learn which registers the
 * module reads that the capture does not hold. Input that cannot be read throws ScenarioError,
 * while gaps and duplicates become warnings.
 */
#include "model/capture.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "model/bringup.h"
#include "model/default_platform.h"
#include "model/host_block_fields.h"
#include "model/register_names.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

struct Slot {
  unsigned domain = 0, bus = 0, device = 0, function = 0;
};

// Reads exactly `n` hex digits from `at`. It fails when the text is too short or a character is no
// hex digit, and `value` may then hold a partial number, so callers use it only after true. Up to
// eight digits fit in `value`.
bool HexRun(const std::string& text, std::size_t at, std::size_t n, unsigned& value) {
  if (at + n > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return true;
}

// `[DDDD:]BB:DD.F` at the start of `text`; `length` is where it ends.
std::optional<Slot> SlotAt(const std::string& text, std::size_t& length) {
  Slot s;
  std::size_t at = 0;
  unsigned v = 0;
  // Domains have four hex digits, or more where a host bridge numbers them so.
  std::size_t digits = 0;
  while (digits < text.size() && digits < 8 && HexDigitValue(text[digits]) >= 0) ++digits;
  // `0000:ff:02.1` has four digits before the colon, so the bus starts at 5. `ff:02.1` has two, so
  // the domain stays 0 and the bus starts at 0. The limit of eight digits keeps the domain within
  // 32 bits.
  if (digits >= 4 && digits < text.size() && text[digits] == ':' && HexRun(text, 0, digits, v)) {
    s.domain = v;
    at = digits + 1;
  }
  // `BB:DD.F` takes seven characters, and the length is tested before the later positions are
  // indexed, so the order of these conditions matters. Two hex digits could give a device up to
  // 0xFF, but a device number has five bits and a function number three.
  if (!HexRun(text, at, 2, s.bus) || at + 7 > text.size() || text[at + 2] != ':' ||
      !HexRun(text, at + 3, 2, s.device) || text[at + 5] != '.' ||
      !HexRun(text, at + 6, 1, s.function) || s.device > 31 || s.function > 7) {
    return std::nullopt;
  }
  length = at + 7;
  return s;
}

// A file or folder named by its function: the slot alone, or followed by
// an extension (`ff:02.1.bin`, `0000:ff:02.1-config`).
std::optional<Slot> SlotOfName(const std::string& name) {
  std::size_t length = 0;
  const std::optional<Slot> s = SlotAt(name, length);
  if (!s) return std::nullopt;
  // What follows the slot must be a separator, so a name such as `ff:02.10` is not taken for
  // function 1.
  if (length == name.size() || name[length] == '.' || name[length] == '-' || name[length] == '_') {
    return s;
  }
  return std::nullopt;
}

std::string SlotText(unsigned bus, unsigned device, unsigned function) {
  return Bdf(bus, device, function);
}

std::string Quote(const std::string& line) {
  std::string shown = OneLine(line);
  // A longer line is cut to 37 characters plus three dots, so at most 40 appear between the
  // quotes.
  if (shown.size() > 40) {
    shown.resize(37);
    shown += "...";
  }
  return "'" + shown + "'";
}

// Parses a dump line by line around one open function. A header line opens it, rows append bytes
// to it, and a blank line, the next header or the end of input closes it. Use a reader for one
// stream only, since Read moves the collected functions out and the line count runs on.
class TextReader {
 public:
  explicit TextReader(std::string path) : path_(std::move(path)) {}

  std::vector<CapturedFunction> Read(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      ++line_;
      // The carriage return goes first so that blanks before it are then at the end and go too.
      // Row would reject a trailing space.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (line.empty()) {
        Close();
        continue;
      }
      std::size_t length = 0;
      // Tested before Row, because a header also begins with hex digits and a colon. A row such as
      // `00: 86 80` is no slot, since a space follows its colon.
      if (const std::optional<Slot> s = SlotAt(line, length);
          s && (length == line.size() || line[length] == ' ')) {
        Close();
        open_ = CapturedFunction{s->domain, s->bus, s->device, s->function, {}, Where()};
        // Kept for Close, which may report an empty function after `line_` has moved on.
        header_line_ = line_;
        continue;
      }
      Row(line);
    }
    // Reaching the end of the input does not set bad(), so this fires only on a real read error.
    if (in.bad()) throw ScenarioError(path_ + ": cannot be read");
    Close();
    if (functions_.empty()) throw ScenarioError(path_ + ": no function in it (an lspci -x dump)");
    return std::move(functions_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw ScenarioError(Where() + ": " + what);
  }
  std::string Where() const { return path_ + ":" + std::to_string(line_); }

  void Row(const std::string& line) {
    std::size_t colon = 0;
    while (colon < line.size() && HexDigitValue(line[colon]) >= 0) ++colon;
    // Offsets have two to four digits, as in `00:`, `100:` or `1000:`; the last passes here and is
    // refused below by its size.
    if (colon < 2 || colon > 4 || colon >= line.size() || line[colon] != ':') {
      Fail("not part of an lspci dump: " + Quote(line));
    }
    if (!open_) Fail("a row of bytes before any function's header line");
    unsigned offset = 0;
    HexRun(line, 0, colon, offset);
    const std::size_t expected = open_->bytes.size();
    if (offset >= kFunctionSize) {
      Fail("row " + Hex(offset, 2) + " lies beyond the 4096 bytes of a configuration space");
    }
    // A row must start where the bytes so far end: after rows 00 and 10 there are 32 bytes, so 20
    // comes next. This refuses gaps, repeats and swapped rows, and keeps a byte's index in `bytes`
    // equal to its register offset.
    if (offset != expected) {
      Fail("row " + Hex(offset, 2) + " out of order: row " + Hex(expected, 2) + " comes next");
    }
    std::vector<std::uint8_t> row;
    std::size_t at = colon + 1;
    // At the top of each round `at` stands on the space before a byte. Two spaces in a row give an
    // empty token, which fails the size test below.
    while (at < line.size()) {
      if (line[at] != ' ' || at + 1 >= line.size()) {
        Fail("row " + Hex(offset, 2) + ": bytes are two hex digits after one space");
      }
      std::size_t end = at + 1;
      while (end < line.size() && line[end] != ' ') ++end;
      const std::string token = line.substr(at + 1, end - at - 1);
      unsigned value = 0;
      if (token.size() != 2 || !HexRun(token, 0, 2, value)) {
        Fail("row " + Hex(offset, 2) + ": malformed hex byte " + Quote(token));
      }
      row.push_back(static_cast<std::uint8_t>(value));
      at = end;
    }
    if (row.size() != 16) {
      Fail("row " + Hex(offset, 2) + (row.size() < 16 ? ": short row of " : ": long row of ") +
           std::to_string(row.size()) + " bytes, a row holds 16");
    }
    // Bytes are added only once the whole row has passed, so a function's size is a multiple of
    // 16.
    open_->bytes.insert(open_->bytes.end(), row.begin(), row.end());
  }

  void Close() {
    // With nothing open this does nothing, so repeated blank lines and the final call in Read are
    // harmless.
    if (!open_) return;
    if (open_->bytes.empty()) {
      throw ScenarioError(path_ + ":" + std::to_string(header_line_) + ": function " +
                          SlotText(open_->bus, open_->device, open_->function) +
                          " has no rows of bytes (was lspci run without -x?)");
    }
    functions_.push_back(std::move(*open_));
    open_.reset();
  }

  std::string path_;
  unsigned line_ = 0, header_line_ = 0;
  std::optional<CapturedFunction> open_;
  std::vector<CapturedFunction> functions_;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw ScenarioError(path + ": cannot be read");
  return text.str();
}

CapturedFunction ReadBinary(const std::string& path, const Slot& slot) {
  const std::string bytes = ReadWhole(path);
  // These are the sizes of the standard header, the conventional space and the extended space.
  // Another size is refused, so a cut-off file does not pass as a short capture.
  if (bytes.size() != 64 && bytes.size() != 256 && bytes.size() != kFunctionSize) {
    throw ScenarioError(path + ": " + std::to_string(bytes.size()) +
                        " bytes; a function's configuration space is 64, 256 or 4096 bytes");
  }
  return CapturedFunction{slot.domain,
                          slot.bus,
                          slot.device,
                          slot.function,
                          std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                          path};
}

// The slot a binary file names: its own name, or its folder's for `config`.
std::optional<Slot> SlotOfFile(const fs::path& path) {
  if (std::optional<Slot> s = SlotOfName(path.filename().string())) return s;
  if (path.filename() == "config") return SlotOfName(path.parent_path().filename().string());
  return std::nullopt;
}

std::vector<CapturedFunction> ReadFolder(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) entries.push_back(e.path());
  // When the folder cannot be opened the iterator equals the end, so the loop above runs zero
  // times and only `ec` tells this from an empty folder.
  if (ec) throw ScenarioError(folder.string() + ": cannot be read");
  // Directory order is unspecified. Sorting makes the result repeatable, including which of two
  // equally long captures of one function counts as the later.
  std::sort(entries.begin(), entries.end());
  std::vector<CapturedFunction> out;
  for (const fs::path& e : entries) {
    const std::optional<Slot> slot = SlotOfName(e.filename().string());
    // Entries not named by a slot are skipped without a message; they matter only when nothing
    // else is left.
    if (!slot) continue;
    if (fs::is_directory(e)) {
      const fs::path config = e / "config";
      if (!fs::exists(config)) throw ScenarioError(e.string() + ": no config file in it");
      out.push_back(ReadBinary(config.string(), *slot));
    } else {
      out.push_back(ReadBinary(e.string(), *slot));
    }
  }
  if (out.empty()) {
    throw ScenarioError(folder.string() +
                        ": no function in it (DDDD:BB:DD.F/config, or files named by function)");
  }
  return out;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The first line with more than blanks is returned as it stands, with its leading blanks. An
    // empty result means there is no such line or the file did not open.
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  }
  return "";
}

// A bring-up of `s`: every function the module touches, and the highest
// register offset it reads in each.
std::map<std::uint16_t, unsigned> FunctionsTouched(const Scenario& s) {
  std::map<std::uint16_t, unsigned> touched;
  BringupOptions options;
  options.after_boot = [&touched](const BootRecord&, const Platform& p) {
    const std::uint32_t base = p.host_block().window_base;
    for (const Access& a : p.trace()) {
      if (a.op != Op::kRead && a.op != Op::kWrite) continue;
      // The subtraction is unsigned, so an address below the window wraps to a large offset and
      // the one test below turns away both sides.
      const std::uint32_t offset = a.address - base;
      if (offset >= kWindowSize) continue;
      // Each function has 4096 bytes of the window, so the upper bits are its key: offset
      // 0xFF1109C gives key 0xFF11, which is bus 0xFF, device 2, function 1, and register 0x09C.
      const auto key = static_cast<std::uint16_t>(offset >> 12);
      // A function that is only written is entered too, with 0 as its highest offset, so that its
      // absence from a capture is still reported.
      touched.try_emplace(key, 0u);
      if (a.op == Op::kRead) {
        unsigned& top = touched[key];
        // The last byte read counts, not the first: four bytes read at 0x9C raise the top to 0x9F.
        top = std::max(top, (offset & 0xFFF) + a.width - 1u);
      }
    }
  };
  // The result is dropped; the hook has filled `touched` from the trace of each boot.
  Simulate(s, options);
  return touched;
}

unsigned ProcessorBus(const Scenario& s) {
  const HostBlock* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  // A bus given in the simulation rules takes precedence over the one in the HostBlock.
  return ReadSimulationRules(s).processor_bus.value_or(host->uncore_bus);
}

std::string Number(std::uint64_t v) {
  // 9 is written as 9 and 10 as 0x0A.
  return v < 10 ? std::to_string(v) : Hex(v, 2);
}

bool AllZero(const std::uint8_t* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

// The base's HostBlock by field name, only what is not zero, table by table.
void WriteHost(std::ostream& out, const std::uint8_t* host) {
  std::string table;
  for (const auto& [key, value] : NonZeroInputs(host)) {
    const std::size_t dot = key.rfind('.');
    // A new header is written when the part before the last dot changes:
    // `host.hub_port0.rate1.tuning_a` belongs to table `host.hub_port0.rate1`. This relies on
    // NonZeroInputs keeping a table's keys together, since TOML forbids defining a table twice.
    if (key.substr(0, dot) != table) {
      table = key.substr(0, dot);
      out << (table.find('.') == std::string::npos || table.find(".rate") != std::string::npos
                  ? ""
                  : "\n")
          << "[" << table << "]\n";
    }
    out << key.substr(dot + 1) << " = " << value << "\n";
  }
}

// Rules of the base's bring-up that no register shows. The cabling, the
// parts left out and the hub's power-on rate are the board's own: the
// capture gives them.
void WriteSimulation(std::ostream& out, const Scenario& base) {
  toml::table rules;
  if (base.document) {
    // `rules` is a copy, so the erasing and reformatting below leave the base scenario's document
    // unchanged.
    if (const toml::table* t = base.document->get_as<toml::table>("simulation")) rules = *t;
  }
  for (const char* own : {"links", "absent", "hub_rate"}) rules.erase(own);
  for (auto&& [key, value] : rules) {
    // Integers above 9 print in hexadecimal, in line with Number.
    if (auto* v = value.as_integer(); v != nullptr && v->get() > 9) {
      v->flags(toml::value_flags::format_as_hexadecimal);
    }
  }
  out << "\n# The cabling follows the captured link status; the hub's rate is its register 0xD0.\n";
  out << "[simulation]\n";
  if (!rules.empty())
    out << toml::toml_formatter(rules, toml::format_flags::allow_hexadecimal_integers) << "\n";
}

}  // namespace

// Walks the HostBlock from the outside in: its own fields, then each port area, and within a port
// its fields, its three rates and their overrides. WriteHost depends on this grouping.
std::vector<std::pair<std::string, std::string>> NonZeroInputs(const std::uint8_t* host) {
  std::vector<std::pair<std::string, std::string>> out;
  auto fields = [&out](const std::string& prefix, const std::vector<FieldInfo>& list,
                       const std::uint8_t* base) {
    for (const FieldInfo& f : list) {
      const std::uint32_t v = ReadField(base, f);
      if (v != 0) out.emplace_back(prefix + f.name, Number(v));
    }
  };
  fields("host.", HostFields(), host);
  for (const PortSettingsArea& area : PortSettingsAreas()) {
    const std::uint8_t* port = host + area.offset;
    const std::string prefix = std::string("host.") + area.name + ".";
    fields(prefix, PortSettingsFields(), port);
    for (std::size_t rate = 1; rate <= 3; ++rate) {
      // Rates count from 1 and their blocks from 0, so rate 2 starts one kRateSettingsSize after
      // the first block.
      const std::uint8_t* rs = port + kRateSettingsOffset + kRateSettingsSize * (rate - 1);
      const std::string rp = prefix + "rate" + std::to_string(rate) + ".";
      fields(rp, RateSettingsFields(), rs);
      for (std::size_t o = 0; o < 3; ++o) {
        const std::uint8_t* pairs = rs + kOverrideOffsets[o];
        // An override is three pairs in six bytes, left out only when all six are zero. Otherwise
        // zero pairs stay, to keep positions: bytes 1, 0x30, 0, 0, 0, 0 give [[1, 0x30], [0, 0],
        // [0, 0]].
        if (AllZero(pairs, 6)) continue;
        std::string value = "[";
        for (std::size_t i = 0; i < 3; ++i) {
          value +=
              (i == 0 ? "[" : ", [") + Number(pairs[2 * i]) + ", " + Number(pairs[2 * i + 1]) + "]";
        }
        out.emplace_back(rp + kOverrideNames[o], value + "]");
      }
    }
  }
  return out;
}

std::vector<CapturedFunction> ReadCapture(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return ReadFolder(path);
  if (!fs::exists(path, ec)) throw ScenarioError(path + ": cannot be read: no such file");
  // The name decides before the content does: a file named by a slot is read as binary, and what
  // remains is parsed as text.
  if (const std::optional<Slot> slot = SlotOfFile(path)) return {ReadBinary(path, *slot)};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ScenarioError(path + ": cannot be read");
  return ReadLspciText(in, path);
}

std::vector<CapturedFunction> ReadLspciText(std::istream& in, const std::string& path) {
  return TextReader(path).Read(in);
}

bool IsCapture(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& e : fs::directory_iterator(path, ec)) {
      if (SlotOfName(e.path().filename().string())) return true;
    }
    return false;
  }
  // A .toml file is ruled out before its name or content is looked at.
  if (!fs::is_regular_file(path, ec) || fs::path(path).extension() == ".toml") return false;
  if (SlotOfFile(path)) return true;
  std::size_t length = 0;
  const std::string first = FirstLine(path);
  // The same header test as in TextReader::Read. Only this line is checked, so ReadCapture can
  // still throw on a path accepted here.
  return SlotAt(first, length).has_value() && (length == first.size() || first[length] == ' ');
}

Scenario LoadBase(const std::string& path) {
  return path.empty() ? DefaultPlatform() : LoadScenario(path);
}

BoardImport ImportBoard(const std::vector<std::string>& captures, const Scenario& base) {
  BoardImport result;
  std::vector<CapturedFunction> functions;
  for (const std::string& path : captures) {
    for (CapturedFunction& f : ReadCapture(path)) {
      if (f.domain != 0) {
        result.warnings.push_back(fmt::format("{:04x}:", f.domain) +
                                  SlotText(f.bus, f.device, f.function) + " (" + f.where +
                                  ") is left out: the module reaches domain 0000 only");
        continue;
      }
      auto same = std::find_if(functions.begin(), functions.end(), [&](const CapturedFunction& g) {
        return g.bus == f.bus && g.device == f.device && g.function == f.function;
      });
      if (same == functions.end()) {
        functions.push_back(std::move(f));
        continue;
      }
      // A longer capture says more; of two as long, the later is the newer.
      const bool later_wins = f.bytes.size() >= same->bytes.size();
      const CapturedFunction& kept = later_wins ? f : *same;
      result.warnings.push_back(SlotText(f.bus, f.device, f.function) + " is captured twice (" +
                                same->where + " and " + f.where + "): the one from " + kept.where +
                                " (" + std::to_string(kept.bytes.size()) + " bytes) is used");
      // The move waits until the warning is built, because `kept` may refer to `f` and the text
      // reads both sources.
      if (later_wins) *same = std::move(f);
    }
  }
  // Sorting by bus, device and function makes the order of the written functions independent of
  // the order of the captures.
  std::sort(
      functions.begin(), functions.end(), [](const CapturedFunction& a, const CapturedFunction& b) {
        return FunctionKey(a.bus, a.device, a.function) < FunctionKey(b.bus, b.device, b.function);
      });

  std::ostringstream out;
  out << "# A board as captured (";
  for (std::size_t i = 0; i < captures.size(); ++i) {
    out << (i == 0 ? "" : ", ") << fs::path(captures[i]).filename().string();
  }
  out << "), with the inputs of " << (base.path == DefaultPlatform().path ? "the " : "")
      << base.path << ".\n";
  // In TOML a key belongs to the last table opened, so this one has to come before [processor].
  out << "host_block_address = " << Hex(base.host_block_address, 8) << "\n\n";
  out << "[processor]\n";
  out << "apic_base_msr = " << Hex(base.processor.apic_base_msr, 8) << "\n";
  out << "apic_id = " << Hex(base.processor.apic_id, 8) << "\n";
  out << "cpuid_0b_1_eax = " << Number(base.processor.cpuid_0b_1_eax) << "\n\n";
  std::ostringstream named;
  WriteHost(named, base.host_block.data());
  // Every input has a name; should a byte have none, the raw block carries it.
  const Scenario check = ParseScenario(named.str(), base.path);
  if (check.host_block != base.host_block) {
    out << "host_block = \"" << HexBytes(base.host_block.data(), HOST_BLOCK_SIZE) << "\"\n\n";
  }
  out << named.str();
  WriteSimulation(out, base);
  for (const CapturedFunction& f : functions) {
    out << "\n# " << SlotText(f.bus, f.device, f.function) << " from " << f.where << " ("
        << f.bytes.size() << " bytes)\n";
    out << "[[function]]\nbus = " << Hex(f.bus, 2) << "\ndevice = " << f.device
        << "\nfunction = " << f.function << "\n[function.registers]\n";
    // Registers are written as 32-bit values in the host's byte order: on a little-endian machine
    // bytes 86 80 00 00 at offset 0 become "0x000" = 0x00008086. Zero values are left out to keep
    // the file short.
    for (std::size_t o = 0; o + 4 <= f.bytes.size(); o += 4) {
      std::uint32_t v;
      std::memcpy(&v, &f.bytes[o], 4);
      if (v != 0) out << "\"" << Hex(o, 3) << "\" = " << Hex(v, 8) << "\n";
    }
  }
  result.toml = out.str();
  std::string name = captures.empty() ? "capture" : captures.front();
  if (captures.size() > 1) name += " and " + std::to_string(captures.size() - 1) + " more";
  // Parsing the text just written, instead of filling a Scenario directly, keeps the file and the
  // scenario from disagreeing.
  result.scenario = ParseScenario(result.toml, name);

  // What the module reads, on this board and on the default platform (its
  // processor bus moved to this board's), that the capture does not hold.
  const unsigned processor_bus = ProcessorBus(result.scenario);
  std::map<std::uint16_t, unsigned> touched = FunctionsTouched(result.scenario);
  const Scenario reference = DefaultPlatform();
  const unsigned reference_bus = ProcessorBus(reference);
  // A bring-up on this board may end early and touch few functions, so the default platform's
  // accesses are merged in, taking the higher offset for each function.
  for (const auto& [key, top] : FunctionsTouched(reference)) {
    const unsigned bus = key >> 8;
    // Only the bus part is replaced: with the reference bus at 0xFF and this board's at 0x7F, key
    // 0xFF11 becomes 0x7F11. Keys on other buses stay as they are.
    const std::uint16_t moved =
        bus == reference_bus ? static_cast<std::uint16_t>(processor_bus << 8 | (key & 0xFF)) : key;
    unsigned& mine = touched[moved];
    mine = std::max(mine, top);
  }
  for (const auto& [key, top] : touched) {
    const unsigned bus = key >> 8, device = (key >> 3) & 0x1F, function = key & 7;
    const auto held =
        std::find_if(functions.begin(), functions.end(), [&](const CapturedFunction& f) {
          return f.bus == bus && f.device == device && f.function == function;
        });
    const std::string name_of = SlotText(bus, device, function) + " (" +
                                OwnerOf(processor_bus, bus, device, function).name + ")";
    if (held == functions.end()) {
      result.warnings.push_back("the capture lacks " + name_of +
                                ", which the module reads: it will read as absent (all ones)");
    } else if (held->bytes.size() < kFunctionSize) {
      std::string w = name_of + " is captured with " + std::to_string(held->bytes.size()) +
                      " bytes only (" + held->where + "; lspci run without root shows 64)";
      // `top` is the last byte read, so equality already means one byte too few. With 64 bytes
      // held and a top of 0x9F, the text names 0x09C, the start of that 32-bit register, and
      // 0x040, where the held bytes end.
      if (top >= held->bytes.size()) {
        w += ": the module reads up to " + Hex(top & ~3u, 3) + " there, and from " +
             Hex(held->bytes.size(), 3) + " on every byte reads 0";
      }
      result.warnings.push_back(w);
    }
  }
  return result;
}

}  // namespace linkinit::model
