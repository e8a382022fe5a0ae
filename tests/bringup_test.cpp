// The platform of a bring-up: what a reset keeps, what link training does,
// the rate-change reset, the hub's sweep answer, and the [simulation],
// [expect] and base tables of a scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/default_platform.h"
#include "model/scenario.h"
#include "model/sweep.h"
#include "model/text_format.h"
#include "sweep_fixture.h"

namespace linkinit::model {
namespace {

constexpr unsigned kCpu = 0xFF;
constexpr std::uint32_t kUp = 1u << 0;
constexpr std::uint32_t kGood = 1u << 26;

Scenario Parse(const std::string& text) {
  return ParseScenario(text, "test.toml");
}

// The default platform with `extra` laid over it.
Scenario Default(const std::string& extra = "") {
  return Parse("base = \"default\"\n" + extra);
}

class BringupModel : public ::testing::Test {
 protected:
  void Make(const Scenario& s) {
    scenario_ = s;
    bringup_ = std::make_unique<Bringup>(scenario_, ReadSimulationRules(scenario_));
  }
  Platform& p() { return bringup_->platform(); }
  std::uint32_t Reg(unsigned bus, unsigned dev, unsigned fn, unsigned reg) {
    return p().ReadReg32(bus, dev, fn, reg);
  }
  void Set(unsigned bus, unsigned dev, unsigned fn, unsigned reg, std::uint32_t v) {
    ASSERT_NE(nullptr, p().FindFunction(bus, dev, fn));
    p().WriteReg32(bus, dev, fn, reg, v);
  }
  // What port parameter programming leaves: bit 13 of both link controls.
  void Program(unsigned cpu_port, unsigned hub_port) {
    const unsigned fn = cpu_port == 0 ? 1 : 5;
    Set(kCpu, 2, fn, 0x6C, Reg(kCpu, 2, fn, 0x6C) | 1u << 13);
    Set(0, 13, hub_port, 0x82C, Reg(0, 13, hub_port, 0x82C) | 1u << 13);
  }
  // A store as the module makes it, so that the hub can answer.
  void Store(unsigned bus, unsigned dev, unsigned fn, unsigned reg, std::uint32_t v) {
    const std::uint32_t addr =
        p().host_block().window_base + (bus << 20) + (dev << 15) + (fn << 12) + reg;
    p().Run([&] { p().Store(addr, 4, v); });
  }

  Scenario scenario_;
  std::unique_ptr<Bringup> bringup_;
};

TEST_F(BringupModel, ResetKeepsWhatThePhasesCompareAndRestoresTheRest) {
  Make(Default());
  std::memcpy(&p().host_block(), scenario_.host_block.data(), HOST_BLOCK_SIZE);
  struct Case {
    unsigned bus, dev, fn, reg;
    bool kept;
  };
  const Case cases[] = {
      {kCpu, 0, 0, 0xC0, true},                             // reset setting
      {0, 20, 2, 0xD0, true},                               // hub rate
      {0, 20, 1, 0x9C, true},                               // StatusMailbox
      {0, 20, 1, 0xA0, true},                               // FatalHistory
      {0, 20, 1, 0xA8, true},                               // scratch set-up
      {0, 16, 0, 0xF8, true},                               // hub link parameters, port 0
      {0, 17, 0, 0xF8, true},                               // and port 1
      {0, 16, 0, 0xC4, true},                               // hub end option register
      {kCpu, 2, 0, 0x48, true},                             // processor end option register
      {kCpu, 2, 1, 0x6C, true},                             // processor link control (bit 22)
      {0, 13, 0, 0xFE4, true},                              // hub port mode (bit 23)
      {0, 13, 0, 0xD54, true},   {kCpu, 2, 5, 0xA4, true},  // tuning register A of processor port 1
      {kCpu, 0, 0, 0xD0, false},                            // slot control
      {0, 20, 2, 0x204, false},                             // hub port mask
      {0, 20, 2, 0x200, false},                             // hub port control
      {0, 16, 1, 0x4C, false},                              // hub node fields
      {0, 13, 7, 0x30C, false},  {kCpu, 3, 0, 0x70, false},
  };
  for (const Case& c : cases) Set(c.bus, c.dev, c.fn, c.reg, 0x12340000 | c.reg);
  const std::uint32_t node_fields = bringup_->platform().ReadReg32(0, 16, 1, 0x4C);
  bringup_->Reset();
  for (const Case& c : cases) {
    const std::uint32_t after = Reg(c.bus, c.dev, c.fn, c.reg);
    if (c.kept) {
      EXPECT_EQ(0x12340000u | c.reg, after)
          << std::hex << c.bus << ":" << c.dev << "." << c.fn << " 0x" << c.reg;
    } else {
      EXPECT_NE(0x12340000u | c.reg, after)
          << std::hex << c.bus << ":" << c.dev << "." << c.fn << " 0x" << c.reg;
    }
  }
  EXPECT_EQ(0x00020000u, Reg(0, 16, 1, 0x4C)) << "back to power-on, was " << node_fields;
}

TEST_F(BringupModel, LinksComeUpWhereBothEndsAnswer) {
  struct Case {
    const char* simulation;
    bool link_up;
    std::uint32_t hub_link_status;  // 00:14.2 register 0xD4, bits 24, 11, 10
  };
  const Case cases[] = {
      {"", true, 0x01000800},
      {"absent = [\"processor_port0\"]", false, 0},
      {"absent = [\"hub_port0\"]", false, 0},
      {"absent = [\"processor\"]", false, 0},
      {"links = [{ processor_port = 1, hub_port = 1 }]", true, 0x01000400},
      {"links = []", false, 0},
  };
  for (const Case& c : cases) {
    Make(Default(std::string("[simulation]\n") + c.simulation + "\n"));
    const LinkState& l = bringup_->links().empty() ? LinkState{} : bringup_->links()[0];
    EXPECT_EQ(c.link_up, l.up) << c.simulation;
    EXPECT_FALSE(l.good) << c.simulation;
    EXPECT_EQ(c.hub_link_status, Reg(0, 20, 2, 0xD4) & 0x01000C00) << c.simulation;
    const unsigned cpu_fn = l.cable.processor_port == 0 ? 1 : 5;
    if (p().FindFunction(kCpu, 2, cpu_fn) != nullptr) {
      EXPECT_EQ(c.link_up, (Reg(kCpu, 2, cpu_fn, 0x80) & kUp) != 0) << c.simulation;
    }
    if (p().FindFunction(0, 13, l.cable.hub_port) != nullptr) {
      EXPECT_EQ(c.link_up, (Reg(0, 13, l.cable.hub_port, 0x840) & kUp) != 0) << c.simulation;
    }
    // The uncabled ports report no link.
    EXPECT_EQ(0u, Reg(0, 13, 1 - l.cable.hub_port, 0x840) & kUp) << c.simulation;
  }
  Make(Default("[simulation]\nabsent = [\"processor\"]\n"));
  EXPECT_EQ(nullptr, p().FindFunction(kCpu, 0, 0));
  EXPECT_NE(nullptr, p().FindFunction(0, 20, 0));
}

TEST_F(BringupModel, ALinkReachesTheGoodStateOnceProgrammedAndReset) {
  Make(Default());
  bringup_->Reset();
  EXPECT_FALSE(bringup_->links()[0].good) << "nothing programmed yet";

  Set(0, 13, 0, 0x82C, 1u << 13);  // one end only
  bringup_->Reset();
  EXPECT_FALSE(bringup_->links()[0].good);

  Program(0, 0);
  EXPECT_EQ(0u, Reg(kCpu, 2, 1, 0x80) & kGood) << "not before the reset";
  bringup_->Reset();
  EXPECT_TRUE(bringup_->links()[0].good) << "ports at ratio 18, the hub at code 1";
  EXPECT_NE(0u, Reg(kCpu, 2, 1, 0x80) & kGood);
  EXPECT_NE(0u, Reg(0, 13, 0, 0x840) & kGood);
}

TEST_F(BringupModel, TheGoodStateNeedsBothEndsAtOneRate) {
  struct Case {
    const char* what;
    unsigned hub_rate;  // code the hub runs at
    unsigned ratio;     // the processor port's current ratio
    bool trains;
    bool good;
  };
  const Case cases[] = {
      {"same rate", 3, 24, true, true},
      {"hub at another rate", 1, 24, true, false},
      {"a link that never trains", 3, 24, false, false},
  };
  for (const Case& c : cases) {
    Make(Default(std::string("[simulation]\nhub_rate = ") + std::to_string(c.hub_rate) +
                 "\nlinks = [{ processor_port = 0, hub_port = 0, trains = " +
                 (c.trains ? "true" : "false") + " }]\n"));
    Set(kCpu, 2, 1, 0x50, (Reg(kCpu, 2, 1, 0x50) & ~0xFFu) | c.ratio);
    Program(0, 0);
    bringup_->Reset();
    EXPECT_EQ(c.good, bringup_->links()[0].good) << c.what;
    EXPECT_EQ(c.good, (Reg(kCpu, 2, 1, 0x80) & kGood) != 0) << c.what;
    EXPECT_EQ(c.good, (Reg(0, 13, 0, 0x840) & kGood) != 0) << c.what;
    EXPECT_TRUE(bringup_->links()[0].up) << c.what;
    if (c.good) {
      bringup_->Reset();
      EXPECT_TRUE(bringup_->links()[0].good) << "a good link stays good: " << c.what;
    }
  }
}

TEST_F(BringupModel, RateChangeResetSetsTheHubAndTheProcessorPorts) {
  Make(Default());
  bringup_->RateChangeReset(3);
  EXPECT_EQ(2u, Reg(0, 20, 2, 0xD0) & 3);
  EXPECT_EQ(24u, Reg(kCpu, 2, 1, 0x50) & 0xFF);
  EXPECT_EQ(24u, Reg(kCpu, 2, 5, 0x50) & 0xFF);
  EXPECT_EQ(0x18120000u, Reg(kCpu, 2, 1, 0x50) & 0xFFFFFF00) << "the supported range stays";

  Make(Default("[simulation]\nhub_follows_rate_change = false\n"));
  bringup_->RateChangeReset(2);
  EXPECT_EQ(0u, Reg(0, 20, 2, 0xD0) & 3) << "this hub stays at code 1";
  EXPECT_EQ(22u, Reg(kCpu, 2, 1, 0x50) & 0xFF);

  // A plain reset runs a processor port at its next-rate register's ratio.
  Make(Default());
  Set(kCpu, 2, 1, 0x54, 22);
  bringup_->Reset();
  EXPECT_EQ(22u, Reg(kCpu, 2, 1, 0x50) & 0xFF);
  EXPECT_EQ(18u, Reg(kCpu, 2, 5, 0x50) & 0xFF) << "port 1's next-rate register reads 0";
}

TEST_F(BringupModel, TheInvertingSteppingReportsTheGoodStateInverted) {
  Make(
      Default("[[function]]\nbus = 0xFF\ndevice = 0\nfunction = 0\n"
              "registers = { \"0x000\" = 0x2C457E57, \"0x008\" = 0 }\n"
              "[simulation]\nhub_rate = 3\n"));
  EXPECT_NE(0u, Reg(kCpu, 2, 1, 0x80) & kGood) << "not good yet, reported as 1";
  EXPECT_EQ(0u, Reg(0, 13, 0, 0x840) & kGood) << "the hub end reports it as it is";
  Set(kCpu, 2, 1, 0x50, (Reg(kCpu, 2, 1, 0x50) & ~0xFFu) | 24);
  Program(0, 0);
  bringup_->Reset();
  EXPECT_TRUE(bringup_->links()[0].good);
  EXPECT_EQ(0u, Reg(kCpu, 2, 1, 0x80) & kGood);
  EXPECT_NE(0u, Reg(0, 13, 0, 0x840) & kGood);
  bringup_->Reset();
  EXPECT_TRUE(bringup_->links()[0].good) << "the inverted report is read back as good";
}

TEST_F(BringupModel, TheHubAnswersTheSweepByTheProcessorPortsSetting) {
  struct Case {
    const char* rule;
    unsigned setting;
    unsigned state;
    unsigned reading_a;
  };
  const Case cases[] = {
      {"sweep_lock = 0xA0", 0xA0, 0x40, 0},
      {"sweep_lock = 0xA0", 0xB0, 0x50, 1},
      {"sweep_lock = 0xA0", 0x90, 0x50, 1},
      {"sweep_lock = 0xA0", 0xC0, 0x30, 2},
      {"sweep_lock = 0xA0", 0xF0, 0x20, 5},
      {"sweep_lock = \"never\"", 0x80, 0x50, 0},
      {"sweep_lock = \"never\"\nsweep_centre = 0x40", 0x40, 0x50, 0},
      {"sweep_lock = \"never\"\nsweep_centre = 0x40", 0x60, 0x30, 2},
  };
  for (const Case& c : cases) {
    Make(Default(std::string("[simulation]\n") + c.rule + "\n"));
    std::memcpy(&p().host_block(), scenario_.host_block.data(), HOST_BLOCK_SIZE);
    Set(kCpu, 2, 1, 0x9C, c.setting << 16);
    Set(0, 13, 0, 0xA14, 7);
    Store(0, 13, 0, 0x82C, 0);
    EXPECT_EQ(0x20u, Reg(0, 13, 0, 0x860) >> 24) << "no answer without bit 0: " << c.rule;
    Store(0, 13, 0, 0x82C, 1);
    EXPECT_EQ(c.state, Reg(0, 13, 0, 0x860) >> 24) << c.rule << " at " << c.setting;
    EXPECT_EQ(c.reading_a, Reg(0, 13, 0, 0xA10)) << c.rule << " at " << c.setting;
    EXPECT_EQ(0u, Reg(0, 13, 0, 0xA14)) << c.rule;
  }
}

TEST(SimulationTable, BadValuesNameTheFileAndTheKey) {
  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {"[simulation]\nboot_limit = 0\n", "simulation.boot_limit"},
      {"[simulation]\nboot_limits = 3\n", "simulation.boot_limits"},
      {"[simulation]\nprocessor_bus = 256\n", "simulation.processor_bus"},
      {"[simulation]\nlinks = [{ processor_port = 2, hub_port = 0 }]\n",
       "simulation.links[0].processor_port"},
      {"[simulation]\nlinks = [{ hub_port = 0 }]\n", "simulation.links[0].processor_port"},
      {"[simulation]\nlinks = [{ processor_port = 0, hub_port = 0, trained = false }]\n",
       "simulation.links[0].trained"},
      {"[simulation]\nlinks = [{ processor_port = 0, hub_port = 0 }, "
       "{ processor_port = 1, hub_port = 0 }]\n",
       "simulation.links[1]"},
      {"[simulation]\nlinks = [1]\n", "simulation.links[0]"},
      {"[simulation]\nabsent = [\"hub_port2\"]\n", "simulation.absent[0]"},
      {"[simulation]\nhub_rate = 4\n", "simulation.hub_rate"},
      {"[simulation]\nhub_follows_rate_change = 1\n", "simulation.hub_follows_rate_change"},
      {"[simulation]\nsweep_lock = 0xA8\n", "simulation.sweep_lock"},
      {"[simulation]\nsweep_lock = \"sometimes\"\n", "simulation.sweep_lock"},
      {"[simulation]\nsweep_centre = 0x40\n", "simulation.sweep_centre"},
  };
  for (const Case& c : cases) {
    try {
      ReadSimulationRules(Parse(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
      const std::string what = e.what();
      EXPECT_EQ(0u, what.find("test.toml: key '" + std::string(c.key) + "'")) << what;
    }
  }
}

TEST(SimulationTable, RulesAsWritten) {
  const SimulationRules r = ReadSimulationRules(
      Parse("[simulation]\nboot_limit = 5\nprocessor_bus = 0x80\nhub_rate = 0\n"
            "hub_follows_rate_change = false\nsweep_lock = \"never\"\nsweep_centre = 0x30\n"
            "absent = [\"hub_port1\"]\nlinks = [{ processor_port = 1, hub_port = 0, trains = false "
            "}]\n"));
  EXPECT_EQ(5u, r.boot_limit);
  EXPECT_EQ(0x80u, r.processor_bus.value());
  EXPECT_EQ(0u, r.hub_rate.value());
  EXPECT_FALSE(r.hub_follows_rate_change);
  EXPECT_FALSE(r.sweep_locks);
  EXPECT_EQ(0x30u, r.sweep_setting);
  ASSERT_EQ(1u, r.absent.size());
  EXPECT_EQ("hub_port1", r.absent[0]);
  ASSERT_TRUE(r.links_given);
  ASSERT_EQ(1u, r.links.size());
  EXPECT_EQ(1u, r.links[0].processor_port);
  EXPECT_EQ(0u, r.links[0].hub_port);
  EXPECT_FALSE(r.links[0].trains);

  const SimulationRules none = ReadSimulationRules(Parse(""));
  EXPECT_EQ(16u, none.boot_limit);
  EXPECT_FALSE(none.links_given);
}

TEST(ExpectTable, ExitsAreNormalisedAndChecked) {
  const Expectation e = ReadExpectation(
      Parse("[expect]\nboots = 4\nexits = [\"HALTED\", \"0xe8\", \"fatal 0xe1 0x5\", \"0xEA\"]\n"
            "end = \"up\"\n"));
  ASSERT_TRUE(e.declared);
  EXPECT_EQ(4u, e.boots.value());
  EXPECT_EQ((std::vector<std::string>{"halted", "0xE8", "fatal 0xE1 0x05", "0xEA"}), *e.exits);
  EXPECT_EQ("up", e.end.value());
  EXPECT_FALSE(ReadExpectation(Parse("")).declared);

  const struct {
    const char* text;
    const char* key;
  } bad[] = {
      {"[expect]\nexits = [\"0xE7\"]\n", "expect.exits[0]"},
      {"[expect]\nexits = [\"0xEAA\"]\n", "expect.exits[0]"},
      {"[expect]\nexits = [\"fatal 0xE0\"]\n", "expect.exits[0]"},
      {"[expect]\nexits = []\n", "expect.exits"},
      {"[expect]\nboots = 2\nexits = [\"halted\"]\n", "expect.exits"},
      {"[expect]\nend = \"down\"\n", "expect.end"},
      {"[expect]\nboot = 2\n", "expect.boot"},
  };
  for (const auto& c : bad) {
    try {
      ReadExpectation(Parse(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError& err) {
      EXPECT_EQ(0u, std::string(err.what()).find("test.toml: key '" + std::string(c.key) + "'"))
          << err.what();
    }
  }
}

TEST(ExpectTable, MeetsExpectationComparesBootsExitsAndEnd) {
  BringupResult r;
  r.boots.resize(2);
  r.boots[0].exit = "halted";
  r.boots[1].exit = "0xEA";
  r.end = EndState::kUp;
  Expectation e;
  e.declared = true;
  std::string why;
  EXPECT_TRUE(MeetsExpectation(r, e, &why));
  e.exits = std::vector<std::string>{"halted", "0xEA"};
  e.end = "up";
  e.boots = 2;
  EXPECT_TRUE(MeetsExpectation(r, e, &why)) << why;
  e.boots = 3;
  EXPECT_FALSE(MeetsExpectation(r, e, &why));
  EXPECT_EQ("expected 3 boots, took 2", why);
  e.boots.reset();
  e.exits = std::vector<std::string>{"halted", "0xE9"};
  EXPECT_FALSE(MeetsExpectation(r, e, &why));
  EXPECT_EQ("expected exits halted 0xE9, got halted 0xEA", why);
  e.exits.reset();
  e.end = "fatal";
  EXPECT_FALSE(MeetsExpectation(r, e, &why));
  EXPECT_EQ("expected end fatal, got up", why);
}

TEST(ScenarioBase, AFileLaysItsValuesOverTheDefaultPlatform) {
  const Scenario base = DefaultPlatform();
  const Scenario s = Parse(
      "base = \"default\"\n"
      "[host]\nplatform_mode = 2\n"
      "[host.hub_port0.rate3]\nseq_value = 0x11\n"
      "[[function]]\nbus = 0\ndevice = 20\nfunction = 0\nregisters = { \"0x8\" = 0x10 }\n"
      "[[function]]\nbus = 0\ndevice = 30\nfunction = 0\nregisters = { \"0x0\" = 1 }\n");
  const HostBlock& h = *reinterpret_cast<const HostBlock*>(s.host_block.data());
  const HostBlock& d = *reinterpret_cast<const HostBlock*>(base.host_block.data());
  EXPECT_EQ(2, h.platform_mode);
  EXPECT_EQ(d.uncore_bus, h.uncore_bus) << "the base's other fields stay";
  EXPECT_EQ(0x11u, h.hub_settings.ports[0].rate_settings[2].seq_value);
  EXPECT_EQ(d.hub_settings.ports[0].rate_settings[2].seq_enable,
            h.hub_settings.ports[0].rate_settings[2].seq_enable);
  EXPECT_EQ(base.functions.size() + 1, s.functions.size());
  bool merged = false;
  for (const FunctionSpec& f : s.functions) {
    if (f.bus != 0 || f.device != 20 || f.function != 0) continue;
    for (const auto& [offset, value] : f.registers) {
      if (offset == 0x08) {
        EXPECT_EQ(0x10u, value);
        merged = true;
      }
      if (offset == 0x00) {
        EXPECT_EQ(0x7A507E57u, value) << "the base's other registers stay";
      }
    }
  }
  EXPECT_TRUE(merged);
  EXPECT_EQ(0xA0u, ReadSimulationRules(s).sweep_setting) << "the base's [simulation] table stays";

  try {
    Parse("base = \"other\"\n");
    ADD_FAILURE();
  } catch (const ScenarioError& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("test.toml: key 'base'")) << e.what();
  }
  try {
    Parse("base = \"default\"\n[host]\nplatform_mode = 300\n");
    ADD_FAILURE();
  } catch (const ScenarioError& e) {
    EXPECT_EQ(0u, std::string(e.what()).find("test.toml: key 'host.platform_mode'")) << e.what();
  }
}

// What a bring-up shows of each boot and how it ends.
std::string Story(const BringupResult& r) {
  std::string out = std::string(EndStateName(r.end)) + ": " + r.why + "\n";
  for (const BootRecord& b : r.boots) {
    out += std::to_string(b.number) + " " + b.exit + " next " +
           std::to_string(static_cast<int>(b.next)) + " flags " + Hex(b.outcome_flags) + " rate " +
           std::to_string(b.hub_rate_field) + (b.module_reset ? " module reset" : "") +
           (b.phase_status ? " phase " + Hex(*b.phase_status) : "") + " codes " +
           HexCodes(b.progress) + " links";
    for (const LinkState& l : b.links) out += " " + std::to_string(l.up) + std::to_string(l.good);
    out += "\n";
  }
  return out;
}

// A bring-up that records no changes (as a sweep plays it: no loads or
// stores traced, the resets putting back only what the stores wrote, a
// second play where its end needs the reads) tells the same story as one
// that records them, on every scenario of the library and on platforms
// where nothing answers, a part is missing or the window is elsewhere.
TEST(LeanBringup, TellsTheStoryOfTheTracedOne) {
  std::vector<Scenario> cases;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(LINKINIT_SOURCE_DIR) + "/scenarios")) {
    if (e.path().extension() == ".toml") cases.push_back(LoadScenario(e.path().string()));
  }
  for (const char* extra : {
           "[simulation]\nabsent = [\"processor\"]\nboot_limit = 5\n",
           "[host]\nlink_program_mode = 0\n[simulation]\nabsent = [\"processor\"]\n",
           "[host]\nuncore_bus = 0xFE\n[simulation]\nboot_limit = 3\n",
           "[simulation]\nabsent = [\"hub\"]\n",
           "[simulation]\nabsent = [\"hub_port1\", \"processor_port1\"]\nboot_limit = 4\n",
           "[simulation]\nwindow_base = 0xC0000000\n",
           "[simulation]\nboot_limit = 1\n",
       }) {
    cases.push_back(Default(extra));
  }
  for (const Scenario& s : cases) {
    SCOPED_TRACE(s.path);
    BringupOptions lean;
    lean.record_changes = false;
    EXPECT_EQ(Story(Simulate(s)), Story(Simulate(s, lean)));
  }
}

// The same functions with the same bytes.
bool SameBytes(Bringup& a, Bringup& b) {
  const auto& fa = a.platform().functions();
  const auto& fb = b.platform().functions();
  if (fa.size() != fb.size()) return false;
  for (std::size_t i = 0; i < fa.size(); ++i) {
    if (fa[i]->key != fb[i]->key || fa[i]->bytes != fb[i]->bytes) return false;
  }
  return true;
}

// The default platform twice: a bring-up that records its changes and one
// that notes its stores, and stores made on both.
struct TracedAndNoted {
  const Scenario s = Default();
  const SimulationRules rules = ReadSimulationRules(s);
  Bringup traced{s, rules};
  Bringup noted{s, rules};

  TracedAndNoted() {
    noted.set_record_changes(false);
    noted.set_noting(true, 0);
  }
  void Store(unsigned bus, unsigned device, unsigned function, unsigned reg, unsigned width,
             std::uint32_t value) {
    const std::uint32_t window =
        reinterpret_cast<const HostBlock*>(s.host_block.data())->window_base;
    const std::uint32_t at = window + (FunctionKey(bus, device, function) << 12) + reg;
    for (Bringup* b : {&traced, &noted}) {
      b->platform().Run([&] { Platform::Store(at, width, value); });
    }
  }
  void Reset() {
    traced.Reset();
    noted.Reset();
  }
  // Reloaded, the noted bring-up holds the bytes of one made afresh.
  void ExpectReloadsAsFresh() {
    ASSERT_TRUE(noted.Reload(s, rules));
    Bringup fresh(s, rules);
    EXPECT_TRUE(SameBytes(fresh, noted));
  }
};

// Noting, a reset puts back what a reset of a bring-up that records its
// changes puts back, and a reload gives the bytes of a bring-up made afresh,
// whatever the stores wrote: registers a reset keeps and others, part of a
// register, a store across the end of a function, a link port.
TEST(LeanBringup, AResetAndAReloadPutBackWhatTheStoresWrote) {
  TracedAndNoted t;
  t.Store(kCpu, 0, 0, 0x40, 4, 0x12345678);
  t.Store(kCpu, 0, 0, 0xC0, 4, 0x00000005);  // kept
  t.Store(0, 20, 1, 0x9C, 4, 0xA5000000);    // kept
  t.Store(0, 20, 1, 0x10, 1, 0x77);
  t.Store(0, 20, 2, 0x82, 2, 0xBEEF);
  t.Store(0, 20, 2, 0xD0, 4, 0x00000002);   // kept
  t.Store(0, 20, 2, 0xFFE, 4, 0xCAFEF00D);  // across into a function not fitted
  t.Store(kCpu, 2, 1, 0x6C, 4, 1u << 13);   // a link port keeps it
  t.Store(0, 20, 2, 0x1C0, 4, 0x11223344);  // neither listed nor hooked
  t.Store(0, 20, 2, 0x2FE, 2, 0x5A5A);
  t.Store(0, 20, 1, 0xA8, 4, 0x00000003);  // kept, neither listed nor hooked
  t.Store(kCpu, 0, 0, 0xF0, 4, 0x0000FF00);
  t.Store(0, 16, 1, 0x4C, 4, 0x00000777);
  t.Reset();
  EXPECT_TRUE(SameBytes(t.traced, t.noted));

  t.Store(kCpu, 0, 0, 0x44, 4, 0x1);
  t.Store(0, 20, 2, 0x200, 4, 0x9);
  t.Store(0, 20, 1, 0xA8, 4, 0x00000004);
  t.Store(0, 16, 1, 0xFC, 4, 0x1);
  t.ExpectReloadsAsFresh();
}

// Reloaded, a link port's page is put back below its low registers while
// the stores above reach the hook; one that did gives the whole page back.
TEST(LeanBringup, AReloadPutsBackALinkPortWhereverItWasWritten) {
  TracedAndNoted t;
  ASSERT_TRUE(t.noted.Reload(t.s, t.rules));
  t.noted.set_noting(true, 0);
  struct Case {
    unsigned bus, device, function, reg, width;
  };
  const Case cases[] = {
      {kCpu, 2, 1, 0x6C, 4},  {kCpu, 2, 1, 0xF00, 4}, {kCpu, 2, 1, 0x6C, 4}, {0, 16, 0, 0xFF, 2},
      {kCpu, 2, 4, 0xFFC, 4}, {kCpu, 2, 5, 0x100, 1}, {kCpu, 2, 0, 0xFC, 4}, {0, 17, 0, 0x800, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.reg, 3));
    t.Store(c.bus, c.device, c.function, c.reg, c.width, 0x5A5A5A5A);
    t.ExpectReloadsAsFresh();
    t.noted.set_noting(true, 0);
  }
}

// Past the boots that note the mailbox, the stores to 00:14.1 below the
// fatal history reach no hook: a reset and a reload put them back all the
// same, and the reset keeps the mailbox whatever its stores' widths.
TEST(LeanBringup, AResetPutsBackTheScratchRegistersNoHookSaw) {
  TracedAndNoted t;
  BootRecord rec;
  t.traced.Boot(rec);
  t.noted.Boot(rec);
  ASSERT_TRUE(SameBytes(t.traced, t.noted));
  t.Store(0, 20, 1, 0x10, 4, 0x12345678);
  t.Store(0, 20, 1, 0x98, 2, 0xBEEF);
  t.Store(0, 20, 1, 0x9C, 4, 0xA5E80000);  // kept
  t.Store(0, 20, 1, 0x9E, 1, 0x55);        // kept
  t.Reset();
  EXPECT_TRUE(SameBytes(t.traced, t.noted));

  t.Store(0, 20, 1, 0x40, 4, 0x1);
  t.ExpectReloadsAsFresh();
}

// The hook ranges follow the noting as it is switched off and on again
// (they stay set while it stays as it was): off, no store is listed; on
// again, the stores are listed and a reset puts back what they wrote.
TEST(LeanBringup, TheStoresAreListedOnlyWhileNoting) {
  TracedAndNoted t;
  const Platform& p = t.noted.platform();
  t.noted.set_noting(false, 0);
  t.Store(kCpu, 0, 0, 0x40, 4, 0x12345678);
  t.Store(0, 20, 2, 0x10, 4, 0x1);
  EXPECT_TRUE(p.listed_stores().empty());
  t.noted.set_noting(true, 0);
  t.noted.set_noting(true, 0);
  t.Store(kCpu, 0, 0, 0x44, 4, 0x9);
  t.Store(0, 20, 2, 0x14, 2, 0x2);
  EXPECT_EQ(2u, p.listed_stores().size());
  t.Reset();
  t.traced.platform().WriteReg32(kCpu, 0, 0, 0x40, 0x12345678);
  t.traced.platform().WriteReg32(0, 20, 2, 0x10, 0x1);
  EXPECT_TRUE(SameBytes(t.traced, t.noted));
}

// Reloaded from point to point, whatever the order, one thread's bring-up
// plays each point as a bring-up made afresh: parts left out and put back,
// cabling, identities and HostBlock inputs changing between them.
TEST(LeanBringup, AReloadedBringUpPlaysAsAFreshOne) {
  const Sweep sweep = ParseSweep(
      "base = \"default\"\nboot_limit = 6\n[axes]\n"
      "absent.hub_port1 = [false, true]\nabsent.processor = [false, true]\n"
      "cable.processor_port1 = [\"none\", \"hub_port1\"]\nhub.revision = [0x10, 0x13]\n"
      "host.link_rate_request = [0, 3]\nhost.platform_mode = [0, 2]\n"
      "simulation.hub_rate = [0, 2]\ntrains.processor_port0 = [true, false]\n",
      "reload.toml");
  std::vector<std::uint64_t> points = ChoosePoints(sweep, std::nullopt, 1);
  std::shuffle(points.begin(), points.end(), std::mt19937_64(7));
  for (std::uint64_t index : points) {
    SCOPED_TRACE(index);
    testing::ExpectPlaysAsSimulate(sweep, index);
  }
}

}  // namespace
}  // namespace linkinit::model
