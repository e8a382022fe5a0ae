// The [simulation] and [expect] tables of a scenario.
#include <toml++/toml.h>
#include <cctype>
#include <sstream>

#include "model/bringup.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// The names `absent` accepts. ReadAbsent writes the same six out in its error text, so the two
// change together.
constexpr const char* kParts[] = {"processor",       "hub",       "processor_port0",
                                  "processor_port1", "hub_port0", "hub_port1"};
// Indexed by the integer value of EndState, so the order must follow the enum. ReadExpectation
// also takes these strings as the legal values of `end`.
constexpr const char* kEndNames[] = {"up", "stopped", "fatal", "boot_limit", "hung"};

// Carries the file path and table name so that a bad key is reported in full, as in "FILE: key
// 'simulation.links[0].hub_port': missing". Each typed getter returns a value of the asked type or
// throws.
class TableReader {
 public:
  TableReader(const Scenario& s, const char* table) : path_(s.path), table_(table) {}

  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw ScenarioError(path_ + ": key '" + table_ + "." + key + "': " + what);
  }

  // Both bounds are inclusive. A float such as 1.0 is not an integer node and is refused too.
  // Callers cast the result to narrower types, which loses nothing because the bounds they pass
  // fit those types.
  std::int64_t Integer(const toml::node& n, const std::string& key, std::int64_t lo,
                       std::int64_t hi) const {
    const auto* v = n.as_integer();
    if (v == nullptr) Fail(key, "expected an integer");
    if (v->get() < lo || v->get() > hi) {
      Fail(key, "value " + std::to_string(v->get()) + " out of range " + std::to_string(lo) + ".." +
                    std::to_string(hi));
    }
    return v->get();
  }

  bool Boolean(const toml::node& n, const std::string& key) const {
    const auto* v = n.as_boolean();
    if (v == nullptr) Fail(key, "expected true or false");
    return v->get();
  }

  std::string String(const toml::node& n, const std::string& key) const {
    const auto* v = n.as_string();
    if (v == nullptr) Fail(key, "expected a string");
    return v->get();
  }

  // The reference points into the parsed document, so it holds only while the scenario keeps that
  // document.
  const toml::array& Array(const toml::node& n, const std::string& key) const {
    const auto* v = n.as_array();
    if (v == nullptr) Fail(key, "expected an array");
    return *v;
  }

  // Stops at the first key that is not in `allowed`, so a misspelt optional key is reported and
  // not silently left at its default. `prefix` only goes into the message, for tables nested in an
  // array.
  void OnlyKeys(const toml::table& t, const std::string& prefix,
                std::initializer_list<const char*> allowed) const {
    for (const auto& [k, v] : t) {
      bool ok = false;
      for (const char* a : allowed) ok = ok || k.str() == a;
      if (!ok) Fail(prefix + std::string(k.str()), "unknown key");
    }
  }

 private:
  std::string path_;
  std::string table_;
};

// Null stands for no document, no such key, or a key that is not a table; both readers then return
// their defaults.
const toml::table* TableOf(const Scenario& s, const char* name) {
  if (!s.document) return nullptr;
  const toml::node* n = s.document->get(name);
  return n == nullptr ? nullptr : n->as_table();
}

// Sixteen settings pass, 0x00 to 0xF0: 0x30 % 0x10 is 0, while 0x35 leaves 5 and fails.
unsigned SweepSetting(const TableReader& r, const toml::node& n, const std::string& key) {
  const std::int64_t v = r.Integer(n, key, 0, 0xF0);
  if (v % 0x10 != 0) r.Fail(key, "the sweep writes multiples of 0x10 only");
  return static_cast<unsigned>(v);
}

std::string Hex2(unsigned v) {
  return Hex(v & 0xFF, 2);
}

// "halted", "returned", "access_limit", "fatal", "0xE8".."0xEC" and
// "fatal 0xE0 0x00", with hex digits in any case; empty when not one of them.
std::string NormaliseExit(const std::string& text) {
  std::string t;
  // tolower is undefined for negative values, which a plain char above 0x7F can have, hence the
  // cast to unsigned char first.
  for (char c : text) t.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (t == "halted" || t == "returned" || t == "access_limit" || t == "fatal") return t;
  std::istringstream words(t);
  std::string first, code, sub_code, more;
  words >> first >> code >> sub_code;
  // Plain "fatal" has already returned, so this form needs two byte words. A fourth word makes the
  // read into `more` succeed, and the text is then not taken as a fatal pair.
  if (first == "fatal" && !(words >> more)) {
    const int a = HexByteToken(code);
    const int b = HexByteToken(sub_code);
    if (a >= 0 && b >= 0)
      return "fatal " + Hex2(static_cast<unsigned>(a)) + " " + Hex2(static_cast<unsigned>(b));
  }
  const int a = HexByteToken(t);
  // The length test limits this to four-character tokens, the size of 0xE8. Going back through
  // Hex2 gives "0xe8" and "0xE8" one spelling.
  if (t.size() == 4 && a >= 0xE8 && a <= 0xEC) return Hex2(static_cast<unsigned>(a));
  return "";
}

}  // namespace

// Outside the unnamed namespace because sweep.cpp calls it too. The result is a string literal and
// stays valid for the whole run.
const char* EndStateName(EndState end) {
  return kEndNames[static_cast<int>(end)];
}

namespace {

// `links`: the cabling, each port the end of one link at most.
void ReadLinks(const TableReader& r, const toml::table* t, SimulationRules& rules) {
  if (const auto* n = t->get("links")) {
    // Set even for `links = []`, which therefore means that nothing is cabled, as opposed to a
    // scenario that says nothing about cabling.
    rules.links_given = true;
    const toml::array& links = r.Array(*n, "links");
    for (std::size_t i = 0; i < links.size(); ++i) {
      const std::string key = "links[" + std::to_string(i) + "]";
      const toml::table* lt = links.get(i)->as_table();
      if (lt == nullptr) r.Fail(key, "expected a table { processor_port = P, hub_port = H }");
      r.OnlyKeys(*lt, key + ".", {"processor_port", "hub_port", "trains"});
      LinkSpec link;
      const auto* pp = lt->get("processor_port");
      const auto* hp = lt->get("hub_port");
      // Fail does not return, so both pointers can be dereferenced below.
      if (pp == nullptr) r.Fail(key + ".processor_port", "missing");
      if (hp == nullptr) r.Fail(key + ".hub_port", "missing");
      link.processor_port = static_cast<unsigned>(r.Integer(*pp, key + ".processor_port", 0, 1));
      link.hub_port = static_cast<unsigned>(r.Integer(*hp, key + ".hub_port", 0, 1));
      // Without `trains` the link keeps the default LinkSpec gives it.
      if (const auto* tr = lt->get("trains")) link.trains = r.Boolean(*tr, key + ".trains");
      // Compares with the links accepted so far. With P0-H0 in the list, P1-H1 passes, while P1-H0
      // is refused at links[1]. As each side has ports 0 and 1 only, a third link is refused
      // whatever it names.
      for (const LinkSpec& other : rules.links) {
        if (other.processor_port == link.processor_port || other.hub_port == link.hub_port) {
          r.Fail(key, "a port can end only one link");
        }
      }
      rules.links.push_back(link);
    }
  }
}

// `absent`: the parts not fitted.
void ReadAbsent(const TableReader& r, const toml::table* t, SimulationRules& rules) {
  if (const auto* n = t->get("absent")) {
    const toml::array& parts = r.Array(*n, "absent");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string key = "absent[" + std::to_string(i) + "]";
      const std::string part = r.String(*parts.get(i), key);
      bool known = false;
      for (const char* p : kParts) known = known || part == p;
      if (!known) {
        r.Fail(key, "'" + part +
                        "' is not one of processor, hub, processor_port0, processor_port1, "
                        "hub_port0, hub_port1");
      }
      // A part listed twice is stored twice; the list is not reduced to distinct names.
      rules.absent.push_back(part);
    }
  }
}

// `sweep_lock` and `sweep_centre`: how the hub answers the link setting sweep.
void ReadSweep(const TableReader& r, const toml::table* t, SimulationRules& rules) {
  // Must be read before `sweep_centre`, whose check depends on the sweep_locks value settled here.
  // Both keys write sweep_setting, and sweep_locks tells which meaning it has.
  if (const auto* n = t->get("sweep_lock")) {
    if (n->is_string()) {
      if (n->as_string()->get() != "never") {
        r.Fail("sweep_lock", "expected a setting (0x00 to 0xF0) or \"never\"");
      }
      rules.sweep_locks = false;
    } else {
      rules.sweep_setting = SweepSetting(r, *n, "sweep_lock");
    }
  }
  if (const auto* n = t->get("sweep_centre")) {
    if (rules.sweep_locks) r.Fail("sweep_centre", "goes with sweep_lock = \"never\"");
    rules.sweep_setting = SweepSetting(r, *n, "sweep_centre");
  }
}

}  // namespace

// Every key is optional, and one left out keeps the default of SimulationRules. Unknown keys are
// refused before anything is read.
SimulationRules ReadSimulationRules(const Scenario& s) {
  SimulationRules rules;
  const toml::table* t = TableOf(s, "simulation");
  if (t == nullptr) return rules;
  const TableReader r(s, "simulation");
  r.OnlyKeys(*t, "",
             {"boot_limit", "processor_bus", "window_base", "links", "absent", "hub_rate",
              "hub_follows_rate_change", "sweep_lock", "sweep_centre"});
  if (const auto* n = t->get("boot_limit")) {
    rules.boot_limit = static_cast<unsigned>(r.Integer(*n, "boot_limit", 1, 1000));
  }
  if (const auto* n = t->get("processor_bus")) {
    rules.processor_bus = static_cast<unsigned>(r.Integer(*n, "processor_bus", 0, 255));
  }
  if (const auto* n = t->get("window_base")) {
    // 0xF0000000 is the highest base at which a 256 MiB window still ends at 4 GiB. The mask test
    // needs kWindowSize to be a power of two: 0xE0000000 passes, and 0xE8000000 leaves 0x08000000
    // and fails.
    rules.window_base = static_cast<std::uint32_t>(r.Integer(*n, "window_base", 0, 0xF0000000));
    if ((*rules.window_base & (kWindowSize - 1)) != 0) {
      r.Fail("window_base", "a configuration window starts on a 256 MiB boundary");
    }
  }
  ReadLinks(r, t, rules);
  ReadAbsent(r, t, rules);
  if (const auto* n = t->get("hub_rate")) {
    rules.hub_rate = static_cast<unsigned>(r.Integer(*n, "hub_rate", 0, 3));
  }
  if (const auto* n = t->get("hub_follows_rate_change")) {
    rules.hub_follows_rate_change = r.Boolean(*n, "hub_follows_rate_change");
  }
  ReadSweep(r, t, rules);
  return rules;
}

Expectation ReadExpectation(const Scenario& s) {
  Expectation e;
  const toml::table* t = TableOf(s, "expect");
  if (t == nullptr) return e;
  // True as soon as the table exists, even an empty one. The other fields stay unset unless their
  // key is given, so a caller can tell what was stated.
  e.declared = true;
  const TableReader r(s, "expect");
  r.OnlyKeys(*t, "", {"boots", "exits", "end"});
  if (const auto* n = t->get("boots")) {
    e.boots = static_cast<unsigned>(r.Integer(*n, "boots", 1, 1000));
  }
  if (const auto* n = t->get("exits")) {
    const toml::array& exits = r.Array(*n, "exits");
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < exits.size(); ++i) {
      const std::string key = "exits[" + std::to_string(i) + "]";
      // Stored in normalised form, so that later comparison need not care about the case used in
      // the file.
      const std::string token = NormaliseExit(r.String(*exits.get(i), key));
      if (token.empty()) {
        r.Fail(key,
               "expected halted, returned, access_limit, fatal, 0xE8 to 0xEC, or "
               "\"fatal 0xCC 0xSS\"");
      }
      tokens.push_back(token);
    }
    if (tokens.empty()) r.Fail("exits", "a bring-up has at least one boot");
    // Relies on `boots` having been read above. With boots = 3 and two exits the file contradicts
    // itself and is refused; when only one of the keys is given there is nothing to compare.
    if (e.boots && *e.boots != tokens.size()) {
      r.Fail("exits", "lists " + std::to_string(tokens.size()) + " exits for " +
                          std::to_string(*e.boots) + " boots");
    }
    e.exits = std::move(tokens);
  }
  if (const auto* n = t->get("end")) {
    const std::string end = r.String(*n, "end");
    bool known = false;
    // Unlike `exits`, this is compared exactly, so "Up" is refused.
    for (const char* name : kEndNames) known = known || end == name;
    if (!known) r.Fail("end", "expected up, stopped, fatal, boot_limit or hung");
    e.end = end;
  }
  return e;
}

}  // namespace linkinit::model
