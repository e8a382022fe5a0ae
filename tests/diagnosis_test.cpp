// The diagnosis of a bring-up: every sentence follows from facts of the
// boots, names the inputs to change, and speaks the board's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "code_names.h"
#include "model/bringup.h"
#include "model/default_platform.h"
#include "model/diagnosis.h"
#include "model/scenario.h"

namespace linkinit::model {
namespace {

namespace fs = std::filesystem;

// Hangs on LINKINIT_SOURCE_DIR, not on the working directory of the test run.
const fs::path kLibrary = fs::path(LINKINIT_SOURCE_DIR) / "scenarios";

// An empty name stands for the platform that has no file in the library, so the tests can run it
// through the same loops as the files.
Scenario Load(const std::string& file) {
  return file.empty() ? DefaultPlatform() : LoadScenario((kLibrary / file).string());
}

// Several scenarios appear at successive limits, to pin the boot from which a claim is allowed.
// hub_ignores_rate_change at limit 2 has only the request for the new rate, so "does not follow"
// must be absent; at limit 3, boot 3 still ran at rate code 1 and the sentence must appear.
TEST(Diagnosis, SaysWhatTheBootsShowAndNothingMore) {
  struct Case {
    const char* file;  // "" for the default platform
    // Most boots to simulate. The default platform is up in boot 4, so 1 to 3 cut it short, while
    // 16 leaves it room to end by itself.
    unsigned limit;
    // Both lists hold exact substrings of the diagnosis. A phrase in never would claim more than
    // the boots up to the limit support, and an empty list checks nothing.
    std::vector<const char*> says, never;
  };
  const Case cases[] = {
      {"",
       1,
       {"boot 1 started a platform reset itself", "the boot limit came before the next boot"},
       {"asked for a reset", "hub", "link ends", "good state"}},
      {"",
       2,
       {"boot 2 ended 0xE8 and asked for a reset for a link-rate change to rate code 3",
        "the boot limit came before the caller carried it out"},
       {"does not follow", "still ran", "good state"}},
      {"", 3, {"boot 3 ended 0xE9 and asked for a reset"}, {"link ends", "good state", "hub does"}},
      {"", 16, {"the platform is up: boot 4 ran every phase"}, {"because", "change"}},
      {"hub_ignores_rate_change.toml", 2, {"boot 2 ended 0xE8"}, {"does not follow", "still ran"}},
      {"hub_ignores_rate_change.toml",
       3,
       {"the hub does not follow the rate change", "still ran at rate code 1 in boot 3",
        "host.link_rate_request"},
       {}},
      {"link_never_trains.toml", 3, {"boot 3 ended 0xE9"}, {"good state"}},
      {"link_never_trains.toml", 4, {"was up but not in the good state in boot 4"}, {}},
      {"processor_unreachable.toml",
       16,
       {"node detection", "does not answer on bus 0xFE (HostBlock uncore_bus)",
        "change HostBlock uncore_bus (host.uncore_bus) from 0xFE to 0xFF"},
       {"window_base"}},
      {"processor_and_hub_absent.toml",
       16,
       {"the hub does not answer", "all ones", "not a link"},
       {"yet the hub reports a link", "uncore_bus ("}},
      {"window_base_elsewhere.toml",
       16,
       {"nothing answers in the window at 0xE0000000",
        "change HostBlock window_base (host.window_base) from 0xE0000000 to 0xF0000000"},
       {"uncore_bus", "yet the hub reports a link"}},
      {"two_links.toml", 16, {"4 link ends in the good state where it expects 2"}, {}},
      {"hub_alone_programming.toml", 16, {"without the processor node"}, {}},
      {"stop_after_tuning.toml", 16, {"host.stop_flags"}, {}},
  };
  for (const Case& c : cases) {
    const Scenario s = Load(c.file);
    BringupOptions options;
    options.boot_limit = c.limit;
    const std::string why = DiagnosisText(Diagnose(s, Simulate(s, options)));
    for (const char* text : c.says) {
      EXPECT_NE(std::string::npos, why.find(text)) << c.file << " " << c.limit << ": " << why;
    }
    for (const char* text : c.never) {
      EXPECT_EQ(std::string::npos, why.find(text)) << c.file << " " << c.limit << ": " << why;
    }
  }
}

// A platform fault is named only where a boot shows it: a cause about what a
// reset did needs that reset carried out, and no code name reaches the text.
TEST(Diagnosis, EveryCauseOverTheLibraryRestsOnABoot) {
  // The default platform has no file to be found by the directory scan, so its empty name is put
  // in by hand.
  std::vector<std::string> files = {""};
  // Any .toml file placed directly in the library joins this test without a change here, so its
  // diagnosis must keep the rules below at every limit. Subdirectories are not searched.
  for (const auto& e : fs::directory_iterator(kLibrary)) {
    if (e.path().extension() == ".toml") files.push_back(e.path().filename().string());
  }
  // Directory iteration has no specified order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const Scenario s = Load(file);
    // The low limits stop the bring-up after each of its early boots, where a cause could be named
    // too soon.
    for (unsigned limit : {1u, 2u, 3u, 4u, 16u}) {
      BringupOptions options;
      options.boot_limit = limit;
      const BringupResult r = Simulate(s, options);
      const Diagnosis d = Diagnose(s, r);
      const std::string why = DiagnosisText(d);
      // Several checks below print nothing about their case, so the trace adds the file, the limit
      // and the whole diagnosis to any failure in this pass.
      SCOPED_TRACE(file + " limit " + std::to_string(limit) + ": " + why);
      // The diagnosis and every boot's words, as simulate prints them.
      std::string words = why + "\n" + PlatformText(r);
      for (const BootRecord& b : r.boots) {
        words += "\n" + LinksText(b) + "\n" + ExitText(b) + "\n" + AskedText(b) + "\n" +
                 AskedShort(b) + "\n" + CallerText(b, r);
        for (const std::string& w : ProgressWords(b)) words += "\n" + w;
      }
      // Comparing with an empty list, instead of asking whether it is empty, makes a failure print
      // the names that were found.
      EXPECT_EQ(std::vector<std::string>{}, testing::CodeNames(words));
      bool rate_reset_done = false, parameter_reset_done = false;
      // The last boot is left out because no later boot shows what its reset did: with three
      // boots, only the requests of boots 1 and 2 count. Writing k + 1 < size also avoids the
      // unsigned wrap of size - 1 on an empty list.
      for (std::size_t k = 0; k + 1 < r.boots.size(); ++k) {
        rate_reset_done |= r.boots[k].next == CallerStep::kRateChangeReset;
        // Bit 7 of outcome_flags marks a boot that counts here as having had its parameter reset
        // carried out.
        parameter_reset_done |= (r.boots[k].outcome_flags & 0x80) != 0;
      }
      // The rule runs one way: a reset that was carried out permits the sentence but does not
      // demand it.
      if (!rate_reset_done) {
        EXPECT_EQ(std::string::npos, why.find("does not follow"));
      }
      if (!parameter_reset_done) {
        EXPECT_EQ(std::string::npos, why.find("programmed the port"));
      }
      if (r.end == EndState::kBootLimit) {
        EXPECT_NE(std::string::npos, why.find("the boot limit came before"));
      }
      for (const InputFix& f : d.fixes) {
        // rfind from position 0 can match only at the start, so it gives 0 exactly when the key
        // begins with "host.". A fix may name only an input of the host, not a property of the
        // simulated platform.
        EXPECT_EQ(0u, f.key.rfind("host.", 0)) << f.key;
        // A fix whose wanted value equals the present one would tell the reader to change nothing.
        EXPECT_NE(f.value, f.wanted) << f.key;
      }
    }
  }
}

// A fatal stop on a link that is only all ones says so where it names the stop.
TEST(Diagnosis, AStopOnAllOnesSaysItIsNoLink) {
  const struct {
    const char* file;
    bool all_ones;
  } cases[] = {
      {"window_base_elsewhere.toml", true},
      {"processor_and_hub_absent.toml", true},
      {"processor_unreachable.toml", false},
  };
  for (const auto& c : cases) {
    const Scenario s = Load(c.file);
    // Only the first boot's words are examined, under the default options; front() needs at least
    // one boot.
    const std::string ended = ExitText(Simulate(s).boots.front());
    // Comparing two booleans checks both directions: processor_unreachable.toml must not carry the
    // phrase.
    EXPECT_EQ(c.all_ones, ended.find("read all ones: nothing answered") != std::string::npos)
        << c.file << ": " << ended;
  }
}

// One decoder serves the terminal, the JSON and the page: the fields the
// bring-up turns on whole, the status mailbox and fatal history by their
// bytes, elsewhere each run of changed bits in whole hex digits.
TEST(Diagnosis, ChangedFieldsNameTheBitsThatChanged) {
  // The words are compared as a whole list, so their number, their order from the highest bits
  // down and their exact text all matter.
  struct Case {
    unsigned bus, device, function, reg;
    std::uint32_t before, after;
    std::vector<std::string> words;
  };
  // In the 0xB34 row the low changes are bits 10, 9, 6 and 5. They touch two neighbouring hex
  // digits, which join into bits 11:4, 0x00 -> 0x66. In the first 0x9C row on bus 0xFF only bit 21
  // changes, yet the whole field 23:16 is printed.
  const Case cases[] = {
      {0, 13, 0, 0xFE4, 0x00000000, 0x00400000, {"bit 22 set"}},
      {0, 20, 2, 0xCC, 0x00000400, 0x00000000, {"bit 10 cleared"}},
      {0xFF, 2, 1, 0x9C, 0x00800303, 0x00A00303, {"bits 23:16 0x80 -> 0xA0"}},
      {0xFF, 2, 1, 0x9C, 0x00800303, 0x00930303, {"bits 23:16 0x80 -> 0x93"}},
      {0xFF, 2, 1, 0xA4, 0x00100C10, 0x00121010, {"bit 17 set", "bits 15:8 0x0C -> 0x10"}},
      {0xFF, 2, 1, 0x94, 0x00010203, 0x00010206, {"bits 3:0 0x3 -> 0x6"}},
      {0xFF,
       0,
       0,
       0xC0,
       0x00000021,
       0x0000A100,
       {"bit 15 set", "bits 14:8 0x00 -> 0x21", "bit 5 cleared", "bit 0 cleared"}},
      {0,
       13,
       0,
       0xB34,
       0x00000000,
       0xA4000660,
       {"bits 31:24 0x00 -> 0xA4", "bits 11:4 0x00 -> 0x66"}},
      {0, 13, 0, 0xB30, 0x00000000, 0xFFFFFFFF, {"bits 31:0 0x00000000 -> 0xFFFFFFFF"}},
      // The status mailbox and the fatal history by their bytes.
      {0,
       20,
       1,
       0x9C,
       0xA4060000,
       0xA5E80000,
       {"progress bits 31:24 0xA4 -> 0xA5", "phase status bits 23:16 0x06 -> 0xE8"}},
      {0,
       20,
       1,
       0x9C,
       0xA6010000,
       0xA6010302,
       {"sub-step bits 15:8 0x00 -> 0x03", "sub-step bits 7:0 0x00 -> 0x02"}},
      {0,
       20,
       1,
       0xA0,
       0x00000000,
       0xE1050000,
       {"last fatal code bits 31:24 0x00 -> 0xE1", "last sub-code bits 23:16 0x00 -> 0x05"}},
  };
  for (const Case& c : cases) {
    // Brace initialization rejects narrowing from the table's unsigned values, hence the casts.
    const RegisterChange change{static_cast<std::uint8_t>(c.bus),
                                static_cast<std::uint8_t>(c.device),
                                static_cast<std::uint8_t>(c.function),
                                static_cast<std::uint16_t>(c.reg),
                                c.before,
                                c.after};
    EXPECT_EQ(c.words, ChangedFields(change, 0xFF))
        << std::hex << c.reg << " " << c.before << " " << c.after;
  }
}

// The fix a diagnosis names brings the platform up.
TEST(Diagnosis, TheNamedFixBringsThePlatformUp) {
  struct Case {
    const char* file;
    // Written out by hand and not built from the fixes of the diagnosis, so a change to the
    // library file may need the same change here.
    const char* fixed;  // the same platform with the input changed
  };
  // The last text keeps hub_follows_rate_change = false, so the hub still ignores the change; the
  // platform comes up because the host now requests rate code 1, the rate the hub stays at. The
  // window text sets the host's base and the simulated one to the same 0xF0000000.
  const Case cases[] = {
      {"processor_unreachable.toml", "base = \"default\"\n[simulation]\nprocessor_bus = 0xFF\n"},
      {"window_base_elsewhere.toml",
       "base = \"default\"\n[host]\nwindow_base = 0xF0000000\n[simulation]\nwindow_base = "
       "0xF0000000\n"},
      {"hub_ignores_rate_change.toml",
       "base = \"default\"\n[host]\nlink_rate_request = 1\n[simulation]\nhub_follows_rate_change "
       "= false\n"},
  };
  for (const Case& c : cases) {
    const Scenario broken = Load(c.file);
    const Diagnosis d = Diagnose(broken, Simulate(broken));
    // Exactly one fix is required, since each text stands for one changed host input. The
    // assertion ends the whole test, so later cases do not run after a failure.
    ASSERT_EQ(1u, d.fixes.size()) << c.file;
    const Scenario fixed = ParseScenario(c.fixed, "fixed.toml");
    const BringupResult r = Simulate(fixed);
    EXPECT_EQ(EndState::kUp, r.end) << c.file << ": " << r.why;
  }
}

}  // namespace
}  // namespace linkinit::model
