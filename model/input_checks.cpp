/*
 * Turns questionable HostBlock settings into warning lines and changes none of the inputs. The
 * checks append to one vector through a shared Warnings object, so the order of the calls is the
 * order of the output. The HostBlock-only path judges values alone; the platform path also reads
 * link state and rates from the modelled registers, and the scenario path first compares the
 * inputs with the facts FactsOf gathers. InputWarnings joins all of these for one scenario.
 */
#include "model/input_checks.h"

#include <cstring>

#include "ground/outcome.h"
#include "link_params/link_params.h"
#include "model/bringup.h"
#include "model/host_block_fields.h"
#include "model/platform_model.h"
#include "model/scenario.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// Keeps a reference to the caller's vector, which must outlive this object; each CheckInputs
// declares the vector first for that reason.
class Warnings {
 public:
  explicit Warnings(std::vector<std::string>& out) : out_(out) {}

  // Values 0 to 9 are printed in decimal and larger ones through Hex. The key comes without its
  // "host." prefix, which is added here.
  void Add(const std::string& key, unsigned value, const std::string& why) {
    const std::string number = value < 10 ? std::to_string(value) : Hex(value);
    out_.push_back("host." + key + " = " + number + ": " + why);
  }

 private:
  std::vector<std::string>& out_;
};

// Has to spell the same names as PortSettingsAreas, since the result becomes part of a scenario
// key. The port is turned into one character, so it must be below 10.
std::string Area(unsigned node, unsigned port) {
  return std::string(node == PROCESSOR_NODE ? "processor_port" : "hub_port") +
         static_cast<char>('0' + port);
}

const PortSettings& SettingsOf(const HostBlock& host, unsigned node, unsigned port) {
  return node == PROCESSOR_NODE ? host.processor_settings.ports[port]
                                : host.hub_settings.ports[port];
}

void CheckOptionFields(const HostBlock& host, Warnings& w) {
  for (unsigned node = 0; node < 2; ++node) {
    for (unsigned port = 0; port < PORTS_PER_NODE; ++port) {
      const PortSettings& s = SettingsOf(host, node, port);
      // With option0_fields at 0 the two values are not judged, however large they are.
      if (s.option0_fields == 0) continue;
      const std::string area = Area(node, port);
      if (s.option0_field_a > 3) {
        w.Add(area + ".option0_field_a", s.option0_field_a,
              "wider than bits 11:10 of the option-0 field register; it never compares equal, so "
              "the module rewrites the register and asks for a reset on every boot");
      }
      if (s.option0_field_b > 0x3F) {
        w.Add(area + ".option0_field_b", s.option0_field_b,
              "wider than bits 5:0 of the option-0 field register; it never compares equal, so "
              "the module rewrites the register and asks for a reset on every boot");
      }
    }
  }
}

// Only the hub ports' d54 settings are read.
void CheckD54(const HostBlock& host, Warnings& w) {
  for (unsigned port = 0; port < PORTS_PER_NODE; ++port) {
    const PortSettings& s = host.hub_settings.ports[port];
    if (s.d54_override == 0) continue;
    const std::string area = Area(HUB_NODE, port);
    const char* why =
        "wider than its 3-bit field of hub register 0xD54; it never compares equal, so the "
        "module rewrites the register (with the value cut to 3 bits) on every boot";
    // A 3-bit field holds at most 7. A setting of 9 would be stored as 9 & 7 = 1, and comparing 1
    // with 9 fails again on the next boot.
    if (s.d54_value_a > 7) w.Add(area + ".d54_value_a", s.d54_value_a, why);
    if (s.d54_value_b > 7) w.Add(area + ".d54_value_b", s.d54_value_b, why);
  }
}

// Field widths of the three overrides of tuning registers A, B and C.
unsigned OverrideWidth(unsigned reg, unsigned field, bool processor) {
  // Rows are registers A, B and C, columns are fields 0 to 2, entries are widths in bits.
  static constexpr unsigned kWidths[3][3] = {{8, 4, 8}, {4, 4, 4}, {8, 6, 6}};
  // On processor ports fields 1 and 2 of register C are 4 bits wide, not 6: a value of 0x20 fits
  // at a hub port but draws a warning at a processor port.
  if (reg == 2 && field > 0 && processor) return 4;
  return kWidths[reg][field];
}

void CheckRateSettings(const HostBlock& host, Warnings& w) {
  for (unsigned node = 0; node < 2; ++node) {
    const bool processor = node == PROCESSOR_NODE;
    for (unsigned port = 0; port < PORTS_PER_NODE; ++port) {
      const PortSettings& s = SettingsOf(host, node, port);
      for (unsigned rate = 0; rate < 3; ++rate) {
        const RateSettings& rs = s.rate_settings[rate];
        // Rates count from 1 in the key but from 0 in the array, so rate_settings[0] is reported
        // as rate1.
        const std::string prefix = Area(node, port) + ".rate" + static_cast<char>('1' + rate);
        // A disabled sequence value is ignored. An enabled 0x25 is reported as written with 0x25 &
        // 0x1F = 5.
        if (rs.seq_enable != 0 && rs.seq_value > 0x1F) {
          w.Add(prefix + ".seq_value", rs.seq_value,
                "only bits 4:0 reach the port sequence; the module writes " +
                    std::to_string(rs.seq_value & 0x1F));
        }
        // The order must match kOverrideNames and the rows of OverrideWidth, because the same
        // index reg selects from all three.
        const FieldOverride* overrides[3] = {rs.tuning_a, rs.tuning_b, rs.tuning_c};
        for (unsigned reg = 0; reg < 3; ++reg) {
          for (unsigned field = 0; field < 3; ++field) {
            const FieldOverride& o = overrides[reg][field];
            const std::string key =
                prefix + "." + kOverrideNames[reg] + "[" + std::to_string(field) + "]";
            // This field has a fixed value, so the width test does not apply and the loop moves on
            // either way. Only an enabled override with a value other than 2 is worth a line; a
            // disabled one asks for nothing.
            if (processor && reg == 1 && field == 1) {
              if (o.enable != 0 && o.value != 2) {
                w.Add(key, o.value,
                      "a processor port's tuning register B field 1 is always "
                      "set to 2; the module replaces this override with (1, 2)");
              }
              continue;
            }
            const unsigned width = OverrideWidth(reg, field, processor);
            // Bits left after shifting out the field width are the ones that get lost. For a 4-bit
            // field, 0x1A >> 4 = 1 triggers the warning and 0x1A & 0xF = 10 is named as the value
            // written.
            if (o.enable != 0 && o.value >> width != 0) {
              w.Add(key, o.value,
                    "wider than its " + std::to_string(width) + "-bit field; the module writes " +
                        std::to_string(o.value & ((1u << width) - 1)));
            }
          }
        }
      }
    }
  }
}

// Judges the port numbers alone; the slot enable bytes are not consulted, so a disabled slot with
// a port above 1 is reported too.
void CheckSlots(const HostBlock& host, Warnings& w) {
  const char* why =
      "names no processor port; the slot's port select bit is set as for port 1, and in "
      "link_program_mode 1 the slot's register pair is not written";
  if (host.processor_settings.slot0_port > 1) {
    w.Add("slot0_port", host.processor_settings.slot0_port, why);
  }
  if (host.processor_settings.slot1_port > 1) {
    w.Add("slot1_port", host.processor_settings.slot1_port, why);
  }
}

// Both processor ports are bound to hub port 0: when they want an option
// differently and the hub port wants it, one pass switches it on at the hub
// port and the other off again, and every boot ends with a reset request.
void CheckSharedHubPortOptions(const HostBlock& host, Warnings& w) {
  const PortSettings& p0 = host.processor_settings.ports[0];
  const PortSettings& p1 = host.processor_settings.ports[1];
  const PortSettings& hub = host.hub_settings.ports[0];
  // A pointer to member lets one loop test the same option in all three port records, with the
  // name kept beside it for the key.
  struct Option {
    const char* name;
    u8 PortSettings::*field;
  };
  static constexpr Option kOptions[] = {{"option0_enable", &PortSettings::option0_enable},
                                        {"option2_enable", &PortSettings::option2_enable}};
  for (const Option& o : kOptions) {
    // Settings are compared as zero or nonzero, so 1 and 2 count as agreement. A conflict also
    // needs the hub port to want the option.
    if ((p0.*o.field != 0) == (p1.*o.field != 0) || hub.*o.field == 0) continue;
    // The warning names the processor port that leaves the option off. With port 0 at 1, port 1 at
    // 0 and the hub port nonzero, the key is processor_port1.option0_enable and the value 0.
    const unsigned off_port = p0.*o.field == 0 ? 0 : 1;
    w.Add(Area(PROCESSOR_NODE, off_port) + "." + o.name, 0,
          std::string("the other processor port asks for this link option on hub port 0, which "
                      "both links share; with both links up the module switches it on and off "
                      "again at hub port 0 and asks for a reset on every boot"));
  }
}

// Zero is the only silent value for an output. Each output has its own text because a leftover
// value misleads the caller in a different way.
void CheckOutputs(const HostBlock& host, Warnings& w) {
  if (host.outcome_flags != 0) {
    w.Add("outcome_flags", host.outcome_flags,
          "an output passed in nonzero; the module only adds bits, so these read back as if the "
          "call had set them");
  }
  if (host.reset_kind != 0) {
    w.Add("reset_kind", host.reset_kind,
          "an output passed in nonzero; the module keeps it, so the caller sees a reset request "
          "(and with the reason bits of outcome_flags the call ends early)");
  }
  if (host.new_link_rate != 0) {
    w.Add("new_link_rate", host.new_link_rate,
          "an output passed in nonzero; the module writes it only with a rate change, so it "
          "reads back as a rate to apply");
  }
  if (host.current_link_rate != 0) {
    w.Add("current_link_rate", host.current_link_rate,
          "an output passed in nonzero; the module writes it only when a call completes");
  }
}

// Holds the checks common to both HostBlock overloads. The shared hub port check stays out because
// the platform overload runs it only under a condition.
void CheckHostOnly(const HostBlock& host, Warnings& w) {
  if (host.uncore_bus == 0) {
    w.Add("uncore_bus", 0,
          "the processor node on bus 0, the hub's own bus; the steps that choose hub or "
          "processor registers by bus then take the hub's registers for processor ports");
  }
  CheckSlots(host, w);
  CheckOptionFields(host, w);
  CheckD54(host, w);
  CheckRateSettings(host, w);
  CheckOutputs(host, w);
}

// What the platform's registers say of one processor port.
struct ProcessorPortView {
  bool up = false;
  bool bound = false;  // role bit 31 of block 1 register 0x50: paired with hub port 0
  u8 rate_low = 0;
  u8 rate_high = 0;
};

// Returns a view with up false when the node or the port's function does not answer, so callers
// need only test up before using the rates. An absent function reads all ones and an unset
// register reads 0, hence both vendor values count as missing.
ProcessorPortView ViewProcessorPort(const Platform& p, u8 bus, unsigned port) {
  // Indexed by port: port 0 uses functions 1 and 0 of device 2, port 1 uses functions 5 and 4.
  static constexpr u8 kBlock0Function[2] = {1, 5};
  static constexpr u8 kBlock1Function[2] = {0, 4};
  ProcessorPortView v;
  const u32 node_vendor = p.ReadReg32(bus, 0, 0, 0x00) & 0xFFFF;
  if (node_vendor == 0 || node_vendor == 0xFFFF) return v;
  const u32 vendor = p.ReadReg32(bus, 2, kBlock0Function[port], 0x00) & 0xFFFF;
  if (vendor == 0 || vendor == 0xFFFF) return v;
  v.up = (p.ReadReg32(bus, 2, kBlock0Function[port], 0x80) & 1) != 0;
  // Bits 22:16 hold the lowest ratio and bits 30:24 the highest: 0x0C060000 gives the range 6 to
  // 12.
  const u32 rates = p.ReadReg32(bus, 2, kBlock0Function[port], 0x50);
  v.rate_low = static_cast<u8>((rates >> 16) & 0x7F);
  v.rate_high = static_cast<u8>((rates >> 24) & 0x7F);
  v.bound = (p.ReadReg32(bus, 2, kBlock1Function[port], 0x50) >> 31) != 0;
  return v;
}

// Checked only when every processor port whose link is up gives its rate
// register (a register the scenario leaves out reads 0).
void CheckRequestedRate(const HostBlock& host, const ProcessorPortView (&ports)[2], Warnings& w) {
  const u8 ratio = RateRatio(host.link_rate_request);
  if (ratio == 0) return;
  // Starts above any 7-bit rate, so the first port that is up replaces it. If no port is up, the
  // function returns before this value is used.
  u8 lowest_high = 0xFF;
  for (const ProcessorPortView& v : ports) {
    if (!v.up) continue;
    // One port without a known upper rate drops the whole check, even if the other port's range is
    // known.
    if (v.rate_high == 0) return;
    if (v.rate_high < lowest_high) lowest_high = v.rate_high;
  }
  std::string outside;
  for (unsigned port = 0; port < 2; ++port) {
    const ProcessorPortView& v = ports[port];
    // Both limits are included: with a range of 6 to 12, ratio 12 passes and 14 is listed as
    // outside.
    if (!v.up || (ratio >= v.rate_low && ratio <= v.rate_high)) continue;
    if (!outside.empty()) outside += " and ";
    outside += "processor port " + std::to_string(port) + " (" + std::to_string(v.rate_low) + ".." +
               std::to_string(v.rate_high) + ")";
  }
  if (outside.empty()) return;
  // Only the upper limits enter the fallback: ports reaching 12 and 10 give 10 as the limit to
  // look up.
  const u8 common = CommonRateCode(lowest_high);
  const std::string instead =
      common != RATE_NONE
          ? "the module takes the highest common rate, code " + std::to_string(common) + ", instead"
          : "the ports have no common rate, so the module asks the hub for this rate all "
            "the same";
  w.Add("link_rate_request", host.link_rate_request,
        "ratio " + std::to_string(ratio) +
            " is outside the range that rate register 0x50 "
            "gives for " +
            outside + "; " + instead);
}

}  // namespace

std::vector<std::string> CheckInputs(const HostBlock& host) {
  std::vector<std::string> out;
  Warnings w(out);
  CheckHostOnly(host, w);
  CheckSharedHubPortOptions(host, w);
  return out;
}

std::vector<std::string> CheckInputs(const HostBlock& host, const Platform& platform) {
  std::vector<std::string> out;
  Warnings w(out);
  CheckHostOnly(host, w);
  // Both views use the bus from the HostBlock. If nothing answers there, the ports count as down,
  // and the rate and shared-port checks stay silent; CheckPlatform covers the wrong bus.
  const ProcessorPortView ports[2] = {ViewProcessorPort(platform, host.uncore_bus, 0),
                                      ViewProcessorPort(platform, host.uncore_bus, 1)};
  if (ports[0].up && ports[0].bound && ports[1].up && ports[1].bound) {
    CheckSharedHubPortOptions(host, w);
  }
  CheckRequestedRate(host, ports, w);
  return out;
}

PlatformFacts FactsOf(const Scenario& s) {
  return FactsOf(s, ReadSimulationRules(s));
}

PlatformFacts FactsOf(const Scenario& s, const SimulationRules& rules) {
  // The scenario's bytes are viewed in place, so they must hold a full HostBlock.
  const auto* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  PlatformFacts f;
  // Without a simulation rule the HostBlock's own value stands in, so the platform then agrees
  // with the inputs by construction.
  f.window_base = rules.window_base.value_or(host->window_base);
  f.processor_bus = rules.processor_bus.value_or(host->uncore_bus);
  auto absent = [&](const char* part) {
    for (const std::string& a : rules.absent) {
      if (a == part) return true;
    }
    return false;
  };
  f.processor_fitted = !absent("processor");
  f.hub_fitted = !absent("hub");
  // The result does not depend on list order when the expected bus is listed: with processor_bus
  // 0x3F and functions on buses 1 and 0x3F, bus 1 may be taken first but 0x3F replaces it and is
  // then kept.
  for (const FunctionSpec& fn : s.functions) {
    if (fn.device != 0 || fn.function != 0 || fn.bus == 0) continue;
    // The simulation's processor bus first, else the first bus listed.
    if (fn.bus == f.processor_bus || !f.processor_found_bus) f.processor_found_bus = fn.bus;
  }
  for (const FunctionSpec& fn : s.functions) {
    if (fn.bus != 0 || fn.device != 20 || fn.function != 0 || !f.hub_fitted) continue;
    for (const auto& [reg, value] : fn.registers) {
      if (reg == 0x08) f.hub_revision = static_cast<std::uint8_t>(value);
    }
    // A listed hub without register 0x08 gets revision 0, as an unset register reads 0. An empty
    // optional is left to mean that no hub was found or fitted.
    if (!f.hub_revision) f.hub_revision = std::uint8_t{0};
  }
  f.functions = s.functions.size();
  return f;
}

std::vector<std::string> CheckPlatform(const Scenario& s) {
  std::vector<std::string> out;
  const auto* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  const PlatformFacts f = FactsOf(s);
  if (f.window_base != host->window_base) {
    out.push_back("host.window_base = " + Hex(host->window_base, 8) +
                  ": the platform's configuration window is at " + Hex(f.window_base, 8) +
                  " (simulation.window_base); nothing answers where the module reads (all ones) "
                  "and nothing it writes arrives: set window_base to " +
                  Hex(f.window_base, 8));
  }
  // Needs a processor that is both fitted and listed; with no listed function to compare, there is
  // no better bus to suggest.
  if (f.processor_fitted && f.processor_found_bus && *f.processor_found_bus != host->uncore_bus) {
    out.push_back("host.uncore_bus = " + Hex(host->uncore_bus, 2) +
                  ": the platform's processor answers on bus " + Hex(*f.processor_found_bus, 2) +
                  " (its " + Bdf(*f.processor_found_bus, 0, 0) +
                  "); the module will not find the processor node: set uncore_bus to " +
                  Hex(*f.processor_found_bus, 2));
  }
  // The two tests have different limits: revision 15 can raise only the first warning, 16 only the
  // second, and 18 both.
  if (f.hub_revision) {
    const unsigned rev = *f.hub_revision;
    if (host->hub_settings.rev16_settings != 0 && rev != 16) {
      out.push_back("host.rev16_settings = " + std::to_string(host->hub_settings.rev16_settings) +
                    ": the settings are for a revision 16 hub; the platform's hub is revision " +
                    std::to_string(rev) + ", so the module does not apply them");
    }
    if (host->assume_requested_rate != 0 && rev >= 16) {
      out.push_back("host.assume_requested_rate = " + std::to_string(host->assume_requested_rate) +
                    ": taken only on a hub below revision 16; the platform's hub is revision " +
                    std::to_string(rev) + ", so the module reads the hub's rate register instead");
    }
  }
  return out;
}

std::optional<std::string> NoFunctionWarning(const Scenario& s) {
  if (!s.functions.empty()) return std::nullopt;
  return "function: the scenario lists no [[function]]: every function is absent, so every read "
         "of the configuration window gives all ones";
}

// Applies the scenario to a temporary platform and judges the HostBlock held there, so the
// register checks see the state the scenario sets up.
std::vector<std::string> CheckInputs(const Scenario& scenario) {
  Platform p;
  ApplyScenario(scenario, p);
  std::vector<std::string> out = CheckPlatform(scenario);
  for (std::string& w : CheckInputs(p.host_block(), p)) out.push_back(std::move(w));
  return out;
}

std::vector<std::string> InputWarnings(const Scenario& scenario) {
  std::vector<std::string> out = CheckInputs(scenario);
  // Put in front although computed last, so the reader learns first that nothing answers.
  if (auto w = NoFunctionWarning(scenario)) out.insert(out.begin(), *w);
  return out;
}

}  // namespace linkinit::model
