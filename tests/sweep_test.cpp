// A settings sweep: how a point's values land on its platform, how points
// are drawn, that a point plays as `simulate` plays its scenario, and what
// points of one cause share.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "model/bringup.h"
#include "model/default_platform.h"
#include "model/sweep.h"
#include "sweep_fixture.h"

namespace linkinit::model {
namespace {

Sweep Parse(const std::string& axes, const std::string& head = "") {
  return ParseSweep(head + "[axes]\n" + axes, "test.toml");
}

std::uint32_t RegisterOf(const Scenario& s, unsigned bus, unsigned device, unsigned function,
                         std::uint32_t reg) {
  for (const FunctionSpec& f : s.functions) {
    if (f.bus != bus || f.device != device || f.function != function) continue;
    for (const auto& [offset, value] : f.registers) {
      if (offset == reg) return value;
    }
    return 0;
  }
  return 0xFFFFFFFFu;
}

TEST(Sweep, TheLastAxisVariesFastestAndAxesGoInNameOrder) {
  const Sweep sweep = Parse("hub.revision = [0x12, 0x13]\nhost.platform_mode = [0, 1, 2]\n");
  ASSERT_EQ(2u, sweep.axes.size());
  EXPECT_EQ("host.platform_mode", sweep.axes[0].name);
  EXPECT_EQ(6u, sweep.points);
  EXPECT_EQ((std::vector<std::int64_t>{0, 0x12}), PointValues(sweep, 0));
  EXPECT_EQ((std::vector<std::int64_t>{0, 0x13}), PointValues(sweep, 1));
  EXPECT_EQ((std::vector<std::int64_t>{2, 0x13}), PointValues(sweep, 5));
}

// Each kind of axis changes what its name says and nothing else.
TEST(Sweep, EachAxisLandsOnItsFieldRegisterOrRule) {
  const Scenario base = DefaultPlatform();
  struct Case {
    std::string axis;
    std::function<void(const Scenario&, const SimulationRules&)> check;
  };
  const Case cases[] = {
      {"host.link_rate_request = [3]",
       [](const Scenario& s, const SimulationRules&) { EXPECT_EQ(3, s.host_block[7]); }},
      {"host.progress_port = [0x1234]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0x34, s.host_block[376]);
         EXPECT_EQ(0x12, s.host_block[377]);
       }},
      {"host.hub_port1.option0_field_a = [9]",
       [](const Scenario& s, const SimulationRules&) { EXPECT_EQ(9, s.host_block[282 + 6]); }},
      {"host.processor_port0.rate2.seq_value = [0x01020304]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0x04, s.host_block[21 + 38 + 1]);
         EXPECT_EQ(0x01, s.host_block[21 + 38 + 4]);
       }},
      {"host.hub_port0.rate3.tuning_c.2.value = [0x55]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0x55, s.host_block[198 + 61 + 17 + 5]);
       }},
      {"hub.revision = [0x10]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0x10u, RegisterOf(s, 0, 20, 0, 0x08));
       }},
      {"processor.device = [0x2C45]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0x2C457E57u, RegisterOf(s, 0xFF, 0, 0, 0x00));
       }},
      {"processor.revision = [0]",
       [](const Scenario& s, const SimulationRules&) {
         EXPECT_EQ(0u, RegisterOf(s, 0xFF, 0, 0, 0x08));
       }},
      {"processor.bus = [0x80]",
       [](const Scenario& s, const SimulationRules& r) {
         EXPECT_EQ(0x2C417E57u, RegisterOf(s, 0x80, 0, 0, 0x00));
         EXPECT_EQ(0x2C497E57u, RegisterOf(s, 0x80, 2, 1, 0x00));
         EXPECT_EQ(0xFFFFFFFFu, RegisterOf(s, 0xFF, 0, 0, 0x00));
         EXPECT_EQ(0x80u, r.processor_bus.value_or(0));
         EXPECT_EQ(0xFF, s.host_block[4]);  // the caller still says 0xFF
       }},
      {"cable.processor_port1 = [\"hub_port1\"]\ntrains.processor_port1 = [false]",
       [](const Scenario&, const SimulationRules& r) {
         ASSERT_EQ(2u, r.links.size());
         EXPECT_EQ(0u, r.links[0].hub_port);
         EXPECT_TRUE(r.links[0].trains);
         EXPECT_EQ(1u, r.links[1].hub_port);
         EXPECT_FALSE(r.links[1].trains);
       }},
      {"cable.processor_port0 = [\"none\"]",
       [](const Scenario&, const SimulationRules& r) {
         EXPECT_TRUE(r.links_given);
         EXPECT_TRUE(r.links.empty());
       }},
      {"absent.hub_port1 = [true]",
       [](const Scenario&, const SimulationRules& r) {
         EXPECT_EQ(std::vector<std::string>{"hub_port1"}, r.absent);
       }},
      {"simulation.hub_rate = [2]",
       [](const Scenario&, const SimulationRules& r) { EXPECT_EQ(2u, r.hub_rate.value_or(0)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    const Sweep sweep = Parse(c.axis + "\n");
    Scenario s;
    SimulationRules rules;
    PointPlatform(sweep, PointValues(sweep, 0), s, rules);
    c.check(s, rules);
  }
  // Untouched: the base's bytes where no axis is.
  const Sweep sweep = Parse("host.link_rate_request = [3]\n");
  Scenario s;
  SimulationRules rules;
  PointPlatform(sweep, PointValues(sweep, 0), s, rules);
  for (std::size_t i = 0; i < base.host_block.size(); ++i) {
    if (i != 7) {
      EXPECT_EQ(base.host_block[i], s.host_block[i]) << i;
    }
  }
}

TEST(Sweep, ASampleIsDistinctPointsInOrderFixedByItsSeed) {
  const Sweep sweep = Parse(
      "host.platform_mode = { from = 0, to = 255 }\nhost.reg8c_write = { from = 0, to = 255 }\n",
      "max_points = 1000\n");
  EXPECT_EQ(65536u, sweep.points);
  const auto a = ChoosePoints(sweep, 1000, 7);
  EXPECT_EQ(1000u, a.size());
  EXPECT_EQ(1000u, std::set<std::uint64_t>(a.begin(), a.end()).size());
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
  EXPECT_LT(a.back(), sweep.points);
  EXPECT_EQ(a, ChoosePoints(sweep, 1000, 7));
  EXPECT_NE(a, ChoosePoints(sweep, 1000, 8));
  // Neither the sweep nor a sample may be larger than max_points.
  EXPECT_THROW(ChoosePoints(sweep, std::nullopt, 1), ScenarioError);
  EXPECT_THROW(ChoosePoints(sweep, 1001, 1), ScenarioError);
  // A sample no smaller than the sweep is the sweep.
  const Sweep small = Parse("host.platform_mode = [0, 1, 2]\n");
  EXPECT_EQ((std::vector<std::uint64_t>{0, 1, 2}), ChoosePoints(small, 5, 1));
}

// A row is what `simulate` says of the point's platform.
TEST(Sweep, APointPlaysAsSimulatePlaysItsPlatform) {
  const Sweep sweep =
      LoadSweep(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/sweeps/default_modes.toml");
  std::set<std::string> ends;
  for (std::uint64_t index : ChoosePoints(sweep, 60, 3)) {
    SCOPED_TRACE(index);
    ends.insert(testing::ExpectPlaysAsSimulate(sweep, index).end_text);
  }
  EXPECT_EQ((std::set<std::string>{"boot_limit", "up"}), ends);
}

// A part left out is the point's rule, not its scenario's table: the cause
// still says so, as `simulate` does of a scenario that leaves it out.
TEST(Sweep, APointWithAPartLeftOutReadsAsTheScenarioThatLeavesItOut) {
  struct Case {
    const char* head;
    const char* axes;
    const char* scenario;
    const char* words;
  };
  const Case cases[] = {
      {"base = \"default\"\nboot_limit = 4\n", "absent.processor = [true]\n",
       "hub_alone_programming.toml", "the platform has no processor fitted there"},
      {"base = \"default\"\n", "absent.hub = [true]\nabsent.processor = [true]\n",
       "processor_and_hub_absent.toml", "the platform has no hub fitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const PointResult row = PlayPoint(Parse(c.axes, c.head), 0);
    const BringupResult r =
        Simulate(LoadScenario(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/" + c.scenario));
    EXPECT_EQ(r.why, row.cause);
    EXPECT_NE(std::string::npos, row.cause.find(c.words)) << row.cause;
  }
}

// A thread keeps the platform it made of a sweep's base from point to
// point: a point of another sweep, parsed in the same place after the first
// is gone, plays its own base.
TEST(Sweep, APointOfAnotherSweepPlaysItsOwnBase) {
  const std::string here = std::string(LINKINIT_SOURCE_DIR) + "/scenarios/sweeps/here.toml";
  const std::string axes = "[axes]\nhost.link_rate_request = [0, 3]\n";
  for (const char* base : {"base = \"default\"\n", "scenario = \"../hub_params_differ.toml\"\n",
                           "base = \"default\"\n"}) {
    SCOPED_TRACE(base);
    const Sweep sweep = ParseSweep(base + axes, here);
    testing::ExpectPlaysAsSimulate(sweep, 0);
    testing::ExpectPlaysAsSimulate(sweep, 1);
  }
}

// A thread keeps the words of the points it played: points that end alike
// but whose words name a different input say their own.
TEST(Sweep, PointsThatEndAlikeSayTheirOwnInputs) {
  const std::string here = std::string(LINKINIT_SOURCE_DIR) + "/scenarios/sweeps/here.toml";
  struct Case {
    const char* sweep;
    const char* words;  // of the last point
  };
  const Case cases[] = {
      // The same stop, the flags' value in the words.
      {"scenario = \"../stop_after_tuning.toml\"\n[axes]\nhost.stop_flags = [1, 5, 9]\n",
       "(HostBlock stop_flags 9)"},
      // The same fatal stop, the bus the platform's processor answers on in the words.
      {"scenario = \"../processor_unreachable.toml\"\n[axes]\nprocessor.bus = [0xFD, 0xFF, "
       "0x80]\n",
       "the platform's processor is on bus 0x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    const Sweep sweep = ParseSweep(c.sweep, here);
    PointResult row;
    for (std::uint64_t index = 0; index < sweep.points; ++index) {
      row = testing::ExpectPlaysAsSimulate(sweep, index);
    }
    EXPECT_NE(std::string::npos, row.cause.find(c.words)) << row.cause;
  }
}

// Points of one cause share a key whatever their boot limit; the sentence
// keeps its numbers.
TEST(Sweep, PointsOfOneCauseShareAKey) {
  const std::string two_links =
      "base = \"default\"\n"
      "[[function]]\nbus = 0\ndevice = 20\nfunction = 2\nregisters = { \"0x0D4\" = 0x01000C00 }\n"
      "[simulation]\nlinks = [{ processor_port = 0, hub_port = 0 }, { processor_port = 1, "
      "hub_port = 1 }]\n";
  const BringupResult six = Simulate(ParseScenario(two_links + "boot_limit = 6\n", "a.toml"));
  const BringupResult nine = Simulate(ParseScenario(two_links + "boot_limit = 9\n", "b.toml"));
  EXPECT_NE(six.why, nine.why);
  EXPECT_EQ(CauseKey(six), CauseKey(nine));
  EXPECT_NE(std::string::npos, CauseKey(six).find("4 link ends in the good state"))
      << CauseKey(six);

  const BringupResult alone = Simulate(ParseScenario(
      "base = \"default\"\n[simulation]\nabsent = [\"processor\"]\nboot_limit = 4\n", "c.toml"));
  EXPECT_NE(CauseKey(six), CauseKey(alone));
  EXPECT_NE(std::string::npos, CauseKey(alone).find("no processor node")) << CauseKey(alone);
  EXPECT_EQ("up", CauseKey(Simulate(DefaultPlatform())));
}

}  // namespace
}  // namespace linkinit::model
