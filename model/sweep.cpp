/*
 * Plays a simulated bring-up for the combinations of axis values that a sweep file describes and
 * reports which come up and why the others do not. ParseSweep builds and checks the Sweep,
 * ChoosePoints picks point numbers, PlayPoint turns one number into a platform, a simulation and a
 * row, and the last three functions print the rows. A point is only a number, from which
 * PointValues derives its values. PlayPoint reads the Sweep without changing it and keeps its
 * working state per thread. Later steps index without checks because ParseSweep has already
 * refused input that would break them.
 */
#include "model/sweep.h"

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

#include "ground/outcome.h"
#include "model/default_platform.h"
#include "model/diagnosis.h"
#include "model/host_block_fields.h"
#include "model/input_checks.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

// RangeOf starts the processor bus axis at 1 to keep it clear of this bus.
constexpr unsigned kHubBus = 0;
// Low enough that point numbers and their products stay well inside 64 bits.
constexpr std::uint64_t kMostPoints = std::uint64_t{1} << 62;
// Must stay equal to the names that `absent` in the [simulation] table takes, since ApplyAxes adds
// them to the same list.
constexpr const char* kParts[] = {"processor",       "hub",       "processor_port0",
                                  "processor_port1", "hub_port0", "hub_port1"};

// Adds no table name, so callers pass the full key, such as "axes.hub.revision".
[[noreturn]] void Fail(const std::string& path, const std::string& key, const std::string& what) {
  throw ScenarioError(path + ": key '" + key + "': " + what);
}

// `width` is in bytes: 1 gives 0xFF and 2 gives 0xFFFF. Widths of 4 and more stop at 0xFFFFFFFF,
// as ApplyAxes passes values on as 32 bits.
std::int64_t MaxOfWidth(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFLL : (std::int64_t{1} << (8 * width)) - 1;
}

// The axis a name denotes, without its values; nullopt for an unknown name.
std::optional<SweepAxis> AxisOfName(const std::string& name) {
  SweepAxis axis;
  axis.name = name;
  // Fills the enclosing `axis` and returns it, so that each match below can end the search in one
  // statement.
  auto field = [&](std::uint32_t offset, unsigned width) {
    axis.kind = AxisKind::kHostField;
    axis.offset = offset;
    axis.width = width;
    return axis;
  };
  const std::string host = "host.";
  if (name.rfind(host, 0) == 0) {
    const std::string rest = name.substr(host.size());
    for (const FieldInfo& f : HostFields()) {
      // Fields of another direction are skipped, so their names end as unknown axes.
      if (f.dir == FieldDir::kIn && rest == f.name) return field(f.offset, f.width);
    }
    for (const PortSettingsArea& area : PortSettingsAreas()) {
      const std::string prefix = std::string(area.name) + ".";
      if (rest.rfind(prefix, 0) != 0) continue;
      const std::string in_port = rest.substr(prefix.size());
      for (const FieldInfo& f : PortSettingsFields()) {
        if (in_port == f.name) return field(area.offset + f.offset, f.width);
      }
      // Rates are named from 1 but stored from index 0: "rate3." lies two kRateSettingsSize steps
      // past the start of the area's rate settings.
      for (unsigned rate = 1; rate <= 3; ++rate) {
        const std::string rp = "rate" + std::to_string(rate) + ".";
        if (in_port.rfind(rp, 0) != 0) continue;
        const std::string in_rate = in_port.substr(rp.size());
        const std::uint32_t base =
            area.offset + kRateSettingsOffset + kRateSettingsSize * (rate - 1);
        for (const FieldInfo& f : RateSettingsFields()) {
          if (in_rate == f.name) return field(base + f.offset, f.width);
        }
        // Each override group holds three pairs of bytes, enable then value. Pair 2 therefore has
        // its enable at offset 4 and its value at offset 5 from the group's start.
        for (unsigned o = 0; o < 3; ++o) {
          for (unsigned i = 0; i < 3; ++i) {
            const std::string pair = std::string(kOverrideNames[o]) + "." + std::to_string(i);
            if (in_rate == pair + ".enable") return field(base + kOverrideOffsets[o] + 2 * i, 1);
            if (in_rate == pair + ".value") return field(base + kOverrideOffsets[o] + 2 * i + 1, 1);
          }
        }
      }
    }
    // A "host." name that matched nothing stops here, since the names below all have other
    // prefixes.
    return std::nullopt;
  }
  if (name == "hub.revision") {
    axis.kind = AxisKind::kHubRevision;
    return axis;
  }
  if (name == "processor.device") {
    axis.kind = AxisKind::kProcessorDevice;
    return axis;
  }
  if (name == "processor.revision") {
    axis.kind = AxisKind::kProcessorRevision;
    return axis;
  }
  if (name == "processor.bus") {
    axis.kind = AxisKind::kProcessorBus;
    return axis;
  }
  if (name == "simulation.hub_rate") {
    axis.kind = AxisKind::kHubRate;
    return axis;
  }
  for (unsigned p = 0; p < 2; ++p) {
    const std::string port = "processor_port" + std::to_string(p);
    if (name == "cable." + port || name == "trains." + port) {
      // Only the cable and trains names get this far, so the first letter is enough to tell them
      // apart.
      axis.kind = name[0] == 'c' ? AxisKind::kCable : AxisKind::kTrains;
      axis.port = p;
      return axis;
    }
  }
  for (const char* part : kParts) {
    if (name == std::string("absent.") + part) {
      axis.kind = AxisKind::kAbsent;
      axis.part = part;
      return axis;
    }
  }
  return std::nullopt;
}

// Kinds written as true or false in the file and held as 1 or 0 in the axis. A new kind of that
// sort must be added here for reading, range checks and JSON output to agree.
bool Boolean(AxisKind kind) {
  return kind == AxisKind::kTrains || kind == AxisKind::kAbsent;
}

// The range of an integer axis.
std::pair<std::int64_t, std::int64_t> RangeOf(const SweepAxis& axis) {
  switch (axis.kind) {
    case AxisKind::kHostField:
      return {0, MaxOfWidth(axis.width)};
    case AxisKind::kProcessorDevice:
      return {0, 0xFFFF};
    case AxisKind::kProcessorBus:
      return {1, 0xFF};  // bus 0 is the hub's
    case AxisKind::kHubRate:
      return {0, 3};
    case AxisKind::kCable:
      return {-1, 1};
    case AxisKind::kTrains:
    case AxisKind::kAbsent:
      return {0, 1};
    case AxisKind::kHubRevision:
    case AxisKind::kProcessorRevision:
      break;
  }
  return {0, 0xFF};
}

// Gives each kind one integer form: for a cable, "none" is -1 and "hub_port1" is 1; for a boolean,
// true is 1. AxisValueText turns the integer back into text, so the two must change together.
std::int64_t ReadValue(const std::string& path, const std::string& key, const SweepAxis& axis,
                       const toml::node& n) {
  if (axis.kind == AxisKind::kCable) {
    const auto* s = n.as_string();
    if (s != nullptr && s->get() == "none") return -1;
    if (s != nullptr && s->get() == "hub_port0") return 0;
    if (s != nullptr && s->get() == "hub_port1") return 1;
    Fail(path, key, "expected \"none\", \"hub_port0\" or \"hub_port1\"");
  }
  if (Boolean(axis.kind)) {
    const auto* b = n.as_boolean();
    if (b == nullptr) Fail(path, key, "expected true or false");
    return b->get() ? 1 : 0;
  }
  const auto* v = n.as_integer();
  if (v == nullptr) Fail(path, key, "expected an integer");
  const auto [lo, hi] = RangeOf(axis);
  if (v->get() < lo || v->get() > hi) {
    Fail(path, key,
         "value " + std::to_string(v->get()) + " out of range " + std::to_string(lo) + ".." +
             std::to_string(hi));
  }
  return v->get();
}

// ReadAxes calls this only with an array or a table that has `from` or `to`, which is why the
// table is dereferenced without a test.
void ReadAxisValues(const std::string& path, const std::string& key, SweepAxis& axis,
                    const toml::node& n) {
  if (const auto* arr = n.as_array()) {
    for (std::size_t i = 0; i < arr->size(); ++i) {
      // List order is kept, and it decides the numbering of the points and the order in reports.
      // Each element is checked under its own key, such as "axes.hub.revision[2]".
      axis.values.push_back(
          ReadValue(path, key + "[" + std::to_string(i) + "]", axis, *arr->get(i)));
    }
  } else {
    const toml::table& t = *n.as_table();
    for (const auto& [k, v] : t) {
      if (k.str() != "from" && k.str() != "to" && k.str() != "step") {
        Fail(path, key + "." + std::string(k.str()), "unknown key (a range has from, to, step)");
      }
    }
    if (Boolean(axis.kind) || axis.kind == AxisKind::kCable) {
      Fail(path, key, "a range needs an integer axis; give a list");
    }
    const toml::node* from = t.get("from");
    const toml::node* to = t.get("to");
    if (from == nullptr) Fail(path, key + ".from", "missing");
    if (to == nullptr) Fail(path, key + ".to", "missing");
    const std::int64_t a = ReadValue(path, key + ".from", axis, *from);
    const std::int64_t b = ReadValue(path, key + ".to", axis, *to);
    std::int64_t step = 1;
    if (const toml::node* s = t.get("step")) {
      const auto* v = s->as_integer();
      if (v == nullptr || v->get() < 1) Fail(path, key + ".step", "expected an integer >= 1");
      step = v->get();
    }
    // The quotient is one less than the number of values, so exactly 2^24 values still pass. A
    // range from 0 to 0xFFFFFFFF fails with step 1, but with step 256 the quotient is 16777215 and
    // it is accepted. This must come before the loop, which would otherwise fill memory.
    if ((b - a) / step >= std::int64_t{1} << 24) {
      Fail(path, key, "more than 16777216 values in one axis");
    }
    // `to` is included only when a step lands on it: 0 to 10 by 4 gives 0, 4, 8. With `from` above
    // `to` nothing is added and the empty check below reports it.
    for (std::int64_t x = a; x <= b; x += step) axis.values.push_back(x);
  }
  if (axis.values.empty()) Fail(path, key, "empty axis: it gives no value");
  // Repeats are refused because ValueIndex finds only the first match, so the counts of a second
  // copy would go to the first, and equal points would be played twice.
  std::set<std::int64_t> seen;
  for (std::int64_t v : axis.values) {
    if (!seen.insert(v).second) {
      Fail(path, key, "value " + AxisValueText(axis, v) + " given twice");
    }
  }
}

// A table of axes: dotted keys and quoted keys name the same axis.
void ReadAxes(const std::string& path, const toml::table& t, const std::string& prefix,
              std::vector<SweepAxis>& axes) {
  for (const auto& [k, v] : t) {
    const std::string name =
        prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
    const std::string key = "axes." + name;
    const toml::table* sub = v.as_table();
    // `from` or `to` marks a range; any other table is a level of the name. A table with only
    // `step` is therefore entered as a level, and its `step` is then reported as neither a list
    // nor a range.
    const bool range = sub != nullptr && (sub->contains("from") || sub->contains("to"));
    if (sub != nullptr && !range) {
      ReadAxes(path, *sub, name, axes);
      continue;
    }
    if (!v.is_array() && !range) Fail(path, key, "expected a list of values or { from, to }");
    std::optional<SweepAxis> axis = AxisOfName(name);
    if (!axis) {
      Fail(path, key,
           "unknown axis (host.<input field>, host.<port>.<field>, host.<port>.rate<N>.<field>, "
           "hub.revision, processor.device, processor.revision, processor.bus, "
           "cable.processor_port<N>, trains.processor_port<N>, absent.<part>, "
           "simulation.hub_rate)");
    }
    ReadAxisValues(path, key, *axis, v);
    // toml++ walks a table in key order, so the order of axes, and with it the numbering of
    // points, does not depend on the order of lines in the file.
    axes.push_back(std::move(*axis));
  }
}

// The base a sweep starts from: the default platform, or a scenario file
// named relative to the sweep file.
Scenario ReadBase(const toml::table& doc, const std::string& path, std::string& name) {
  // `name` receives the text the reports show for the base. With neither key given the default
  // platform is used, the same as base = "default".
  const toml::node* base = doc.get("base");
  const toml::node* scenario = doc.get("scenario");
  if (base != nullptr && scenario != nullptr) {
    Fail(path, "scenario", "give either base or scenario, not both");
  }
  if (scenario != nullptr) {
    const auto* s = scenario->as_string();
    if (s == nullptr) Fail(path, "scenario", "expected the path of a scenario file");
    // An absolute scenario path replaces the sweep's directory here, by the rules of filesystem
    // paths.
    const fs::path file = fs::path(path).parent_path() / s->get();
    name = file.lexically_normal().string();
    try {
      // An error in the scenario is thrown again under the sweep's own `scenario` key, with the
      // inner message kept, so the user sees both files.
      return LoadScenario(name);
    } catch (const ScenarioError& e) {
      Fail(path, "scenario", e.what());
    }
  }
  if (base != nullptr) {
    const auto* s = base->as_string();
    if (s == nullptr || s->get() != "default") {
      Fail(path, "base", "unknown base platform (known: default)");
    }
  }
  name = "the default platform";
  return DefaultPlatform();
}

// The bus the processor's functions have before any axis is applied: the simulation rule if set,
// otherwise byte 4 of the base's HostBlock. ParseSweep and ApplyAxes both ask here, so the
// functions checked are the ones later changed.
unsigned BaseProcessorBus(const Sweep& sweep) {
  return sweep.rules.processor_bus.value_or(sweep.base.host_block[4]);
}

// The position of a function in the scenario's list, or the list's size.
std::size_t SpecIndex(const Scenario& s, unsigned bus, unsigned device, unsigned function) {
  std::size_t i = 0;
  while (i < s.functions.size() && (s.functions[i].bus != bus || s.functions[i].device != device ||
                                    s.functions[i].function != function)) {
    ++i;
  }
  return i;
}

// Changes only the bits in `mask`: 0x12345678 with mask 0xFF and value 0x05 becomes 0x12345605. A
// register the function does not list is added with its other bits zero.
void SetRegisterBits(FunctionSpec& f, std::uint32_t reg, std::uint32_t mask, std::uint32_t value) {
  for (auto& [offset, dword] : f.registers) {
    if (offset == reg) {
      dword = (dword & ~mask) | (value & mask);
      return;
    }
  }
  f.registers.emplace_back(reg, value & mask);
}

// The cabling of a point: the base's, with the cable and trains axes
// applied. False when two processor ports would end at one hub port.
bool PointLinks(const Sweep& sweep, const std::vector<std::int64_t>& values,
                std::vector<LinkSpec>& links) {
  // One slot per processor port, so the output is in port order and a port cannot have two links.
  // The `& 1` keeps the index inside the array.
  std::optional<LinkSpec> by_port[2];
  for (const LinkSpec& l : sweep.base_links) by_port[l.processor_port & 1] = l;
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    const SweepAxis& a = sweep.axes[i];
    if (a.kind != AxisKind::kCable) continue;
    if (values[i] < 0) {
      by_port[a.port].reset();
    } else {
      // A port that is moved keeps the training behaviour of its base link; a port the base leaves
      // uncabled gets one that trains.
      const bool trains = by_port[a.port] ? by_port[a.port]->trains : true;
      by_port[a.port] = LinkSpec{a.port, static_cast<unsigned>(values[i]), trains};
    }
  }
  // A second pass, after all the cables are placed, so that the result does not depend on which
  // axis comes first. On a port without a cable a trains value has no effect.
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    const SweepAxis& a = sweep.axes[i];
    if (a.kind == AxisKind::kTrains && by_port[a.port]) by_port[a.port]->trains = values[i] != 0;
  }
  links.clear();
  for (const auto& l : by_port) {
    if (l) links.push_back(*l);
  }
  // `links` is filled even when the answer is false; CheckCabling reads the port in conflict from
  // it.
  return links.size() < 2 || links[0].hub_port != links[1].hub_port;
}

bool HasAxis(const Sweep& sweep, AxisKind kind) {
  for (const SweepAxis& a : sweep.axes) {
    if (a.kind == kind) return true;
  }
  return false;
}

// Refuses a sweep whose cabling axes can put two links on one hub port.
void CheckCabling(const Sweep& sweep) {
  std::vector<std::size_t> cables;
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    if (sweep.axes[i].kind == AxisKind::kCable) cables.push_back(i);
  }
  if (cables.empty()) return;
  // Only cable axes can move a link to another hub port, so only their combinations are walked and
  // the other values stay 0. A cable axis has at most three distinct values, which keeps the walk
  // short however large the sweep is.
  std::vector<std::int64_t> values(sweep.axes.size(), 0);
  std::vector<std::size_t> at(cables.size(), 0);
  for (;;) {
    for (std::size_t c = 0; c < cables.size(); ++c) {
      values[cables[c]] = sweep.axes[cables[c]].values[at[c]];
    }
    std::vector<LinkSpec> links;
    if (!PointLinks(sweep, values, links)) {
      Fail(sweep.path, "axes." + sweep.axes[cables.front()].name,
           "some points cable both processor ports to hub port " +
               std::to_string(links[0].hub_port) + "; a port can end only one link");
    }
    // Counts like an odometer with the first cable axis fastest: an axis that reaches its end
    // returns to 0 and carries to the next. With sizes 3 and 2 the positions run (0,0), (1,0),
    // (2,0), (0,1) and so on; after (2,1) both wrap, `c` reaches the end and the walk is over.
    std::size_t c = 0;
    while (c < cables.size() && ++at[c] == sweep.axes[cables[c]].values.size()) at[c++] = 0;
    if (c == cables.size()) return;
  }
}

// " (rate change, port mode changed)" of the reasons in `flags`, or nothing.
void AppendReasons(std::string& out, std::uint32_t flags) {
  // The fixed order gives equal flags equal text, which matters because the text is part of the
  // key that groups points.
  static const std::pair<std::uint32_t, const char*> kReasons[] = {
      {OUTCOME_FLAG_RATE_CHANGE, "rate change"},
      {OUTCOME_FLAG_PORT_PARAMS, "port parameters programmed"},
      {OUTCOME_FLAG_HUB_PARAMS, "hub parameters rewritten"},
      {OUTCOME_FLAG_LINK_OPTIONS, "link options changed"},
      {OUTCOME_FLAG_PORT_MODE, "port mode changed"},
  };
  // Serves as separator and as memory: it is the opening bracket until a reason has been written
  // and a comma afterwards. The closing bracket is therefore added only when there was a reason.
  const char* before = " (";
  for (const auto& [bit, name] : kReasons) {
    if ((flags & bit) == 0) continue;
    Append(out, before, name);
    before = ", ";
  }
  if (*before == ',') out += ')';
}

std::string Assignment(const Sweep& sweep, const std::vector<std::int64_t>& values) {
  std::string out;
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    out += (i == 0 ? "" : " ") + sweep.axes[i].name + "=" + AxisValueText(sweep.axes[i], values[i]);
  }
  return out;
}

// The values of one axis that a group of points holds: "4..7", "0, 2, 5".
std::string ValueSet(const SweepAxis& axis, const std::vector<bool>& held) {
  std::string out;
  // Joins neighbours by position in the axis's list, not by numeric distance: for the values 0, 2,
  // 5, 9 with the first three held the text is "0..5". A run of two is written as two values, and
  // a range needs three or more.
  for (std::size_t i = 0; i < held.size();) {
    if (!held[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j + 1 < held.size() && held[j + 1]) ++j;
    if (!out.empty()) out += ", ";
    out += AxisValueText(axis, axis.values[i]);
    if (j >= i + 2) {
      out += ".." + AxisValueText(axis, axis.values[j]);
    } else if (j == i + 1) {
      out += ", " + AxisValueText(axis, axis.values[j]);
    }
    i = j + 1;
  }
  return out;
}

// Expects a value taken from this axis, as those of a row are; one that is not in the list would
// give the list's size.
std::size_t ValueIndex(const SweepAxis& axis, std::int64_t v) {
  return static_cast<std::size_t>(std::find(axis.values.begin(), axis.values.end(), v) -
                                  axis.values.begin());
}

// Quotes a field only if it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The order of steps matters: the base and its rules come first, then the sweep's own settings
// override them, and the checks on cabling and functions run last, when base and axes are both
// known. A problem throws ScenarioError, so a returned Sweep has passed all of them.
Sweep ParseSweep(const std::string& text, const std::string& path) {
  toml::table doc = ParseTomlText(text, path);
  for (const auto& [k, v] : doc) {
    const std::string key(k.str());
    if (key != "base" && key != "scenario" && key != "max_points" && key != "boot_limit" &&
        key != "axes") {
      Fail(path, key, "unknown key (base, scenario, max_points, boot_limit, axes)");
    }
  }
  Sweep sweep;
  // Gives each parsed sweep its own number, from 1 up, so 0 can mean none. A thread's PointPlayer
  // outlives a sweep and recognises by this number whether its copy of the base still fits.
  // Atomic, so that parses on several threads get different numbers.
  static std::atomic<std::uint64_t> parsed{0};
  sweep.serial = ++parsed;
  sweep.path = path;
  sweep.base = ReadBase(doc, path, sweep.base_name);
  // Has to run before the document is dropped below, because the [simulation] table is read from
  // it.
  sweep.rules = ReadSimulationRules(sweep.base);
  // Every point copies the base; its document, read once, is not shared
  // among the threads that play them.
  sweep.base.document.reset();
  if (const toml::node* n = doc.get("max_points")) {
    const auto* v = n->as_integer();
    if (v == nullptr || v->get() < 1) Fail(path, "max_points", "expected an integer >= 1");
    sweep.max_points = static_cast<std::uint64_t>(v->get());
  }
  if (const toml::node* n = doc.get("boot_limit")) {
    const auto* v = n->as_integer();
    if (v == nullptr || v->get() < 1 || v->get() > 1000) {
      Fail(path, "boot_limit", "expected an integer in 1..1000");
    }
    // Replaces the limit the base scenario may have set.
    sweep.rules.boot_limit = static_cast<unsigned>(v->get());
  }
  const toml::node* axes = doc.get("axes");
  if (axes == nullptr || !axes->is_table() || axes->as_table()->empty()) {
    Fail(path, "axes", "expected a table of at least one axis");
  }
  ReadAxes(path, *axes->as_table(), "", sweep.axes);
  for (const SweepAxis& a : sweep.axes) {
    // Tests by division, so the product is never formed when it would be too large. At 2^60 points
    // an axis of 4 values still gives the permitted 2^62, while one of 8 is refused. The divisor
    // is not zero because ReadAxisValues refuses empty axes.
    if (sweep.points > kMostPoints / a.values.size()) {
      Fail(path, "axes", "the cross product has more than 2^62 points");
    }
    sweep.points *= a.values.size();
  }

  // Three cases: the base states its links, or an axis needs to know them and they are taken from
  // a Bringup of the base, or neither. In the last case base_links stays empty and ApplyAxes
  // leaves the cabling rules as they are.
  if (sweep.rules.links_given) {
    sweep.base_links = sweep.rules.links;
  } else if (HasAxis(sweep, AxisKind::kCable) || HasAxis(sweep, AxisKind::kTrains)) {
    // The cabling the base's power-on link status gives.
    const Bringup base(sweep.base, sweep.rules);
    for (const LinkState& l : base.links()) sweep.base_links.push_back(l.cable);
  }
  CheckCabling(sweep);
  const unsigned bus = BaseProcessorBus(sweep);
  for (const SweepAxis& a : sweep.axes) {
    const bool hub = a.kind == AxisKind::kHubRevision;
    const bool processor =
        a.kind == AxisKind::kProcessorDevice || a.kind == AxisKind::kProcessorRevision;
    // ApplyAxes indexes the function list without a test, so an axis whose function is not there
    // has to be refused here. Device 20 is 0x14, the 14 in the message.
    if (hub && SpecIndex(sweep.base, kHubBus, 20, 0) == sweep.base.functions.size()) {
      Fail(path, "axes." + a.name, "the base has no hub function 00:14.0");
    }
    if (processor && SpecIndex(sweep.base, bus, 0, 0) == sweep.base.functions.size()) {
      Fail(path, "axes." + a.name, "the base has no processor function " + Bdf(bus, 0, 0));
    }
  }
  return sweep;
}

Sweep LoadSweep(const std::string& path) {
  return ParseSweep(ReadInputFile(path), path);
}

// Returns point numbers in ascending order without repeats. With a sample smaller than the sweep
// it draws that many; otherwise it lists all points.
std::vector<std::uint64_t> ChoosePoints(const Sweep& sweep, std::optional<std::uint64_t> sample,
                                        std::uint64_t seed) {
  std::vector<std::uint64_t> points;
  if (!sample && sweep.points > sweep.max_points) {
    throw ScenarioError(sweep.path + ": " + std::to_string(sweep.points) +
                        " points, more than max_points " + std::to_string(sweep.max_points) +
                        ": give --sample N or raise max_points");
  }
  // The sample is first cut to the size of the sweep: asking for 5000 of 100 points with
  // max_points 1000 is accepted and plays all 100.
  if (sample && std::min(*sample, sweep.points) > sweep.max_points) {
    throw ScenarioError(sweep.path + ": --sample " + std::to_string(*sample) +
                        ": more than max_points " + std::to_string(sweep.max_points));
  }
  if (!sample || *sample >= sweep.points) {
    points.resize(sweep.points);
    for (std::uint64_t i = 0; i < sweep.points; ++i) points[i] = i;
    return points;
  }
  // Floyd's draw: `sample` distinct points, each set of them equally likely.
  std::mt19937_64 random(seed);
  std::set<std::uint64_t> chosen;
  // For 3 of 10 points `j` runs 7, 8, 9 and each draw is from 0 to `j`. If the draw is already in
  // the set, `j` goes in instead; it cannot be there yet, since earlier rounds added nothing above
  // j - 1. Each round thus adds exactly one point.
  for (std::uint64_t j = sweep.points - *sample; j < sweep.points; ++j) {
    // The engine's sequence is fixed by the C++ standard but the distribution's method is not, so
    // a seed repeats its sample only with the same standard library.
    const std::uint64_t t = std::uniform_int_distribution<std::uint64_t>(0, j)(random);
    if (!chosen.insert(t).second) chosen.insert(j);
  }
  points.assign(chosen.begin(), chosen.end());
  return points;
}

// Reads the index as a number with one digit per axis, the last axis changing fastest. With axes
// of 3 and 4 values, index 7 gives 7 % 4 = 3 for the second and 7 / 4 = 1 for the first. `index`
// must be below sweep.points to name a distinct point.
std::vector<std::int64_t> PointValues(const Sweep& sweep, std::uint64_t index) {
  std::vector<std::int64_t> values(sweep.axes.size());
  for (std::size_t i = sweep.axes.size(); i-- > 0;) {
    const auto& v = sweep.axes[i].values;
    values[i] = v[index % v.size()];
    index /= v.size();
  }
  return values;
}

// The one text form of a value, shared by the summary, the CSV rows and the error for repeated
// values. Revisions, buses, device numbers and four-byte host fields appear in hex, narrower host
// fields and the hub rate in decimal.
std::string AxisValueText(const SweepAxis& axis, std::int64_t value) {
  switch (axis.kind) {
    case AxisKind::kCable:
      return value < 0 ? "none" : "hub_port" + std::to_string(value);
    case AxisKind::kTrains:
    case AxisKind::kAbsent:
      return value != 0 ? "true" : "false";
    case AxisKind::kHubRevision:
    case AxisKind::kProcessorRevision:
    case AxisKind::kProcessorBus:
      return Hex(static_cast<std::uint64_t>(value), 2);
    case AxisKind::kProcessorDevice:
      return Hex(static_cast<std::uint64_t>(value), 4);
    case AxisKind::kHostField:
      return axis.width >= 4 ? Hex(static_cast<std::uint64_t>(value), 8) : std::to_string(value);
    case AxisKind::kHubRate:
      break;
  }
  return std::to_string(value);
}

namespace {

// The axes of a point applied to `s` and `rules`, which hold the base's;
// `touched` gets the positions of the functions whose registers they change.
void ApplyAxes(const Sweep& sweep, const std::vector<std::int64_t>& values, Scenario& s,
               SimulationRules& rules, std::vector<std::size_t>* touched) {
  // Taken from the sweep, not from `s`, and the move to a new bus waits until after the loop.
  // Register changes therefore find the processor at its old bus whatever the order of the axes.
  const unsigned base_bus = BaseProcessorBus(sweep);
  auto function_at = [&](unsigned bus, unsigned device) -> FunctionSpec& {
    const std::size_t i = SpecIndex(s, bus, device, 0);
    if (touched != nullptr) touched->push_back(i);
    return s.functions[i];
  };
  std::optional<unsigned> new_bus;
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    const SweepAxis& a = sweep.axes[i];
    // A cable's -1 wraps to a large number here, but this copy is not used for cables; PointLinks
    // reads the signed values.
    const auto v = static_cast<std::uint32_t>(values[i]);
    switch (a.kind) {
      case AxisKind::kHostField:
        WriteField(
            s.host_block.data(),
            FieldInfo{a.name.c_str(), a.offset, static_cast<std::uint8_t>(a.width), FieldDir::kIn},
            v);
        break;
      case AxisKind::kHubRevision:
        SetRegisterBits(function_at(kHubBus, 20), 0x08, 0xFF, v);
        break;
      case AxisKind::kProcessorDevice:
        // In PCI configuration space the upper half of dword 0 is the device ID and the lower half
        // the vendor ID, which the mask leaves alone. The revision is the low byte of the dword at
        // 0x08.
        SetRegisterBits(function_at(base_bus, 0), 0x00, 0xFFFF0000u, v << 16);
        break;
      case AxisKind::kProcessorRevision:
        SetRegisterBits(function_at(base_bus, 0), 0x08, 0xFF, v);
        break;
      case AxisKind::kProcessorBus:
        new_bus = v;
        break;
      case AxisKind::kAbsent:
        // False adds nothing, but it also does not take back a part that the base already lists as
        // absent.
        if (v != 0) rules.absent.push_back(a.part);
        break;
      case AxisKind::kHubRate:
        rules.hub_rate = v;
        break;
      case AxisKind::kCable:
      case AxisKind::kTrains:
        break;
    }
  }
  if (new_bus) {
    // The processor's functions move with it; the caller's uncore_bus stays.
    for (FunctionSpec& f : s.functions) {
      if (f.bus == base_bus) f.bus = *new_bus;
    }
    rules.processor_bus = *new_bus;
  }
  // links_given is set even if the point ends with no cable, so that an empty list counts as
  // stated. The result of PointLinks needs no test, since CheckCabling has tried each combination
  // of cables.
  if (HasAxis(sweep, AxisKind::kCable) || HasAxis(sweep, AxisKind::kTrains)) {
    rules.links_given = true;
    PointLinks(sweep, values, rules.links);
  }
}

}  // namespace

// Makes the platform of a point from a full copy of the base, without the per-thread player, so no
// record of changed functions is needed.
void PointPlatform(const Sweep& sweep, const std::vector<std::int64_t>& values, Scenario& s,
                   SimulationRules& rules) {
  s = sweep.base;
  rules = sweep.rules;
  ApplyAxes(sweep, values, s, rules, nullptr);
}

std::string CauseOf(const BringupResult& r) {
  return r.why;
}

// The text by which SweepSummary groups points, so it leaves out details that differ between
// points of one cause. It needs at least one boot in the result. A point that stays at a reset
// request can read "boot limit: 0xE8 asking for a reset (rate change); the hub keeps its rate".
std::string CauseKey(const BringupResult& r) {
  const BootRecord& last = r.boots.back();
  switch (r.end) {
    case EndState::kUp:
      return "up";
    case EndState::kStopped:
      return "stopped: " + last.exit + " asking for no reset";
    case EndState::kFatal:
      return "fatal stop: " + last.exit;
    case EndState::kHung:
      return "hung: " + last.exit;
    case EndState::kBootLimit:
      break;
  }
  std::string key;
  key.reserve(160);
  Append(key, "boot limit: ", last.exit, " asking for a reset");
  AppendReasons(key, last.outcome_flags);
  // Link ends are counted only if the last boot programmed port parameters, and only if its
  // context holds a processor node.
  if ((last.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) != 0) {
    if (last.host_after.context.nodes[PROCESSOR_NODE].present == 0) {
      key += "; no processor node";
    } else {
      Append(key, "; ", Decimal(GoodLinkEnds(last.host_after)), " link ends in the good state");
    }
  }
  if (last.exit == "0xE8") key += "; the hub keeps its rate";
  for (const LinkState& l : last.links) {
    // Looks through all the boots, matching links by processor port, so a link that was good once
    // and later lost is not named. The ending then depends on whether the link was up in the last
    // boot.
    bool ever_good = false;
    for (const BootRecord& b : r.boots) {
      for (const LinkState& s : b.links) {
        ever_good = ever_good || (s.cable.processor_port == l.cable.processor_port && s.good);
      }
    }
    if (!ever_good) {
      Append(key, "; link processor port ", Decimal(l.cable.processor_port), " - hub port ",
             Decimal(l.cable.hub_port), l.up ? " never good" : " never up");
    }
  }
  return key;
}

namespace {

// WordsKey packs the next step directly above these flags, from bit 10 on; a higher reason flag
// would overlap it and make different boots look alike.
static_assert(kReasonFlags < 1u << 10, "a point's key holds the reasons below bit 10");

// What a point's words (its cause, cause key and end) read of its scenario,
// rules and result, as numbers: two points with the same key say the same
// words. Only what they read, so that points of one cause share a key.
void WordsKey(const Scenario& s, const SimulationRules& rules, const BringupResult& r,
              std::vector<std::uint32_t>& key) {
  const BootRecord& last = r.boots.back();
  // Must equal the number of words written below, as the writes through `k` are not checked: 16
  // fixed ones, one for each silent entry, and 4 plus the links for each boot. Two boots with two
  // links each and one silent entry make 16 + 1 + 2 * 6 = 29.
  std::size_t words = 16 + last.silent.size();
  for (const BootRecord& b : r.boots) words += 4 + b.links.size();
  // The caller passes the same vector for each point, so its storage is reused; each word is then
  // overwritten.
  key.resize(words);
  std::uint32_t* k = key.data();
  const HostBlock& host = *reinterpret_cast<const HostBlock*>(s.host_block.data());
  bool rate_change_asked = false;
  for (const BootRecord& b : r.boots) {
    rate_change_asked = rate_change_asked || b.next == CallerStep::kRateChangeReset;
    *k++ = b.number;
    *k++ = static_cast<std::uint32_t>(b.links.size());
    // A boot's exit is made of how it ended, its exit code and its fatal
    // pair: the next two words hold them.
    *k++ = (b.outcome_flags & kReasonFlags) | static_cast<std::uint32_t>(b.next) << 10 |
           static_cast<std::uint32_t>(b.how) << 13 | (b.module_reset ? 1u << 15 : 0u) |
           (b.fatal_pair ? 1u << 16 : 0u) | std::uint32_t{b.new_link_rate} << 24;
    *k++ = (b.hub_rate_field & 0xFF) | b.exit_code << 8 | b.fatal_code << 16 |
           std::uint32_t{b.fatal_sub_code} << 24;
    // The number of links was written before them, so where one boot ends and the next begins
    // cannot be misread.
    for (const LinkState& l : b.links) {
      *k++ = l.cable.processor_port | l.cable.hub_port << 8 | (l.cable.trains ? 1u << 16 : 0u) |
             (l.up ? 1u << 17 : 0u) | (l.good ? 1u << 18 : 0u);
    }
  }
  *k++ = static_cast<std::uint32_t>(r.end) | static_cast<std::uint32_t>(r.boots.size()) << 8;
  *k++ = r.boot_limit;
  *k++ = host.window_base;
  *k++ = host.uncore_bus;
  // The stop flags, the rate request and the platform's facts are read of
  // a stop at the caller's stop point, a rate change asked, and a fatal stop or a
  // boot limit that may name what does not answer.
  *k++ = r.end == EndState::kStopped ? host.stop_flags : 0;
  *k++ = rate_change_asked ? host.link_rate_request : 0;
  *k++ = last.exit_code | last.fatal_code << 8 | last.fatal_sub_code << 16 |
         (last.fatal_pair ? 1u << 24 : 0u) | (last.phase_status ? 1u << 25 : 0u);
  *k++ = last.phase_status.value_or(0);
  if (r.end == EndState::kFatal || r.end == EndState::kBootLimit) {
    const PlatformFacts facts = FactsOf(s, rules);
    *k++ = facts.window_base;
    *k++ = facts.processor_bus;
    *k++ = (facts.processor_fitted ? 1u : 0u) | (facts.hub_fitted ? 2u : 0u) |
           (facts.processor_found_bus ? 4u : 0u) | (facts.hub_revision ? 8u : 0u) |
           facts.hub_revision.value_or(0) << 8;
    *k++ = facts.processor_found_bus.value_or(0);
    *k++ = static_cast<std::uint32_t>(facts.functions);
  } else {
    // Fills the five words the facts would take, so that the fixed part keeps its size in both
    // cases.
    for (int i = 0; i < 5; ++i) *k++ = 0;
  }
  *k++ = last.host_after.context.nodes[PROCESSOR_NODE].present;
  *k++ = (last.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) != 0 ? GoodLinkEnds(last.host_after) : 0;
  *k++ = static_cast<std::uint32_t>(last.silent.size());
  for (const std::uint16_t f : last.silent) *k++ = f;
}

struct WordsKeyHash {
  std::size_t operator()(const std::vector<std::uint32_t>& key) const {
    // The first boot and the last with the tail: keys of one size mostly
    // differ there, and the lookup compares the whole key.
    std::uint64_t h = 0xcbf29ce484222325u ^ key.size();
    auto mix = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) h = (h ^ key[i]) * 0x100000001b3u;
    };
    // Hashes at most 40 words. A key of 100 words contributes words 0 to 7 and 68 to 99; as longer
    // keys have more than 40 words, the two stretches do not overlap.
    if (key.size() <= 40) {
      mix(0, key.size());
    } else {
      mix(0, 8);
      mix(key.size() - 32, key.size());
    }
    // Folds high bits into the low ones, which helps hash tables that choose a bucket by the low
    // bits.
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Holds texts that depend only on what WordsKey packs. A new text that reads something else needs
// that value in the key as well.
struct PointWords {
  std::string cause, cause_key, end_text;
};

#ifdef NDEBUG
// Follows assert: with NDEBUG a looked-up text is used as it is, without it WordsOf makes the text
// again and compares.
constexpr bool kCheckWords = false;
#else
constexpr bool kCheckWords = true;
#endif

// What one thread plays its points on: the scenario and rules of the point
// (assigned over, so that the copy of the base reuses their storage), the
// bring-up reloaded from point to point while its functions stay, and the
// result whose boot records keep their storage.
struct PointPlayer {
  PointPlayer() {
    // The pools a platform's functions and page table go back to are the
    // thread's; made first, they outlive the player's platform.
    Platform warm;
    // Thread-local objects are destroyed in the reverse order of their completed construction.
    // Adding a function here has the pools built before this constructor ends, and so destroyed
    // after the player.
    warm.AddFunction(0, 0, 0);
  }
  Scenario s;
  SimulationRules rules;
  // The sweep `s` was made from (its serial; 0 for none) and the functions
  // whose registers the axes changed: the next point of that sweep puts
  // back those of the base, not all of them. A processor bus axis moves every processor
  // function, and its points copy the whole base.
  std::uint64_t made_from = 0;
  std::vector<std::size_t> touched;
  std::unique_ptr<Bringup> bringup;
  BringupResult result;
  // The words of the points played so far, by their key: most points of a
  // sweep end for one of a few causes, and the diagnosis is then looked up
  // rather than made again.
  std::vector<std::uint32_t> key;
  std::unordered_map<std::vector<std::uint32_t>, PointWords, WordsKeyHash> said;

  // Call it after the point's simulation, while `s` and `bringup` still describe that point. The
  // reference is good only until a later call clears the map, so PlayPoint copies the texts at
  // once.
  const PointWords& WordsOf(const BringupResult& r) {
    WordsKey(s, bringup->rules(), r, key);
    const auto it = said.find(key);
    if (it != said.end()) {
      if constexpr (kCheckWords) CheckWords(r, it->second);
      return it->second;
    }
    // A bound on what a thread keeps, for sweeps of many causes.
    if (said.size() >= 1024) said.clear();
    return said.emplace(key, MakeWords(r)).first->second;
  }

  PointWords MakeWords(const BringupResult& r) const {
    PointWords w;
    // The diagnosis is made here, and only for a new key, because PlayPoint turns it off in the
    // simulation itself.
    DiagnosisText(Diagnose(s, bringup->rules(), r), w.cause);
    w.cause_key = CauseKey(r);
    // A fatal end is reported by the exit of its last boot, which says more than the plain state
    // name.
    w.end_text = r.end == EndState::kFatal ? r.boots.back().exit : EndStateName(r.end);
    return w;
  }

  // A key that misses something the words read would give a point the
  // words of another: builds with assertions, the tests' among them, make
  // the words afresh for every point looked up and stop where they differ.
  void CheckWords(const BringupResult& r, const PointWords& looked_up) const {
    const PointWords fresh = MakeWords(r);
    if (fresh.cause == looked_up.cause && fresh.cause_key == looked_up.cause_key &&
        fresh.end_text == looked_up.end_text) {
      return;
    }
    static_cast<void>(
        std::fprintf(stderr, "sweep: a point's looked-up words differ from its own:\n  %s\n  %s\n",
                     looked_up.cause.c_str(), fresh.cause.c_str()));
    std::abort();
  }

  void MakePoint(const Sweep& sweep, const std::vector<std::int64_t>& values) {
    // The whole base is copied on a thread's first point, after a change of sweep, for a sweep
    // without a serial, or when a bus axis moves functions that `touched` does not record.
    if (made_from != sweep.serial || sweep.serial == 0 || HasAxis(sweep, AxisKind::kProcessorBus)) {
      s = sweep.base;
    } else {
      // Puts back what ApplyAxes may have changed for the previous point. An axis kind that writes
      // to another part of the scenario must be restored here too, or its value would leak into
      // the next point.
      s.host_block = sweep.base.host_block;
      s.host_block_address = sweep.base.host_block_address;
      s.processor = sweep.base.processor;
      for (std::size_t i : touched) s.functions[i] = sweep.base.functions[i];
    }
    rules = sweep.rules;
    // Cleared only after the restore above has used it and before ApplyAxes records the new
    // point's functions.
    touched.clear();
    ApplyAxes(sweep, values, s, rules, &touched);
    made_from = sweep.serial;
  }
};

}  // namespace

PointResult PlayPoint(const Sweep& sweep, std::uint64_t index) {
  PointResult row;
  row.index = index;
  row.values = PointValues(sweep, index);
  // Points played on one thread share this player, so no lock is needed, and calls on different
  // threads may use one Sweep at the same time.
  thread_local PointPlayer player;
  player.MakePoint(sweep, row.values);
  // A bring-up that cannot be reloaded for this point is replaced. The old one is released first,
  // so its storage can be reused and two platforms do not exist side by side.
  if (!player.bringup || !player.bringup->Reload(player.s, player.rules)) {
    player.bringup.reset();
    player.bringup = std::make_unique<Bringup>(player.s, player.rules);
  }
  BringupOptions options;
  // Both extras are off for speed: change records are not used in the row, and the cause comes
  // from WordsOf.
  options.record_changes = false;
  options.diagnose = false;
  BringupResult& r = player.result;
  Simulate(*player.bringup, player.s, player.rules, options, r);
  row.end = r.end;
  row.boots = static_cast<unsigned>(r.boots.size());
  // Counts resets asked for, not carried out: the last boot of a point that ran into the boot
  // limit counts as well.
  for (const BootRecord& b : r.boots) {
    if (b.next == CallerStep::kReset || b.next == CallerStep::kRateChangeReset) ++row.resets;
  }
  const PointWords& words = player.WordsOf(r);
  row.end_text = words.end_text;
  row.cause = words.cause;
  row.cause_key = words.cause_key;
  return row;
}

// `planned` is the number of points chosen and `rows` those played. They differ only when the run
// was cut short, whereas a difference between `planned` and sweep.points marks a sample.
std::string SweepSummary(const Sweep& sweep, const std::vector<PointResult>& rows,
                         std::uint64_t planned, bool cut_short) {
  std::ostringstream out;
  out << "sweep " << sweep.path << ": " << sweep.base_name << ", " << sweep.axes.size()
      << (sweep.axes.size() == 1 ? " axis, " : " axes, ") << sweep.points
      << (sweep.points == 1 ? " point" : " points");
  if (planned != sweep.points) out << ", a sample of " << planned;
  out << "\n";
  if (cut_short) {
    out << "cut short: interrupted after " << rows.size() << " of " << planned
        << " points; what follows counts those only\n";
  }
  std::size_t up = 0;
  for (const PointResult& r : rows) up += r.end == EndState::kUp ? 1 : 0;
  out << "up: " << up << " of " << rows.size() << " points\n";

  out << "\npoints up, by axis value (up/played):\n";
  std::size_t width = 0;
  for (const SweepAxis& a : sweep.axes) width = std::max(width, a.name.size());
  for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
    const SweepAxis& a = sweep.axes[i];
    // Counted over the rows only, so in a sample a value that was not drawn shows 0/0.
    std::vector<std::size_t> played(a.values.size(), 0), came_up(a.values.size(), 0);
    for (const PointResult& r : rows) {
      const std::size_t v = ValueIndex(a, r.values[i]);
      ++played[v];
      if (r.end == EndState::kUp) ++came_up[v];
    }
    out << "  " << a.name << std::string(width - a.name.size(), ' ');
    for (std::size_t v = 0; v < a.values.size(); ++v) {
      out << "  " << AxisValueText(a, a.values[v]) << ": " << came_up[v] << "/" << played[v];
    }
    out << "\n";
  }

  // Never up: by cause, most points first, then by name.
  std::map<std::string, std::vector<const PointResult*>> groups;
  // The groups hold pointers into `rows`, in row order, so the front member of a group is its
  // first played point.
  for (const PointResult& r : rows) {
    if (r.end != EndState::kUp) groups[r.cause_key].push_back(&r);
  }
  std::vector<const std::pair<const std::string, std::vector<const PointResult*>>*> order;
  order.reserve(groups.size());
  for (const auto& g : groups) order.push_back(&g);
  // The map is already sorted by cause, and a stable sort keeps that order among groups of equal
  // size, which makes the report repeatable.
  std::stable_sort(order.begin(), order.end(),
                   [](auto* a, auto* b) { return a->second.size() > b->second.size(); });
  out << "\nnever up, by cause: " << rows.size() - up << " points\n";
  for (const auto* g : order) {
    const std::vector<const PointResult*>& members = g->second;
    out << "  " << g->first << ": " << members.size()
        << (members.size() == 1 ? " point\n" : " points\n");
    out << "    settings:";
    bool any = false;
    for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
      const SweepAxis& a = sweep.axes[i];
      // Collected for each axis separately. The sets printed side by side may therefore also cover
      // combinations that ended differently; they show where the group lies, not its exact
      // members.
      std::vector<bool> held(a.values.size(), false);
      for (const PointResult* r : members) held[ValueIndex(a, r->values[i])] = true;
      // An axis whose values all occur in the group does not help to tell the cause, so it is left
      // out and covered by the closing words of the line.
      if (std::all_of(held.begin(), held.end(), [](bool h) { return h; })) continue;
      out << (any ? "; " : " ") << a.name << " " << ValueSet(a, held);
      any = true;
    }
    out << (any ? "" : " any") << (any ? "; the other axes any value\n" : "\n");
    out << "    first:    " << Assignment(sweep, members.front()->values) << "\n";
    out << "    cause:    " << members.front()->cause << "\n";
  }

  const PointResult* longest = nullptr;
  std::size_t longest_count = 0;
  for (const PointResult& r : rows) {
    if (r.end != EndState::kUp) continue;
    // A longer road restarts the count at 0 and the next test then counts the row itself. Boots of
    // 3, 5, 5, 2 give 5 with a count of 2, and the first row with 5 is the one shown.
    if (longest == nullptr || r.boots > longest->boots) {
      longest = &r;
      longest_count = 0;
    }
    if (r.boots == longest->boots) ++longest_count;
  }
  out << "\nlongest road to up: ";
  if (longest == nullptr) {
    out << "no point came up\n";
  } else {
    out << longest->boots << " boots, " << longest->resets << " resets asked, " << longest_count
        << (longest_count == 1 ? " point" : " points")
        << "; first: " << Assignment(sweep, longest->values) << "\n";
  }
  return out.str();
}

// The header and the row loop must list the columns in the same order: the point, the axes, then
// the six results. Axis names and texts go through CsvField, since a cause may contain commas.
std::string RowsCsv(const Sweep& sweep, const std::vector<PointResult>& rows) {
  std::string out = "point";
  for (const SweepAxis& a : sweep.axes) out += "," + CsvField(a.name);
  out += ",end,boots,resets,cause,cause_group\n";
  for (const PointResult& r : rows) {
    out += std::to_string(r.index);
    for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
      out += "," + CsvField(AxisValueText(sweep.axes[i], r.values[i]));
    }
    out += "," + CsvField(r.end_text) + "," + std::to_string(r.boots) + "," +
           std::to_string(r.resets) + "," + CsvField(r.cause) + "," + CsvField(r.cause_key) + "\n";
  }
  return out;
}

std::string RowsJson(const Sweep& sweep, const std::vector<PointResult>& rows, bool cut_short) {
  // The ordered type keeps keys in the order they are inserted, so the output follows the code and
  // is not sorted by name.
  nlohmann::ordered_json doc;
  doc["sweep"] = sweep.path;
  doc["base"] = sweep.base_name;
  doc["points"] = sweep.points;
  doc["played"] = rows.size();
  doc["cut_short"] = cut_short;
  nlohmann::ordered_json axes = nlohmann::ordered_json::array();
  for (const SweepAxis& a : sweep.axes) axes.push_back(a.name);
  doc["axes"] = axes;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PointResult& r : rows) {
    nlohmann::ordered_json row;
    row["point"] = r.index;
    nlohmann::ordered_json values;
    for (std::size_t i = 0; i < sweep.axes.size(); ++i) {
      const SweepAxis& a = sweep.axes[i];
      // Cables are written as text and booleans as true or false. Other values are plain numbers,
      // including those the text reports show in hex.
      if (a.kind == AxisKind::kCable) {
        values[a.name] = AxisValueText(a, r.values[i]);
      } else if (Boolean(a.kind)) {
        values[a.name] = r.values[i] != 0;
      } else {
        values[a.name] = r.values[i];
      }
    }
    row["values"] = values;
    row["end"] = r.end_text;
    row["boots"] = r.boots;
    row["resets"] = r.resets;
    row["cause"] = r.cause;
    row["cause_group"] = r.cause_key;
    list.push_back(row);
  }
  doc["rows"] = list;
  // Indents by one space. With its default settings dump throws if a string is not valid UTF-8,
  // which can happen with a path.
  return doc.dump(1) + "\n";
}

}  // namespace linkinit::model
