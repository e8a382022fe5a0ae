// The hub tuning scenarios of the library show what their comments say.
#include <string>

#include "ground/codes.h"
#include "hub_tuning_fixture.h"
#include "model/scenario.h"

namespace linkinit::testing {
namespace {

// Loads a scenario file, makes the whole call on the platform it describes, and checks the hub
// register writes, outcome fields and progress codes the call leaves; Load does all the
// preparation and so comes first in each test.
class HubTuningScenarioTest : public HubTuningTest {
 protected:
  void Load(const char* name) {
    FreshPlatform();
    const model::Scenario s =
        model::LoadScenario(std::string(LINKINIT_SOURCE_DIR) + "/scenarios/" + name);
    model::ApplyScenario(s, p);
    // A fatal assertion needs a function that returns void, so Load hands nothing back.
    ASSERT_EQ(model::CallEnd::kReturned, p.Call());
  }
};

TEST_F(HubTuningScenarioTest, HubParamsDifferEndsWithTheHubReset) {
  Load("hub_params_differ.toml");
  EXPECT_EQ(RegValues{kDefaultHubParams}, WritesTo(HubBlock1(0), HUB_PARAMS_REG));
  EXPECT_EQ(0x36u, host().outcome_flags);
  EXPECT_EQ(1, host().reset_kind);
  EXPECT_EQ(EXIT_HUB_RESET, ProgressPortBytes().back());
}

TEST_F(HubTuningScenarioTest, Rev16SettingsAreWrittenAndTheCallGoesOn) {
  Load("rev16_settings.toml");
  EXPECT_EQ(16, hub().revision);
  EXPECT_EQ(RegValues{0x18}, WritesTo(HubBlock0(0), 0xBE0));
  // 0xC0 in byte 1 is the value for port 0; port 1 would get 0xC1.
  EXPECT_EQ(RegValues{0xC000}, WritesTo(HubBlock0(0), 0xD58));
  EXPECT_EQ(RegValues{0x77}, WritesTo({0, 13, 7}, 0x144));
  EXPECT_EQ((RegValues{0x1000, 0x802F}),
            WritesTo(HubBlock1(0), 0x8E));  // profile, then revision 16
  EXPECT_EQ(0, host().reset_kind);
  // The whole list is searched, because the call goes on and the exit codes must appear nowhere in
  // it.
  for (u8 code : ProgressPortBytes()) {
    EXPECT_NE(EXIT_HUB_RESET, code);
    EXPECT_NE(EXIT_STOP_TUNING, code);
  }
}

}  // namespace
}  // namespace linkinit::testing
