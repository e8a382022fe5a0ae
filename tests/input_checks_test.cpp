// Warnings about HostBlock inputs that hurt the bring-up.
#include "model/input_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "model/platform_model.h"
#include "model/scenario.h"
#include "model_fixture.h"

namespace linkinit::model {
namespace {

// A HostBlock with nothing to warn about.
HostBlock CleanHost() {
  HostBlock h{};
  h.window_base = 0xE0000000;
  // 0 would put the processor on the hub's bus, which draws a warning of its own.
  h.uncore_bus = 0xFF;
  return h;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(InputChecks, CleanHostBlockGivesNoWarning) {
  const HostBlock h = CleanHost();
  EXPECT_TRUE(CheckInputs(h).empty()) << Joined(CheckInputs(h));
}

// One row of the table below: set makes its change to a clean HostBlock, and key must open the one
// warning that results, so a row cannot pass on a warning about some other setting.
struct Case {
  const char* what;
  std::function<void(HostBlock&)> set;
  const char* key;  // empty: no warning expected
};

// Several limits come as a pair, the widest value that fits and one that does not, and values that
// need a switch also get a row with the switch off. The keys fix how numbers print as well: a
// single digit as it is, such as 9, and larger values in hex, such as 0x40 for 64.
TEST(InputChecks, EachSettingWarnsOnceAndOnlyPastItsLimit) {
  const Case cases[] = {
      {"field a at its limit",
       [](HostBlock& h) {
         // The field is two bits wide, so 3 is its largest value and 4 the first that is too wide.
         h.processor_settings.ports[0].option0_fields = 1;
         h.processor_settings.ports[0].option0_field_a = 3;
       },
       ""},
      {"field a too wide",
       [](HostBlock& h) {
         h.processor_settings.ports[0].option0_fields = 1;
         h.processor_settings.ports[0].option0_field_a = 4;
       },
       "host.processor_port0.option0_field_a = 4:"},
      {"field a too wide but the fields are not programmed",
       [](HostBlock& h) { h.processor_settings.ports[0].option0_field_a = 4; }, ""},
      {"field b at its limit",
       [](HostBlock& h) {
         // Six bits: 63 fits and 64 does not.
         h.hub_settings.ports[0].option0_fields = 1;
         h.hub_settings.ports[0].option0_field_b = 63;
       },
       ""},
      {"field b too wide",
       [](HostBlock& h) {
         h.hub_settings.ports[0].option0_fields = 1;
         h.hub_settings.ports[0].option0_field_b = 64;
       },
       "host.hub_port0.option0_field_b = 0x40:"},
      {"d54 a at its limit",
       [](HostBlock& h) {
         // Three bits: 7 fits and 8 does not.
         h.hub_settings.ports[1].d54_override = 1;
         h.hub_settings.ports[1].d54_value_a = 7;
       },
       ""},
      {"d54 a too wide",
       [](HostBlock& h) {
         h.hub_settings.ports[1].d54_override = 1;
         h.hub_settings.ports[1].d54_value_a = 8;
       },
       "host.hub_port1.d54_value_a = 8:"},
      {"d54 b too wide",
       [](HostBlock& h) {
         h.hub_settings.ports[0].d54_override = 1;
         h.hub_settings.ports[0].d54_value_b = 9;
       },
       "host.hub_port0.d54_value_b = 9:"},
      {"d54 too wide without the override",
       [](HostBlock& h) { h.hub_settings.ports[0].d54_value_b = 9; }, ""},
      {"d54 on a processor port is never read",
       [](HostBlock& h) {
         h.processor_settings.ports[0].d54_override = 1;
         h.processor_settings.ports[0].d54_value_a = 9;
       },
       ""},
      {"slot 0 on port 1", [](HostBlock& h) { h.processor_settings.slot0_port = 1; }, ""},
      {"slot 0 on port 2", [](HostBlock& h) { h.processor_settings.slot0_port = 2; },
       "host.slot0_port = 2:"},
      {"slot 1 on port 0xFF", [](HostBlock& h) { h.processor_settings.slot1_port = 0xFF; },
       "host.slot1_port = 0xFF:"},
      {"option 0 asked by port 0 only, the hub port wants it",
       [](HostBlock& h) {
         // Both processor ports are taken to share hub port 0 here, so they have to agree on an
         // option that the hub port wants. The warning names the port that does not ask and the 0
         // it holds.
         h.processor_settings.ports[0].option0_enable = 1;
         h.hub_settings.ports[0].option0_enable = 1;
       },
       "host.processor_port1.option0_enable = 0:"},
      {"option 2 asked by port 1 only, the hub port wants it",
       [](HostBlock& h) {
         h.processor_settings.ports[1].option2_enable = 1;
         h.hub_settings.ports[0].option2_enable = 1;
       },
       "host.processor_port0.option2_enable = 0:"},
      {"option 0 asked by port 0 only, the hub port does not want it",
       [](HostBlock& h) { h.processor_settings.ports[0].option0_enable = 1; }, ""},
      {"option 0 asked by both ports",
       [](HostBlock& h) {
         h.processor_settings.ports[0].option0_enable = 1;
         // 2 counts as asking just as 1 does; the two ports need not hold the same value.
         h.processor_settings.ports[1].option0_enable = 2;
         h.hub_settings.ports[0].option0_enable = 1;
       },
       ""},
      {"outcome flags passed in", [](HostBlock& h) { h.outcome_flags = 0x20; },
       "host.outcome_flags = 0x20:"},
      {"reset kind passed in", [](HostBlock& h) { h.reset_kind = 1; }, "host.reset_kind = 1:"},
      {"new rate passed in", [](HostBlock& h) { h.new_link_rate = 3; }, "host.new_link_rate = 3:"},
      {"current rate passed in", [](HostBlock& h) { h.current_link_rate = 0xFF; },
       "host.current_link_rate = 0xFF:"},
      {"processor on the hub's bus", [](HostBlock& h) { h.uncore_bus = 0; },
       "host.uncore_bus = 0:"},
      {"sequence value wider than 5 bits",
       [](HostBlock& h) {
         // Five bits hold at most 31, and 0x25 is 37. Index 1 is printed as rate2, since the
         // warning counts rates from 1, while the index of a tuning field is printed unchanged.
         h.hub_settings.ports[0].rate_settings[1].seq_enable = 1;
         h.hub_settings.ports[0].rate_settings[1].seq_value = 0x25;
       },
       "host.hub_port0.rate2.seq_value = 0x25:"},
      {"sequence value wide but the step is off",
       [](HostBlock& h) { h.hub_settings.ports[0].rate_settings[1].seq_value = 0x25; }, ""},
      {"hub tuning C field 1 takes 6 bits",
       [](HostBlock& h) {
         // The first member switches the override on and the second is its value. 0x3F is the
         // largest six-bit value; on a processor port, where the field has four bits, the same
         // value is too large.
         h.hub_settings.ports[1].rate_settings[0].tuning_c[1] = {1, 0x3F};
       },
       ""},
      {"processor tuning C field 1 takes 4 bits",
       [](HostBlock& h) {
         h.processor_settings.ports[1].rate_settings[0].tuning_c[1] = {1, 0x3F};
       },
       "host.processor_port1.rate1.tuning_c[1] = 0x3F:"},
      {"tuning A field 1 wider than 4 bits",
       [](HostBlock& h) {
         h.hub_settings.ports[0].rate_settings[2].tuning_a[1] = {1, 0x10};
       },
       "host.hub_port0.rate3.tuning_a[1] = 0x10:"},
      {"a wide override that is not enabled",
       [](HostBlock& h) {
         h.hub_settings.ports[0].rate_settings[2].tuning_a[1] = {0, 0x10};
       },
       ""},
      {"processor tuning B field 1 asked other than 2",
       [](HostBlock& h) {
         // Here the warning depends on the value asked for: 5 is reported, and 2 passes.
         h.processor_settings.ports[0].rate_settings[0].tuning_b[1] = {1, 5};
       },
       "host.processor_port0.rate1.tuning_b[1] = 5:"},
      {"processor tuning B field 1 asked as 2",
       [](HostBlock& h) {
         h.processor_settings.ports[0].rate_settings[0].tuning_b[1] = {1, 2};
       },
       ""},
  };
  for (const Case& c : cases) {
    HostBlock h = CleanHost();
    c.set(h);
    const std::vector<std::string> warnings = CheckInputs(h);
    if (*c.key == '\0') {
      EXPECT_TRUE(warnings.empty()) << c.what << "\n" << Joined(warnings);
      continue;
    }
    // Fatal, since the lines below index warnings[0]. It leaves the whole test, so later rows are
    // not tried after a wrong count.
    ASSERT_EQ(1u, warnings.size()) << c.what << "\n" << Joined(warnings);
    EXPECT_EQ(0u, warnings[0].find(c.key)) << c.what << "\n" << warnings[0];
    EXPECT_EQ(std::string::npos, warnings[0].find('\n')) << c.what;
  }
}

TEST(InputChecks, SeveralProblemsGiveSeveralWarnings) {
  HostBlock h = CleanHost();
  h.uncore_bus = 0;
  h.processor_settings.slot0_port = 3;
  h.reset_kind = 2;
  EXPECT_EQ(3u, CheckInputs(h).size()) << Joined(CheckInputs(h));
}

// The platform knows which processor ports are up, how they are bound and
// which ratios they run.
class InputChecksOnPlatform : public ::testing::Test {
 protected:
  InputChecksOnPlatform() {
    host() = CleanHost();
    Answer(0xFF, 0, 0);
  }
  HostBlock& host() { return p.host_block(); }

  void Answer(u8 bus, u8 device, u8 function) {
    p.AddFunction(bus, device, function);
    // The ID register must not read as 0xFFFF, which on PCI means that no device is there.
    p.WriteReg32(bus, device, function, 0x00, 0x1A2B);
  }
  // Processor port `port` up, bound to the hub, running ratios low..high.
  void Port(unsigned port, u8 low, u8 high) {
    const u8 block0 = port == 0 ? 1 : 5;
    const u8 block1 = port == 0 ? 0 : 4;
    Answer(0xFF, 2, block0);
    Answer(0xFF, 2, block1);
    p.WriteReg32(0xFF, 2, block0, 0x80, 1);
    // The highest ratio goes in the top byte and the lowest in the next: 18..24 gives 0x18120016.
    // The cast keeps the shift by 24 in unsigned arithmetic.
    p.WriteReg32(0xFF, 2, block0, 0x50, static_cast<u32>(high) << 24 | low << 16 | 22);
    p.WriteReg32(0xFF, 2, block1, 0x50, 0x80000000);
  }

  Platform p;
};

TEST_F(InputChecksOnPlatform, RequestedRateAgainstThePortsRatios) {
  struct RateCase {
    u8 request;
    u8 low0, high0, low1, high1;  // high 0: the port's link is down
    const char* expect;           // empty: no warning
  };
  // Only ratio 24 lies in 24..24, so code 3 must stand for 24, and a range of 18..22 ends at code
  // 2. The row with request 3 and 18..22 on both ports appears twice to check two parts of the
  // same warning: the ports it names and the rate it offers instead. 20..20 contains the ratio of
  // no rate code.
  const RateCase cases[] = {
      {3, 18, 24, 18, 24, ""},
      {3, 18, 24, 18, 22, "gives for processor port 1 (18..22);"},
      {1, 22, 24, 0, 0, "gives for processor port 0 (22..24);"},
      {3, 18, 22, 18, 22, "for processor port 0 (18..22) and processor port 1 (18..22);"},
      {3, 18, 22, 18, 22, "highest common rate, code 2"},
      {2, 24, 24, 0, 0, "highest common rate, code 3"},
      {1, 20, 20, 0, 0, "no common rate"},
      {32, 18, 22, 18, 22, ""},  // keep the hub's rate: not a rate code
      {0, 18, 22, 0, 0, ""},
  };
  for (const RateCase& c : cases) {
    Platform fresh;
    // The host block belongs to the platform, so moving a fresh one in replaces both; the host
    // settings and the processor node must be put back before the ports are added.
    p = std::move(fresh);
    host() = CleanHost();
    host().link_rate_request = c.request;
    Answer(0xFF, 0, 0);
    if (c.high0 != 0) Port(0, c.low0, c.high0);
    if (c.high1 != 0) Port(1, c.low1, c.high1);
    const std::vector<std::string> w = CheckInputs(host(), p);
    if (*c.expect == '\0') {
      EXPECT_TRUE(w.empty()) << int(c.request) << "\n" << Joined(w);
      continue;
    }
    ASSERT_EQ(1u, w.size()) << int(c.request) << "\n" << Joined(w);
    EXPECT_EQ(0u, w[0].find("host.link_rate_request = ")) << w[0];
    EXPECT_NE(std::string::npos, w[0].find(c.expect)) << w[0];
  }
}

// A port that is up but gives no ratios has an unknown range; it is passed over and not reported
// as unable to run the requested rate.
TEST_F(InputChecksOnPlatform, RateUnknownWhenThePlatformGivesNoRateRegister) {
  host().link_rate_request = 3;
  Answer(0xFF, 2, 1);
  p.WriteReg32(0xFF, 2, 1, 0x80, 1);  // up, register 0x50 left out
  EXPECT_TRUE(CheckInputs(host(), p).empty());
}

TEST_F(InputChecksOnPlatform, RateNotCheckedWithTheProcessorNodeAbsent) {
  // 18..18 leaves out the requested code 3, so the check would warn if the absent node did not
  // stop it.
  Port(0, 18, 18);
  host().link_rate_request = 3;
  p.WriteReg32(0xFF, 0, 0, 0x00, 0xFFFF);
  EXPECT_TRUE(CheckInputs(host(), p).empty());
}

TEST_F(InputChecksOnPlatform, SharedHubPortOptionsOnlyWhenBothPortsAreBound) {
  host().processor_settings.ports[0].option2_enable = 1;
  host().hub_settings.ports[0].option2_enable = 1;
  Port(0, 18, 24);
  EXPECT_TRUE(CheckInputs(host(), p).empty()) << Joined(CheckInputs(host(), p));
  // Once port 1 is bound to the same hub port, its 0 conflicts with what port 0 and the hub port
  // ask for.
  Port(1, 18, 24);
  const std::vector<std::string> w = CheckInputs(host(), p);
  ASSERT_EQ(1u, w.size()) << Joined(w);
  EXPECT_EQ(0u, w[0].find("host.processor_port1.option2_enable = 0:")) << w[0];
}

TEST(InputChecks, ScenarioIsCheckedOnItsOwnPlatform) {
  // Host settings and port ratios both come from the text. 0x16120000 means ratios 18..22, so code
  // 3 is out of reach, and the value 12 is past the limit of 7.
  const Scenario s = ParseScenario(R"(
[host]
uncore_bus = 0xFF
link_rate_request = 3
[host.hub_port0]
d54_override = 1
d54_value_a = 12
[[function]]
bus = 0xFF
registers = { "0x000" = 0x1A2B }
[[function]]
bus = 0xFF
device = 2
function = 1
registers = { "0x000" = 0x1A2B, "0x080" = 1, "0x050" = 0x16120000 }
)",
                                   "s.toml");
  const std::vector<std::string> w = CheckInputs(s);
  ASSERT_EQ(2u, w.size()) << Joined(w);
  EXPECT_EQ(0u, w[0].find("host.hub_port0.d54_value_a = 0xC:")) << w[0];
  EXPECT_EQ(0u, w[1].find("host.link_rate_request = 3:")) << w[1];
}

// What two warnings say happens on the platform: the module asks for a reset
// on every boot.
class WarnedSettingsOnTheModel : public linkinit::testing::ModelTest {
 protected:
  using Bdf = linkinit::testing::Bdf;
  static constexpr Bdf kCpu{0xFF, 0, 0}, kHubBlock0{0, 13, 0}, kHubBlock1{0, 16, 0};
  static constexpr Bdf kCpuBlock0[2] = {{0xFF, 2, 1}, {0xFF, 2, 5}};
  static constexpr Bdf kCpuBlock1[2] = {{0xFF, 2, 0}, {0xFF, 2, 4}};

  // Processor ports 0 (and 1) linked to hub port 0, links good (or the
  // reset setting in place), option 0 wanted by the hub port and offered at
  // every end.
  void Fresh(bool both_ports) {
    // Assigning a new platform drops the registers and functions of the last round, so everything
    // the module needs is set up again from here.
    p = Platform();
    p.set_tracing(true);
    p.set_host_block_address(linkinit::testing::kHostBlockAddress);
    host() = CleanHost();
    for (Bdf f : {Bdf{0, 20, 1}, kCpu, kHubBlock0, kHubBlock1}) Answer(f);
    SetReg(kCpu, 0xC0, 0x100);
    for (unsigned port = 0; port < (both_ports ? 2u : 1u); ++port) {
      Answer(kCpuBlock0[port]);
      Answer(kCpuBlock1[port]);
      SetReg(kCpuBlock0[port], 0x80, 0x04000001);
      // Bit 12 offers option 0 at the processor end; the hub end offers it through the same bit of
      // 0x828.
      SetReg(kCpuBlock0[port], 0x68, 1u << 12);
      SetReg(kCpuBlock1[port], 0x50, 0x80000000);
    }
    SetReg(kHubBlock0, 0x840, 0x04000001);
    SetReg(kHubBlock0, 0x828, 1u << 12);
    SetReg(kHubBlock1, 0xD4, 0x00000100);
    host().hub_settings.ports[0].option0_enable = 1;
  }

  // The progress code a boot ends with.
  u8 Boot() {
    // A value left from the last boot would count as passed in, which CheckInputs warns about, so
    // both outcome fields start at 0. Registers are left alone: what one boot wrote is what the
    // next one finds.
    host().outcome_flags = 0;
    host().reset_kind = 0;
    p.Call();
    return static_cast<u8>(Reg({0, 20, 1}, 0x9C) >> 24);
  }
};

TEST_F(WarnedSettingsOnTheModel, AWideOptionFieldIsRewrittenWithAResetOnEveryBoot) {
  // 3 fits the two-bit field and 4 does not. With 4 the register can never hold what the setting
  // asks for, so each boot rewrites it and asks for a reset again.
  for (u8 field_a : {3, 4}) {
    Fresh(false);
    host().processor_settings.ports[0].option0_enable = 1;
    host().processor_settings.ports[0].option0_fields = 1;
    host().processor_settings.ports[0].option0_field_a = field_a;
    // Checked before the boots, because outcome fields set by a boot would add warnings of their
    // own.
    const bool warned = !CheckInputs(host(), p).empty();
    // The first boot may change the register for either value; only the second shows whether the
    // setting has settled.
    Boot();
    const u8 progress = Boot();
    EXPECT_EQ(field_a > 3, warned);
    EXPECT_EQ(field_a > 3, !WritesTo(kCpuBlock0[0], 0xD0).empty()) << int(field_a);
    EXPECT_EQ(field_a > 3, progress == 0xE9) << int(field_a) << " " << std::hex << int(progress);
  }
}

TEST_F(WarnedSettingsOnTheModel, ProcessorPortsWantingAnOptionDifferentlyResetOnEveryBoot) {
  // Port 0 and the hub port want option 0 in both rounds. If port 1 wants it too, the second boot
  // no longer ends with the reset code; if port 1 does not, the one hub port cannot suit both and
  // the reset comes back.
  for (u8 port1_wants : {1, 0}) {
    Fresh(true);
    host().processor_settings.ports[0].option0_enable = 1;
    host().processor_settings.ports[1].option0_enable = port1_wants;
    const bool warned = !CheckInputs(host(), p).empty();
    Boot();
    const u8 progress = Boot();
    EXPECT_EQ(port1_wants == 0, warned);
    EXPECT_EQ(port1_wants == 0, progress == 0xE9)
        << int(port1_wants) << " " << std::hex << int(progress);
  }
}

}  // namespace
}  // namespace linkinit::model
