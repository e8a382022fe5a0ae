// The built-in platform that `simulate` plays when no scenario is given, and
// the base that a scenario file can start from (`base = "default"`).
#pragma once

#include <string>

#include "model/scenario.h"

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace linkinit::model {

// The default platform as scenario text: the values and why they were chosen.
const char* DefaultPlatformToml();

// The default platform as a scenario (path "default platform").
Scenario DefaultPlatform();

// A document whose top-level `base` names a built-in platform becomes that
// platform with the document laid over it: tables merge key by key, a
// [[function]] merges into the base's function of the same bus, device and
// function (register by register), any other value replaces the base's.
// Throws ScenarioError naming `path` for an unknown base.
void ResolveBase(toml::table& doc, const std::string& path);

}  // namespace linkinit::model
