// Settings in a HostBlock that the module takes as they stand but that will
// hurt the bring-up: values wider than the field they are compared with,
// slots bound to no port, link options that the two processor ports fight
// over on the hub port they share, requested rates no port runs, outputs
// passed in nonzero. Each warning is one line that starts with the
// scenario key of the setting ("host.hub_port0.d54_value_a = 9: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ground/records.h"

namespace linkinit::model {

class Platform;
struct Scenario;
struct SimulationRules;

// The checks that need nothing but the HostBlock. Where a warning depends on
// which links come up (the two processor ports sharing hub port 0), it is
// given whenever it could apply.
std::vector<std::string> CheckInputs(const HostBlock& host);

// The same, judged against the platform the call runs on: the requested rate
// is checked against the rate register 0x50 of every processor port whose
// link is up, and the shared-port warnings are given only when both
// processor ports are up and bound to the hub.
std::vector<std::string> CheckInputs(const HostBlock& host, const Platform& platform);

// What a scenario's platform is, as its [simulation] table and functions
// give it, for judging the inputs against it.
struct PlatformFacts {
  std::uint32_t window_base = 0;  // where the platform's window answers
  unsigned processor_bus = 0;     // where the simulation puts the processor
  bool processor_fitted = true, hub_fitted = true;
  std::optional<unsigned> processor_found_bus;  // bus of a listed processor identity function
  std::optional<std::uint8_t> hub_revision;     // 00:14.0 register 0x08
  std::size_t functions = 0;
};
// Throws ScenarioError for a bad [simulation] table.
PlatformFacts FactsOf(const Scenario& s);
// The same with the rules given rather than read from the scenario's table.
PlatformFacts FactsOf(const Scenario& s, const SimulationRules& rules);

// Where the inputs disagree with the scenario's platform: the window base,
// the processor's bus, the hub revision the settings assume, no function at
// all. Throws ScenarioError for a bad [simulation] table.
std::vector<std::string> CheckPlatform(const Scenario& s);

// A scenario without a [[function]] is valid, but nothing answers on its
// platform: the warning that says so, for the commands that call the module.
std::optional<std::string> NoFunctionWarning(const Scenario& s);

// A scenario's HostBlock on the scenario's platform, CheckPlatform first.
std::vector<std::string> CheckInputs(const Scenario& scenario);

// What the commands that call the module warn of before the first call:
// NoFunctionWarning, then CheckInputs.
std::vector<std::string> InputWarnings(const Scenario& scenario);

}  // namespace linkinit::model
