// Settings in a HostBlock that the module takes as they stand but that will
// hurt the bring-up: values wider than the field they are compared with,
// slots bound to no port, link options that the two processor ports fight
// over on the hub port they share, requested rates no port runs, outputs
// passed in nonzero. Each warning is one line that starts with the
// scenario key of the setting ("host.hub_port0.d54_value_a = 9: ...").
#pragma once

#include <string>
#include <vector>

#include "ground/records.h"

namespace linkinit::model {

class Platform;
struct Scenario;

// The checks that need nothing but the HostBlock. Where a warning depends on
// which links come up (the two processor ports sharing hub port 0), it is
// given whenever it could apply.
std::vector<std::string> CheckInputs(const HostBlock& host);

// The same, judged against the platform the call runs on: the requested rate
// is checked against the rate register 0x50 of every processor port whose
// link is up, and the shared-port warnings are given only when both
// processor ports are up and bound to the hub.
std::vector<std::string> CheckInputs(const HostBlock& host, const Platform& platform);

// A scenario's HostBlock on the scenario's platform.
std::vector<std::string> CheckInputs(const Scenario& scenario);

}  // namespace linkinit::model
