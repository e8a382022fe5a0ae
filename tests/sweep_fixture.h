// What the sweep tests hold a played point to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "model/bringup.h"
#include "model/sweep.h"

namespace linkinit::testing {

// A point plays as `simulate` plays the point's platform: the same end,
// boots, cause and cause key. Returns the row.
inline model::PointResult ExpectPlaysAsSimulate(const model::Sweep& sweep, std::uint64_t index) {
  model::Scenario s;
  model::SimulationRules rules;
  model::PointPlatform(sweep, model::PointValues(sweep, index), s, rules);
  const model::BringupResult fresh = model::Simulate(s, rules);
  model::PointResult row = model::PlayPoint(sweep, index);
  EXPECT_EQ(fresh.end, row.end);
  EXPECT_EQ(fresh.boots.size(), row.boots);
  EXPECT_EQ(fresh.why, row.cause);
  EXPECT_EQ(model::CauseKey(fresh), row.cause_key);
  return row;
}

}  // namespace linkinit::testing
