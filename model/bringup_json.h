// A bring-up as one JSON document (docs/schema/simulate.schema.json): the
// platform, each boot in numbers and in words, the end and its diagnosis.
// `simulate --json` writes it; other commands can embed it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/diagnosis.h"
#include "model/scenario.h"

namespace linkinit::model {

// What the caller does after a boot, as the JSON's `caller` names it:
// "reset", "rate_change_reset", "up", "stopped", "fatal", "hung".
const char* CallerStepName(CallerStep step);

nlohmann::ordered_json BootJson(const BootRecord& b, const BringupResult& r);
nlohmann::ordered_json DiagnosisJson(const Diagnosis& d);
nlohmann::ordered_json BringupJson(const Scenario& s, const BringupResult& r,
                                   const std::vector<std::string>& warnings);

}  // namespace linkinit::model
