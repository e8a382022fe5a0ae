/*
 * Reads a scenario from TOML into a Scenario and loads that onto a Platform. LoadScenario reads
 * the file and hands its text to ParseScenario, which merges in the base, checks the keys and
 * writes the caller's values straight into the bytes of the HostBlock; ApplyScenario later copies
 * the result to the platform. Parsing is strict: a misspelt key, a wrong type or a number out of
 * range throws a ScenarioError with the path and the key, so a typing mistake cannot quietly leave
 * a default in place. OneLine and HexBytes are text helpers that stand apart from this.
 */
#include "model/scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/default_platform.h"
#include "model/host_block_fields.h"

namespace linkinit::model {
namespace {

// Holds nothing but the path, so that the checks below can name the file in their errors. It is
// passed to each parsing step by const reference.
class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  // Being marked noreturn, it lets callers test a pointer for null, call this and then use the
  // pointer without an else branch.
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw ScenarioError(path_ + ": key '" + key + "': " + what);
  }

  // TOML integers are signed 64-bit, so the sign is tested before the cast to unsigned. `max` is
  // inclusive.
  std::uint64_t Integer(const toml::node& node, const std::string& key, std::uint64_t max) const {
    const auto* v = node.as_integer();
    if (v == nullptr) Fail(key, "expected an integer");
    const std::int64_t x = v->get();
    if (x < 0 || static_cast<std::uint64_t>(x) > max) {
      std::ostringstream os;
      os << "value " << x << " out of range 0.." << max;
      Fail(key, os.str());
    }
    return static_cast<std::uint64_t>(x);
  }

  const toml::table& Table(const toml::node& node, const std::string& key) const {
    const auto* t = node.as_table();
    if (t == nullptr) Fail(key, "expected a table");
    return *t;
  }

  void OnlyKeys(const toml::table& t, const std::string& prefix,
                std::initializer_list<const char*> allowed) const {
    for (const auto& [k, v] : t) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || k.str() == a;
      if (!ok) Fail(Join(prefix, std::string(k.str())), "unknown key");
    }
  }

  static std::string Join(const std::string& prefix, const std::string& key) {
    return prefix.empty() ? key : prefix + "." + key;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

[[noreturn]] void Fail(const Reader& r, const std::string& key, const std::string& what) {
  r.Fail(key, what);
}

// The largest value that fits a field of `width` bytes: 1 gives 0xFF and 2 gives 0xFFFF. Widths
// from 4 up share the 32-bit limit, which also keeps the shift below 64 bits.
std::uint64_t MaxOf(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFull : (1ull << (8 * width)) - 1;
}

// A register key is decimal or 0x-prefixed hex, nothing around it; a decimal
// with a leading zero is refused, as TOML refuses it, since C would read it
// as octal.
std::uint32_t ParseRegisterKey(const Reader& r, const std::string& key, const std::string& full) {
  const bool hex = key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X');
  const std::string digits = hex ? key.substr(2) : key;
  // Leading zeros are refused in decimal only: "010" fails, while "0x010" is accepted as 16.
  bool clean = !digits.empty() && (hex || digits == "0" || digits[0] != '0');
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto u = static_cast<unsigned char>(c);
    clean = clean && (hex ? std::isxdigit(u) != 0 : std::isdigit(u) != 0);
    if (!clean) break;
    // Setting bit 0x20 turns an upper-case letter into its lower-case form, so "A" and "a" both
    // give 10.
    const unsigned digit = std::isdigit(u) != 0 ? u - '0' : (u | 0x20) - 'a' + 10;
    // The value is held at 2^32, far above the limit tested below. Without that a very long key
    // could wrap around 64 bits and come out as a valid offset.
    v = std::min<std::uint64_t>(v * (hex ? 16 : 10) + digit, 0x100000000ull);
  }
  if (!clean) Fail(r, full, "register offset is not a decimal or 0x-hex number");
  if (v > 0xFFC || v % 4 != 0) {
    Fail(r, full, "register offset must be a multiple of 4 no larger than 0xFFC");
  }
  return static_cast<std::uint32_t>(v);
}

// Fills the HostBlock from its start with raw bytes. White space may stand anywhere, even between
// the two digits of a byte, and bytes past the end of a shorter string keep their values.
void ParseHostBytes(const Reader& r, const toml::node& node, Scenario& s) {
  const auto* str = node.as_string();
  if (str == nullptr) Fail(r, "host_block", "expected a string of hex bytes");
  std::string digits;
  for (char c : str->get()) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) Fail(r, "host_block", "not a hex digit");
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) Fail(r, "host_block", "odd number of hex digits");
  // The message spells the size out, so it has to change together with HOST_BLOCK_SIZE.
  if (digits.size() / 2 > HOST_BLOCK_SIZE) Fail(r, "host_block", "more than 772 bytes");
  for (std::size_t i = 0; i < digits.size() / 2; ++i) {
    s.host_block[i] = static_cast<std::uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
  }
}

void ParseProcessor(const Reader& r, const toml::table& t, Scenario& s) {
  r.OnlyKeys(t, "processor", {"apic_base_msr", "apic_id", "cpuid_0b_1_eax"});
  if (const auto* n = t.get("apic_base_msr")) {
    // The limit is INT64_MAX because a TOML integer cannot hold more, although the field takes 64
    // bits.
    s.processor.apic_base_msr = r.Integer(*n, "processor.apic_base_msr", INT64_MAX);
  }
  if (const auto* n = t.get("apic_id")) {
    s.processor.apic_id =
        static_cast<std::uint32_t>(r.Integer(*n, "processor.apic_id", 0xFFFFFFFF));
  }
  if (const auto* n = t.get("cpuid_0b_1_eax")) {
    s.processor.cpuid_0b_1_eax =
        static_cast<std::uint32_t>(r.Integer(*n, "processor.cpuid_0b_1_eax", 0xFFFFFFFF));
  }
}

// Appends one FunctionSpec per [[function]] table. A bus, device or function that is left out
// keeps the default of FunctionSpec, and the test for duplicates sees those defaults too.
void ParseFunctions(const Reader& r, const toml::node& node, Scenario& s) {
  const auto* arr = node.as_array();
  if (arr == nullptr) Fail(r, "function", "expected an array of tables ([[function]])");
  for (std::size_t i = 0; i < arr->size(); ++i) {
    const std::string prefix = "function[" + std::to_string(i) + "]";
    const toml::table& t = r.Table(*arr->get(i), prefix);
    r.OnlyKeys(t, prefix, {"bus", "device", "function", "registers"});
    FunctionSpec f;
    if (const auto* n = t.get("bus"))
      f.bus = static_cast<unsigned>(r.Integer(*n, prefix + ".bus", 255));
    if (const auto* n = t.get("device")) {
      f.device = static_cast<unsigned>(r.Integer(*n, prefix + ".device", 31));
    }
    if (const auto* n = t.get("function")) {
      f.function = static_cast<unsigned>(r.Integer(*n, prefix + ".function", 7));
    }
    for (const FunctionSpec& other : s.functions) {
      if (other.bus == f.bus && other.device == f.device && other.function == f.function) {
        Fail(r, prefix, "the same bus, device and function is listed twice");
      }
    }
    if (const auto* n = t.get("registers")) {
      const toml::table& regs = r.Table(*n, prefix + ".registers");
      for (const auto& [k, v] : regs) {
        const std::string key(k.str());
        std::string full = prefix;
        full += ".registers.";
        full += key;
        const std::uint32_t offset = ParseRegisterKey(r, key, full);
        // TOML refuses a repeated key but compares the spelling, so "16" and "0x10" get past it;
        // comparing the parsed offsets catches them.
        for (const auto& given : f.registers) {
          if (given.first == offset) Fail(r, full, "the same register is given twice");
        }
        f.registers.emplace_back(offset,
                                 static_cast<std::uint32_t>(r.Integer(v, full, 0xFFFFFFFF)));
      }
    }
    s.functions.push_back(std::move(f));
  }
}

// Writes the fields that the table gives into the bytes at `base` and leaves the others as they
// are. The names it found are added to `consumed`, so that RejectUnknown can later tell them from
// misspelt ones.
void ParseFields(const Reader& r, const toml::table& t, const std::string& prefix,
                 const std::vector<FieldInfo>& fields, std::uint8_t* base,
                 std::vector<std::string>& consumed) {
  for (const FieldInfo& f : fields) {
    const auto* n = t.get(f.name);
    if (n == nullptr) continue;
    const std::string key = prefix + "." + f.name;
    WriteField(base, f, static_cast<std::uint32_t>(r.Integer(*n, key, MaxOf(f.width))));
    consumed.emplace_back(f.name);
  }
}

void RejectUnknown(const Reader& r, const toml::table& t, const std::string& prefix,
                   const std::vector<std::string>& known) {
  for (const auto& [k, v] : t) {
    bool ok = false;
    for (const std::string& name : known) ok = ok || k.str() == name;
    if (!ok) Fail(r, prefix + "." + std::string(k.str()), "unknown key");
  }
}

// Stores each pair as two neighbouring bytes, enable first: [[1, 5], [0, 7]] sets bytes 0 to 3 to
// 1, 5, 0, 7 and leaves bytes 4 and 5 alone.
void ParseOverrides(const Reader& r, const toml::node& node, const std::string& key,
                    std::uint8_t* overrides) {
  const auto* arr = node.as_array();
  if (arr == nullptr || arr->size() > 3) {
    Fail(r, key, "expected up to three [enable, value] pairs");
  }
  for (std::size_t i = 0; i < arr->size(); ++i) {
    const auto* pair = arr->get(i)->as_array();
    const std::string item = key + "[" + std::to_string(i) + "]";
    if (pair == nullptr || pair->size() != 2) Fail(r, item, "expected an [enable, value] pair");
    overrides[2 * i] = static_cast<std::uint8_t>(r.Integer(*pair->get(0), item, 255));
    overrides[2 * i + 1] = static_cast<std::uint8_t>(r.Integer(*pair->get(1), item, 255));
  }
}

void ParsePortSettings(const Reader& r, const toml::table& t, const std::string& prefix,
                       std::uint8_t* port) {
  std::vector<std::string> known;
  ParseFields(r, t, prefix, PortSettingsFields(), port, known);
  for (int rate = 1; rate <= 3; ++rate) {
    const std::string name = "rate" + std::to_string(rate);
    known.push_back(name);
    const auto* n = t.get(name);
    if (n == nullptr) continue;
    std::string rp = prefix;
    rp += ".";
    rp += name;
    const toml::table& rt = r.Table(*n, rp);
    // The three rate blocks lie one after the other, so rate 1 starts at kRateSettingsOffset and
    // rate 3 two block sizes further on.
    std::uint8_t* rs = port + kRateSettingsOffset +
                       std::size_t{kRateSettingsSize} * static_cast<std::size_t>(rate - 1);
    std::vector<std::string> rknown;
    ParseFields(r, rt, rp, RateSettingsFields(), rs, rknown);
    for (int o = 0; o < 3; ++o) {
      rknown.emplace_back(kOverrideNames[o]);
      if (const auto* on = rt.get(kOverrideNames[o])) {
        ParseOverrides(r, *on, rp + "." + kOverrideNames[o], rs + kOverrideOffsets[o]);
      }
    }
    // Runs after the fields and the overrides have added their names; any earlier, valid keys
    // would be reported as unknown.
    RejectUnknown(r, rt, rp, rknown);
  }
  RejectUnknown(r, t, prefix, known);
}

void ParseHost(const Reader& r, const toml::table& t, Scenario& s) {
  std::vector<std::string> known;
  ParseFields(r, t, "host", HostFields(), s.host_block.data(), known);
  for (const PortSettingsArea& area : PortSettingsAreas()) {
    known.emplace_back(area.name);
    if (const auto* n = t.get(area.name)) {
      const std::string prefix = std::string("host.") + area.name;
      ParsePortSettings(r, r.Table(*n, prefix), prefix, s.host_block.data() + area.offset);
    }
  }
  RejectUnknown(r, t, "host", known);
}

}  // namespace

// Turns the parser's own exception into a ScenarioError with path and line, so callers have one
// type to catch for a bad file.
toml::table ParseTomlText(const std::string& text, const std::string& path) {
  try {
    return toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    std::ostringstream os;
    os << path << ":" << e.source().begin.line << ": " << e.description();
    throw ScenarioError(os.str());
  }
}

Scenario ParseScenario(const std::string& text, const std::string& path) {
  Reader r(path);
  Scenario s;
  s.path = path;
  toml::table doc = ParseTomlText(text, path);
  if (doc.contains("base")) {
    // The file's own functions first, so that an error counts its own
    // [[function]] tables and not those of the base it is laid over.
    if (const toml::node* own = doc.get("function")) {
      // The scratch scenario is thrown away: this pass is made for its errors, and the functions
      // are read again from the merged document below.
      Scenario scratch;
      ParseFunctions(r, *own, scratch);
    }
  }
  ResolveBase(doc, path);
  for (const auto& [k, v] : doc) {
    const std::string key(k.str());
    if (key == "host_block_address") {
      s.host_block_address = static_cast<std::uint32_t>(r.Integer(v, key, 0xFFFFFFFF));
      // With 772 bytes the highest address allowed is 0xFFFFFCFC, where the last byte of the block
      // falls on 0xFFFFFFFF.
      if (s.host_block_address > 0xFFFFFFFFu - HOST_BLOCK_SIZE + 1) {
        Fail(r, key, "the 772-byte HostBlock must fit below 4 GiB");
      }
      // The block's own address is the context's `host` pointer, where 0 means none.
      if (s.host_block_address == 0) Fail(r, key, "the HostBlock cannot lie at address 0");
    } else if (key == "host_block") {
      ParseHostBytes(r, v, s);
    } else if (key == "processor") {
      ParseProcessor(r, r.Table(v, key), s);
    } else if (key == "function") {
      ParseFunctions(r, v, s);
    } else if (key == "host") {
      // Applied after the raw bytes, whatever order the file gives.
    } else {
      bool extension = false;
      for (const char* e : kExtensionTables) extension = extension || key == e;
      if (!extension) Fail(r, key, "unknown key");
      // Checks only that the entry is a table. What is in it is not looked at here and stays
      // available through `document`.
      r.Table(v, key);
    }
  }
  // Comes after the loop so that a named field overwrites the same bytes given in `host_block`.
  if (const auto* host = doc.get("host")) ParseHost(r, r.Table(*host, "host"), s);
  // Moves the document away, so nothing may read `doc` after this. Copies of the Scenario share
  // the one constant table.
  s.document = std::make_shared<const toml::table>(std::move(doc));
  return s;
}

std::string ReadInputFile(const std::string& path) {
  std::error_code error;
  // Opening a directory as a stream can succeed and fail only when it is read, so it is ruled out
  // first. The overload with an error code does not throw; a path that does not exist goes on to
  // the open below.
  if (std::filesystem::is_directory(path, error)) {
    throw ScenarioError(path + ": cannot be read: it is a directory");
  }
  // Cleared so that the message cannot show an error left behind by an earlier call.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ScenarioError(path + ": cannot be read" +
                        (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Tests the input stream and not `text`: an empty file sets the fail bit of `text`, yet it is
  // valid and gives an empty string.
  if (in.bad()) throw ScenarioError(path + ": cannot be read");
  return text.str();
}

Scenario LoadScenario(const std::string& path) {
  return ParseScenario(ReadInputFile(path), path);
}

// `fitted` selects the functions to put on the platform; an empty one lets them all through. The
// processor and the HostBlock are replaced whole in either case.
void ApplyScenario(const Scenario& s, Platform& p,
                   const std::function<bool(const FunctionSpec&)>& fitted) {
  for (const FunctionSpec& f : s.functions) {
    if (fitted && !fitted(f)) continue;
    Function& fn = p.AddFunction(f.bus, f.device, f.function);
    // Copies the value in the host's byte order, which is little-endian on x86 as in configuration
    // space. The offset limit in ParseRegisterKey means the four bytes end at 0xFFF at the latest.
    for (const auto& [offset, value] : f.registers) std::memcpy(&fn.bytes[offset], &value, 4);
  }
  p.processor() = s.processor;
  p.set_host_block_address(s.host_block_address);
  std::memcpy(&p.host_block(), s.host_block.data(), HOST_BLOCK_SIZE);
}

// Makes text fit on one line by writing control characters as escapes: a line feed becomes \x0a.
// Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
std::string OneLine(const std::string& text) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kDigits[u >> 4];
      out += kDigits[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Two lower-case digits per byte, high half first, with nothing between: the bytes 0x0A and 0xFF
// give "0aff".
std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace linkinit::model
