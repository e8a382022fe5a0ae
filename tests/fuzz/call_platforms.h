// The platforms that a scenario's calls meet, as fuzz seeds and as the
// library cases of the call rules.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/bringup.h"
#include "model/scenario.h"

namespace linkinit::fuzz {

// The scenario's HostBlock on a platform's present registers and processor.
inline model::Scenario AsFound(const model::Scenario& s, const model::Platform& p) {
  model::Scenario at = s;
  at.processor = p.processor();
  at.functions.clear();
  for (const auto& f : p.functions()) {
    model::FunctionSpec function{static_cast<unsigned>(f->key >> 8),
                                 static_cast<unsigned>((f->key >> 3) & 0x1F),
                                 static_cast<unsigned>(f->key & 7),
                                 {}};
    for (std::uint32_t reg = 0; reg < model::kFunctionSize; reg += 4) {
      std::uint32_t v;
      std::memcpy(&v, &f->bytes[reg], 4);
      if (v != 0) function.registers.emplace_back(reg, v);
    }
    at.functions.push_back(std::move(function));
  }
  return at;
}

// The platforms a scenario's calls meet: with a [simulation] table, the
// platform as each boot of its bring-up finds it (a handful of boots at
// most; later ones add little); without, the one call's platform.
inline std::vector<model::Scenario> CallPlatforms(const model::Scenario& s) {
  if (!s.document || !s.document->contains("simulation")) return {s};
  constexpr unsigned kMostBoots = 8;
  std::vector<model::Scenario> out;
  model::Bringup bringup(s, model::ReadSimulationRules(s));
  for (unsigned boot = 1; boot <= kMostBoots; ++boot) {
    out.push_back(AsFound(s, bringup.platform()));
    const model::BootRecord rec = bringup.Boot();
    if (rec.next == model::CallerStep::kRateChangeReset) {
      bringup.RateChangeReset(rec.new_link_rate);
    } else if (rec.next == model::CallerStep::kReset) {
      bringup.Reset();
    } else {
      break;
    }
  }
  return out;
}

}  // namespace linkinit::fuzz
