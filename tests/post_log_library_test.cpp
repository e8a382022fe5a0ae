// The example logs of scenarios/logs/: each is read back as its sidecar
// (NAME.expect) says, holds the module codes of the bring-up it was made
// from, and sits beside its inputs' model as the sidecar's verdict says.
#include <gtest/gtest.h>

#include <toml++/toml.h>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "code_names.h"
#include "model/default_platform.h"
#include "model/post_codes.h"
#include "model/post_log.h"
#include "model/scenario.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

// Sets the example logs beside the scenario library that they come from. The sidecars drive both
// tests: each one names its logs, and the first test also takes from it the expected boots,
// endings, notes and verdict. Logs pass through ReadPostLog and ReadBoots, scenarios through
// LoadScenario and PlayModel, and SetBeside joins the two results. The first test checks what was
// read, the second how it is worded. Both read the source tree while they run.
const fs::path kLibrary = fs::path(LINKINIT_SOURCE_DIR) / "scenarios";
// Built from kLibrary, so it has to stay below it: globals of one source file are initialized in
// the order they are written.
const fs::path kLogs = kLibrary / "logs";

// A directory is listed in no fixed order, so the paths are sorted to give the same sequence of
// traces on each run.
std::vector<fs::path> Sidecars() {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kLogs)) {
    if (e.path().extension() == ".expect") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Joins the names with one space and none in front, so a boot without endings gives an empty
// string. A sidecar writes one such string per boot.
std::string Names(const std::vector<Ending>& endings) {
  std::string out;
  for (Ending e : endings) out += (out.empty() ? "" : " ") + std::string(EndingName(e));
  return out;
}

// A key that is absent or no array gives an empty list. An element that is not a string becomes an
// empty one and keeps its place, so the later positions still line up.
std::vector<std::string> Strings(const toml::table& t, const char* key) {
  std::vector<std::string> out;
  if (const toml::array* a = t[key].as_array()) {
    for (const auto& v : *a) out.push_back(v.value_or(std::string()));
  }
  return out;
}

TEST(PostLogLibrary, EveryExampleReadsAsItsSidecarSays) {
  const std::vector<fs::path> sidecars = Sidecars();
  // Sidecars that have gone missing would otherwise just go untested.
  ASSERT_GE(sidecars.size(), 4u);
  bool parts = false;
  std::vector<std::string> forms;
  for (const fs::path& sidecar : sidecars) {
    SCOPED_TRACE(sidecar.filename().string());
    const toml::table t = toml::parse_file(sidecar.string());
    std::vector<std::string> logs;
    for (const std::string& name : Strings(t, "logs")) logs.push_back((kLogs / name).string());
    ASSERT_FALSE(logs.empty());
    for (const std::string& l : logs) forms.push_back(fs::path(l).extension().string());
    BoardReadings readings;
    // TOML integers are signed 64-bit, so a register value with its top bit set is read at that
    // width and then narrowed. Without the key the field keeps its default.
    if (auto v = t["mailbox"].value<std::int64_t>())
      readings.mailbox = static_cast<std::uint32_t>(*v);
    if (auto v = t["fatal_history"].value<std::int64_t>()) {
      readings.fatal_history = static_cast<std::uint32_t>(*v);
    }
    const std::vector<BootReading> boots = ReadBoots(ReadPostLog(logs), readings);

    std::vector<std::string> numbers, endings;
    for (const BootReading& b : boots) {
      numbers.push_back(std::to_string(b.boot));
      endings.push_back(Names(b.endings));
      EXPECT_FALSE(b.module_codes.empty()) << "boot " << b.boot << " has a run of the module";
      // Equal sizes would mean that no code of the boot had been told apart as the firmware's.
      EXPECT_NE(b.module_codes.size(), b.codes.size())
          << "boot " << b.boot << " holds firmware codes beside the module's";
    }
    std::vector<std::string> want_numbers;
    if (const toml::array* a = t["boots"].as_array()) {
      for (const auto& v : *a) want_numbers.push_back(std::to_string(v.value_or(0)));
    }
    EXPECT_EQ(want_numbers, numbers);
    EXPECT_EQ(Strings(t, "endings"), endings);
    // Only the last boot's notes are searched, and the sidecar may quote just a part of them.
    if (auto note = t["note"].value<std::string>()) {
      std::string all;
      for (const std::string& n : boots.back().notes) all += n + "\n";
      EXPECT_NE(std::string::npos, all.find(*note)) << all;
    }

    // The log holds, boot by boot, what the module writes on the bring-up it was made from.
    const ModelRun source =
        PlayModel(LoadScenario((kLibrary / *t["made_from"].value<std::string>()).string()));
    // A log may end before its bring-up does, but more boots than the source has would index past
    // source.boots below.
    ASSERT_LE(boots.size(), source.boots.size());
    for (std::size_t i = 0; i < boots.size(); ++i) {
      EXPECT_EQ(source.boots[i].codes, boots[i].module_codes) << "boot " << boots[i].boot;
    }

    const std::optional<std::string> inputs = t["scenario"].value<std::string>();
    // Without a scenario there is no model to set beside the log, so no verdict is asked for.
    if (!inputs) continue;
    const ModelRun model =
        PlayModel(LoadScenario((kLibrary / *inputs).string()), static_cast<unsigned>(boots.size()));
    const std::vector<BootBeside> beside = SetBeside(boots, model);
    // Tests whether a difference is there, not its value, so a first difference of 0 still counts.
    const auto parting = std::find_if(beside.begin(), beside.end(),
                                      [](const BootBeside& b) { return b.first_difference; });
    const std::string verdict = t["verdict"].value_or(std::string());
    if (verdict == "same") {
      // The message may read parting because gtest builds it only when the check fails, and then
      // parting is not the end.
      EXPECT_TRUE(parting == beside.end()) << "parts at boot " << parting->log_boot;
      continue;
    }
    // A verdict that is absent or misspelt fails here instead of passing as one of the two known.
    ASSERT_EQ("parts", verdict);
    parts = true;
    ASSERT_TRUE(parting != beside.end());
    // A pair: the boot's number in the log, then the first difference within that boot.
    const toml::array& at = *t["parts_at"].as_array();
    EXPECT_EQ(at[0].value_or(0), static_cast<int>(parting->log_boot));
    EXPECT_EQ(at[1].value_or(0), static_cast<int>(*parting->first_difference));
    std::string why;
    for (const std::string& w : parting->why) why += w + "\n";
    EXPECT_NE(std::string::npos, why.find(*t["why"].value<std::string>())) << why;
  }
  // Keeps the branch for parting logs from going unused when the examples change.
  EXPECT_TRUE(parts) << "one example parts from the model";
  for (const char* form : {".json", ".txt"}) {
    EXPECT_NE(forms.end(), std::find(forms.begin(), forms.end(), form)) << form;
  }
}

// What postcodes says of every example log, alone and beside the model of
// every library scenario, is in the board's words: no code name reaches it,
// and the functions it names are the platform's.
TEST(PostLogLibrary, EveryWordIsTheBoards) {
  const Scenario platform = DefaultPlatform();
  // Played once, ahead of the loop, since each log is set beside all of them.
  std::vector<ModelRun> models;
  for (const auto& e : fs::directory_iterator(kLibrary)) {
    if (e.path().extension() == ".toml")
      models.push_back(PlayModel(LoadScenario(e.path().string())));
  }
  for (const fs::path& sidecar : Sidecars()) {
    SCOPED_TRACE(sidecar.filename().string());
    const toml::table t = toml::parse_file(sidecar.string());
    std::vector<std::string> logs;
    for (const std::string& name : Strings(t, "logs")) logs.push_back((kLogs / name).string());
    const std::vector<BootReading> boots = ReadBoots(ReadPostLog(logs));
    std::string words;
    for (const BootReading& b : boots) {
      for (const auto* list : {&b.code_words, &b.ended, &b.notes}) {
        for (const std::string& w : *list) words += w + "\n";
      }
    }
    for (const ModelRun& model : models) {
      const std::vector<BootBeside> beside = SetBeside(boots, model);
      words += PartingText(beside) + "\n";
      for (const BootBeside& b : beside) {
        for (const std::string& w : b.why) words += w + "\n";
      }
    }
    // Compared with an empty list rather than by size, so a failure prints the names that slipped
    // through.
    EXPECT_EQ(std::vector<std::string>{}, testing::CodeNames(words));
    // Every function named, `bb:dd.f` in hex, is one of the platform's.
    const std::regex bdf("\\b([0-9a-f]{2}):([0-9a-f]{2})\\.([0-7])\\b");
    // The iterator points into words, so the text must not change during this loop.
    for (auto m = std::sregex_iterator(words.begin(), words.end(), bdf);
         m != std::sregex_iterator(); ++m) {
      // Groups 1 to 3 as numbers: "00:14.1" gives bus 0, device 20 and function 1.
      const auto hex = [&m](int i) { return std::stoul((*m)[i].str(), nullptr, 16); };
      // Bus 0 has to match exactly, while a non-zero bus matches any other non-zero one: a
      // function on bus ff accepts 3f but not 00. Device and function must agree in either case.
      EXPECT_TRUE(std::any_of(platform.functions.begin(), platform.functions.end(),
                              [&](const FunctionSpec& f) {
                                // The processor's functions on whichever bus the inputs name.
                                const bool bus = f.bus == hex(1) || (f.bus != 0 && hex(1) != 0);
                                return bus && f.device == hex(2) && f.function == hex(3);
                              }))
          << m->str();
    }
  }
}

}  // namespace
}  // namespace linkinit::model
