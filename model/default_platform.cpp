/*
 * Holds the built-in platform as TOML text and lays a scenario document over it. DefaultPlatform
 * parses the text as it stands, while ResolveBase parses a fresh copy, merges the document into it
 * and puts the result back in the caller's table. MergeTables walks both trees and hands an array
 * named function to MergeFunctions, which pairs entries by their address and passes their
 * registers to MergeRegisters. Where both sides give a value the document's wins, and what the
 * document leaves out keeps its built-in value.
 */
#include "model/default_platform.h"

#include <toml++/toml.h>
#include <cerrno>
#include <cstdlib>

namespace linkinit::model {
namespace {

// Power-on state of a one-processor platform. Every function answers with
// the arbitrary vendor ID 0x7E57. Registers not listed read 0 at power-on.
constexpr const char* kDefaultPlatform = R"toml(
host_block_address = 0x00090000

[processor]
apic_base_msr = 0xFEE00900   # local APIC at 0xFEE00000, already enabled
apic_id = 0x00000000         # package 0: the processor sits in socket 0
cpuid_0b_1_eax = 1           # one APIC ID bit below the package part

[host]
window_base = 0xE0000000
uncore_bus = 0xFF
platform_mode = 0
link_program_mode = 1        # full programming with the slot register pairs
link_rate_request = 0        # automatic: the highest rate every port runs
reg8c_write = 1
hub_port_mask_set = 1
split_profile = 0
park_idle_hub_ports = 1      # hub port 1 has no link and is parked
slot0_enable = 1
slot0_port = 0
slot1_enable = 0
slot1_port = 0

# Both ends of the link want options 0 and 2; both advertise them.
[host.processor_port0]
option0_enable = 1
option2_enable = 1
[host.processor_port0.rate1]
seq_enable = 1
seq_value = 0x0A
tuning_a = [[1, 0x40], [1, 3], [0, 0]]
tuning_b = [[0, 0], [0, 0], [1, 4]]
tuning_c = [[1, 0x80], [1, 2], [1, 2]]
[host.processor_port0.rate2]
seq_enable = 1
seq_value = 0x0C
tuning_a = [[1, 0x44], [1, 3], [0, 0]]
tuning_b = [[0, 0], [0, 0], [1, 5]]
tuning_c = [[1, 0x80], [1, 3], [1, 2]]
[host.processor_port0.rate3]
seq_enable = 1
seq_value = 0x0E
tuning_a = [[1, 0x48], [1, 4], [0, 0]]
tuning_b = [[0, 0], [0, 0], [1, 6]]
tuning_c = [[1, 0x80], [1, 3], [1, 3]]

[host.hub_port0]
option0_enable = 1
option2_enable = 1
block_mode = 1
[host.hub_port0.rate1]
seq_enable = 1
seq_value = 0x09
tuning_a = [[1, 0x30], [1, 2], [1, 0x10]]
tuning_b = [[1, 2], [1, 1], [0, 0]]
tuning_c = [[1, 0x60], [1, 0x12], [1, 0x08]]
[host.hub_port0.rate2]
seq_enable = 1
seq_value = 0x0B
tuning_a = [[1, 0x38], [1, 2], [1, 0x10]]
tuning_b = [[1, 2], [1, 1], [0, 0]]
tuning_c = [[1, 0x68], [1, 0x14], [1, 0x0A]]
[host.hub_port0.rate3]
seq_enable = 1
seq_value = 0x0D
tuning_a = [[1, 0x48], [1, 3], [1, 0x10]]
tuning_b = [[1, 3], [1, 1], [0, 0]]
tuning_c = [[1, 0x70], [1, 0x16], [1, 0x0C]]

[host.hub_port1]
block_mode = 1

# Processor node on bus 0xFF: family 0x2C40, revision 2 (not the stepping
# that reports the good state inverted).
[[function]]
bus = 0xFF
device = 0
function = 0
registers = { "0x000" = 0x2C417E57, "0x008" = 0x00000002, "0x0C0" = 0x00000021 }

# Processor port 0: block 1 at 2.0 (role bit 31: the link ends at hub port 0),
# block 0 at 2.1 (ratios 18 now, 18 to 24 supported; link code 2 with
# options 0 and 2 advertised; link up, not yet in the good state).
[[function]]
bus = 0xFF
device = 2
function = 0
registers = { "0x000" = 0x2C487E57, "0x050" = 0x80000000 }

[[function]]
bus = 0xFF
device = 2
function = 1
registers = { "0x000" = 0x2C497E57, "0x050" = 0x18120012, "0x068" = 0x00005200, "0x080" = 0x00000001, "0x094" = 0x00010203, "0x09C" = 0x00800101, "0x0A4" = 0x00100C10 }

# Processor port 1: the same port, without a link.
[[function]]
bus = 0xFF
device = 2
function = 4
registers = { "0x000" = 0x2C4C7E57 }

[[function]]
bus = 0xFF
device = 2
function = 5
registers = { "0x000" = 0x2C4D7E57, "0x050" = 0x18120012, "0x068" = 0x00005200, "0x094" = 0x00010203, "0x09C" = 0x00800101, "0x0A4" = 0x00100C10 }

[[function]]
bus = 0xFF
device = 3
function = 0
registers = { "0x000" = 0x2C437E57 }

# Hub on bus 0, device 20: revision 19 (0x13), running at rate code 1
# (register 0xD0 bits 1:0 = 0); its link status reports a link on port 0.
[[function]]
bus = 0
device = 20
function = 0
registers = { "0x000" = 0x7A507E57, "0x008" = 0x00000013 }

[[function]]
bus = 0
device = 20
function = 1
registers = { "0x000" = 0x7A517E57 }

[[function]]
bus = 0
device = 20
function = 2
registers = { "0x000" = 0x7A527E57, "0x0CC" = 0x00000400, "0x0D0" = 0x00000000, "0x0D4" = 0x01000800 }

# Hub port 0: block 0 at 13.0 (three errors counted since power-on), block 1
# at 16.0 (peer map byte 1 set: the processor's node identifier is 1).
[[function]]
bus = 0
device = 13
function = 0
registers = { "0x000" = 0x7A407E57, "0x820" = 0x00000003, "0x828" = 0x00005200, "0x840" = 0x00000001, "0x854" = 0x00010203, "0x85C" = 0x00800101, "0x860" = 0x20000000, "0x864" = 0x00100C10 }

[[function]]
bus = 0
device = 16
function = 0
registers = { "0x000" = 0x7A607E57, "0x0D4" = 0x00010000 }

# Hub port 1: block 0 at 13.1, block 1 at 17.0; no link.
[[function]]
bus = 0
device = 13
function = 1
registers = { "0x000" = 0x7A417E57, "0x828" = 0x00005200, "0x854" = 0x00010203, "0x85C" = 0x00800101, "0x864" = 0x00100C10 }

[[function]]
bus = 0
device = 17
function = 0
registers = { "0x000" = 0x7A707E57 }

# Hub node functions: 16.1 (node identifier 2 in register 0x4C bits 21:16),
# 17.1, 13.3, 13.7, 14.0 and 22.0.
[[function]]
bus = 0
device = 16
function = 1
registers = { "0x000" = 0x7A617E57, "0x04C" = 0x00020000 }

[[function]]
bus = 0
device = 17
function = 1
registers = { "0x000" = 0x7A717E57 }

[[function]]
bus = 0
device = 13
function = 3
registers = { "0x000" = 0x7A437E57 }

[[function]]
bus = 0
device = 13
function = 7
registers = { "0x000" = 0x7A477E57, "0x30C" = 0x00100000 }

[[function]]
bus = 0
device = 14
function = 0
registers = { "0x000" = 0x7A487E57 }

[[function]]
bus = 0
device = 22
function = 0
registers = { "0x000" = 0x7A967E57 }

[simulation]
processor_bus = 0xFF
links = [{ processor_port = 0, hub_port = 0 }]
sweep_lock = 0xA0            # the hub locks when the swept setting is 0xA0
)toml";

// The number a register key names, or -1.
long RegisterKeyValue(std::string_view key) {
  // The copy supplies the terminating zero that strtol needs and a string_view does not promise.
  // Base 0 goes by the prefix, so "0x0D0", "0xD0" and "208" all give 208.
  const std::string text(key);
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so it is zeroed first.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 0);
  // An empty key has to be caught by itself, because strtol gives 0 for it with end at the
  // terminator, just as for a whole number.
  if (text.empty() || *end != '\0' || errno != 0) return -1;
  return v;
}

// A missing key counts as 0, so an entry with just device = 20 names function 0 of that device on
// bus 0. A key that is present but not an integer makes the entries differ, even when both hold
// the same value.
bool SameFunction(const toml::table& a, const toml::table& b) {
  for (const char* k : {"bus", "device", "function"}) {
    const auto* x = a.get(k);
    const auto* y = b.get(k);
    const std::int64_t xv = x != nullptr && x->is_integer() ? x->as_integer()->get() : 0;
    const std::int64_t yv = y != nullptr && y->is_integer() ? y->as_integer()->get() : 0;
    if ((x != nullptr && !x->is_integer()) || (y != nullptr && !y->is_integer())) return false;
    if (xv != yv) return false;
  }
  return true;
}

// Keys are compared by number, not by spelling. When the base has "0x0D0" and the document "0xD0",
// the base's entry is erased before the new one goes in; otherwise both would stand side by side
// for one register. A key that is no number skips the search and is merged by its text.
void MergeRegisters(toml::table& base, const toml::table& over) {
  for (auto&& [k, v] : over) {
    const long offset = RegisterKeyValue(k.str());
    if (offset >= 0) {
      for (auto it = base.begin(); it != base.end(); ++it) {
        if (RegisterKeyValue(it->first.str()) == offset) {
          base.erase(it);
          // Erasing invalidates the iterator, so the loop must end here.
          break;
        }
      }
    }
    base.insert_or_assign(k, v);
  }
}

void MergeFunctions(toml::array& base, const toml::array& over) {
  for (const toml::node& item : over) {
    const toml::table* f = item.as_table();
    toml::table* target = nullptr;
    if (f != nullptr) {
      for (toml::node& b : base) {
        // There is no break, so if several entries share the address, the last one is merged into.
        if (b.is_table() && SameFunction(*b.as_table(), *f)) target = b.as_table();
      }
    }
    // An item without a match, or one that is not a table, is appended as it is. It is then part
    // of base, so a later item of the document with the same address merges into it.
    if (target == nullptr) {
      base.push_back(item);
      continue;
    }
    for (auto&& [k, v] : *f) {
      // Null when the base entry has no registers table; the document's table is then stored
      // whole. It is looked up again for each key because the else branch can replace this very
      // node.
      toml::table* regs = (*target)["registers"].as_table();
      if (k.str() == "registers" && v.is_table() && regs != nullptr) {
        MergeRegisters(*regs, *v.as_table());
      } else {
        target->insert_or_assign(k, v);
      }
    }
  }
}

// Tables present on both sides are merged in place by recursion. Arrays other than function are
// replaced whole, so a document that gives simulation.links must list each cable it wants, the
// default one included.
void MergeTables(toml::table& base, const toml::table& over) {
  for (auto&& [k, v] : over) {
    toml::node* b = base.get(k.str());
    if (b != nullptr && b->is_table() && v.is_table()) {
      MergeTables(*b->as_table(), *v.as_table());
    } else if (k.str() == "function" && b != nullptr && b->is_array() && v.is_array()) {
      MergeFunctions(*b->as_array(), *v.as_array());
    } else {
      base.insert_or_assign(k, v);
    }
  }
}

}  // namespace

const char* DefaultPlatformToml() {
  return kDefaultPlatform;
}

Scenario DefaultPlatform() {
  return ParseScenario(kDefaultPlatform, "default platform");
}

void ResolveBase(toml::table& doc, const std::string& path) {
  const toml::node* base = doc.get("base");
  if (base == nullptr) return;
  const auto* name = base->as_string();
  if (name == nullptr) throw ScenarioError(path + ": key 'base': expected a string");
  if (name->get() != "default") {
    throw ScenarioError(path + ": key 'base': unknown base platform '" + name->get() +
                        "' (known: default)");
  }
  // Parsed anew on each call, so the merge has a table of its own to change.
  toml::table merged =
      toml::parse(std::string_view(kDefaultPlatform), std::string_view("default platform"));
  // The key has done its work and would otherwise be copied into the merged table. The pointer
  // name refers to this node and must not be used after this line.
  doc.erase("base");
  // The built-in table is the target and the document the overlay; the other way round the
  // defaults would overwrite the document.
  MergeTables(merged, doc);
  doc = std::move(merged);
}

}  // namespace linkinit::model
