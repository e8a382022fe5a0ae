// A settings sweep: a base platform (a scenario or the default platform),
// axes over its HostBlock inputs, node identities and cabling, and the
// bring-up of every point of their cross product (or of a seeded sample),
// one row per point, and the summary of them all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/scenario.h"

namespace linkinit::model {

enum class AxisKind {
  kHostField,        // bytes of the HostBlock at `offset`, `width` wide
  kHubRevision,      // 0:20.0 register 0x08 bits 7:0
  kProcessorDevice,  // processor 0.0 register 0x00 bits 31:16
  kProcessorRevision,
  kProcessorBus,  // where the processor's functions are
  kCable,         // the hub port a processor port is cabled to: -1 none, 0, 1
  kTrains,        // whether the link of a processor port trains: 0, 1
  kAbsent,        // whether a part is left out: 0, 1
  kHubRate,       // the hub's power-on rate code
};

struct SweepAxis {
  std::string name;  // as the sweep file writes it: "host.hub_port0.option0_field_a"
  AxisKind kind = AxisKind::kHostField;
  std::uint32_t offset = 0;  // kHostField: HostBlock offset
  unsigned width = 1;        // kHostField: bytes
  unsigned port = 0;         // kCable, kTrains: the processor port
  std::string part;          // kAbsent
  std::vector<std::int64_t> values;
};

struct Sweep {
  std::string path;
  std::string base_name;  // "the default platform" or the scenario's path
  Scenario base;
  SimulationRules rules;
  std::vector<LinkSpec> base_links;   // the base's cabling, given or derived
  std::vector<SweepAxis> axes;        // in name order
  std::uint64_t max_points = 100000;  // the most points played without a sample
  std::uint64_t points = 1;           // the size of the cross product
  // Which parse made it. A thread that plays points keeps the platform it
  // made of the base from point to point, for as long as the points it
  // plays are of one sweep: a sweep is not changed once parsed.
  std::uint64_t serial = 0;
};

// Throws ScenarioError (one line, naming the file and the key) for a sweep
// file that cannot be read or names an unknown axis, an empty axis or a
// value outside its field's range.
Sweep LoadSweep(const std::string& path);
Sweep ParseSweep(const std::string& text, const std::string& path);

// The points to play: all of them, or `sample` of them drawn with `seed`
// (all of them when the sample is not smaller). Throws ScenarioError when
// there are more than max_points and no sample is asked for, or when the
// sample is larger than max_points.
std::vector<std::uint64_t> ChoosePoints(const Sweep& sweep, std::optional<std::uint64_t> sample,
                                        std::uint64_t seed);

// Each axis's value at point `index`; the last axis varies fastest.
std::vector<std::int64_t> PointValues(const Sweep& sweep, std::uint64_t index);
std::string AxisValueText(const SweepAxis& axis, std::int64_t value);

struct PointResult {
  std::uint64_t index = 0;
  std::vector<std::int64_t> values;
  EndState end = EndState::kStopped;
  std::string end_text;  // "up", "stopped", "fatal 0xE0 0x00", "boot_limit", "hung"
  unsigned boots = 0;
  unsigned resets = 0;    // boots that asked for a reset, the module's own included
  std::string cause;      // the sentence `simulate` ends with
  std::string cause_key;  // what points of one cause share, for grouping
};

// The point's platform and rules, as `simulate` would play them.
void PointPlatform(const Sweep& sweep, const std::vector<std::int64_t>& values, Scenario& s,
                   SimulationRules& rules);
// Plays point `index` as `simulate` plays a scenario. Safe to call from
// several threads at once.
PointResult PlayPoint(const Sweep& sweep, std::uint64_t index);

// The cause of a bring-up in the words of `simulate`, and a key that points
// of the same cause share whatever their boot counts.
std::string CauseOf(const BringupResult& r);
std::string CauseKey(const BringupResult& r);

// For each axis value, the points that came up; the settings that never
// come up, by cause; the longest road to up. `rows` in point order.
std::string SweepSummary(const Sweep& sweep, const std::vector<PointResult>& rows,
                         std::uint64_t planned, bool cut_short);

std::string RowsCsv(const Sweep& sweep, const std::vector<PointResult>& rows);
std::string RowsJson(const Sweep& sweep, const std::vector<PointResult>& rows, bool cut_short);

}  // namespace linkinit::model
