// The bring-up page: its changed-field words, that it stands alone (no
// script, no other file, no network), and what a real browser renders of
// it: one timeline row per boot, each boot's end, the verdict, no error;
// and a board's POST-code log beside the model, its first difference marked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "code_names.h"
#include "model/report_page.h"
#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path == nullptr ? "" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return "";
}

int Count(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                        std::sregex_iterator()));
}

class ReportInBrowser : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    chromium_ = FindChromium();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh --all)";
  }

  // The page as the browser rendered it, and what the browser logged.
  ToolResult Render(const std::string& page) {
    const fs::path profile = dir_ / "profile";
    fs::remove_all(profile);
    const std::string cmd =
        "'" + chromium_ + "'" + (::geteuid() == 0 ? " --no-sandbox" : "") +
        " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
        " --disable-component-update --disable-sync --enable-logging=stderr --v=0"
        " --user-data-dir='" +
        profile.string() + "' --dump-dom 'file://" + page + "' >'" + (dir_ / "dom").string() +
        "' 2>'" + (dir_ / "log").string() + "'";
    const int raw = std::system(cmd.c_str());
    return ToolResult{WEXITSTATUS(raw), ReadFile(dir_ / "dom"), ReadFile(dir_ / "log")};
  }

  std::string chromium_;
};

TEST_F(ReportInBrowser, EveryBootIsARowWithItsEnd) {
  struct Case {
    const char* scenario;
    std::vector<const char*> ends;  // data-end of each boot's row
    const char* end_state;
    const char* last_label;  // the last row's end cell
  };
  const Case cases[] = {
      {"default_road.toml", {"module-reset", "rate-change", "reset", "up"}, "up", "0xEA: up"},
      {"empty_peer_map.toml", {"fatal"}, "fatal", "fatal 0xE1 0x05: fatal stop"},
      {"stop_after_tuning.toml",
       {"module-reset", "rate-change", "reset", "stopped"},
       "stopped",
       "0xEC: stopped at a stop point"},
      {"hub_ignores_rate_change.toml", {}, "boot_limit", "cut by the boot limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::string page = (dir_ / "page.html").string();
    const ToolResult sim = Tool("simulate " + Library(c.scenario) + " --report '" + page + "'");
    ASSERT_TRUE(fs::exists(page)) << sim.err;
    const std::string html = ReadFile(page);
    // It stands alone: nothing to fetch, nothing to run.
    for (const char* outside : {"<script", "://", " src=", "<link", "url(", "@import"}) {
      EXPECT_EQ(std::string::npos, html.find(outside)) << outside;
    }
    EXPECT_NE(std::string::npos, html.find("@media print"));

    const ToolResult browser = Render(page);
    ASSERT_EQ(0, browser.status) << browser.err;
    const std::string& dom = browser.out;
    ASSERT_NE(std::string::npos, dom.find("</svg>")) << dom.substr(0, 400);
    const int boots = Count(dom, std::regex("<g class=\"boot-row\""));
    const int sections = Count(dom, std::regex("<section class=\"boot\""));
    EXPECT_EQ(sections, boots);
    EXPECT_GT(boots, 0);
    if (!c.ends.empty()) {
      ASSERT_EQ(static_cast<int>(c.ends.size()), boots);
      for (std::size_t i = 0; i < c.ends.size(); ++i) {
        const std::string row = "<g class=\"boot-row\" data-boot=\"" + std::to_string(i + 1) +
                                "\" data-end=\"" + c.ends[i] + "\">";
        EXPECT_NE(std::string::npos, dom.find(row)) << row;
      }
    }
    EXPECT_EQ(boots, Count(dom, std::regex("<text class=\"end\"[^>]*>[^<]+</text>")));
    EXPECT_NE(std::string::npos, dom.find(c.last_label));
    EXPECT_NE(std::string::npos,
              dom.find(std::string("id=\"verdict\" data-end=\"") + c.end_state + "\""));
    EXPECT_NE(std::string::npos, dom.find("Register changes"));
    // The page's words are the board's; the register map names the changes.
    const std::string words = std::regex_replace(
        std::regex_replace(
            dom, std::regex("<style>[^]*?</style>|<table class=\"changes\">[^]*?</table>"), ""),
        std::regex("<[^>]*>"), " ");
    EXPECT_EQ(std::vector<std::string>{}, testing::CodeNames(words));
    // No script error, no load that failed.
    for (const char* error : {"Uncaught", "CONSOLE", "ERR_", "Not allowed to load"}) {
      EXPECT_EQ(std::string::npos, browser.err.find(error)) << browser.err;
    }
  }
}

std::string Logs(const char* name) {
  return "'" + (fs::path(LINKINIT_SOURCE_DIR) / "scenarios" / "logs" / name).string() + "'";
}

// Each boot of a board's log beside the model's codes, as the browser renders
// the page: the first difference outlined in both rows, and the faults that
// explain it in the words of postcodes.
TEST_F(ReportInBrowser, ABoardsLogStandsBesideTheModel) {
  struct Case {
    std::string inputs, log;
    std::vector<const char*> differs;  // data-first-difference of each log boot
    const char* board_code;            // the board's code at the first difference
    const char* model_code;            // the model's
    const char* verdict;               // the log's verdict
  };
  const Case cases[] = {
      {Library("default_road.toml"),
       Logs("link_stops_training.json"),
       {"none", "none", "none", "7", "0", "0"},
       "0xA7",
       "0xAA",
       "The board parts from the model at boot 4: at code 8 of the run, after 0xA5, the board "
       "wrote 0xA7 (link rate selected) where the model writes 0xAA"},
      // From a board's capture, the log in Redfish pages.
      {Library("boards/default_road.lspci"),
       Logs("default_road.page1.json") + " " + Logs("default_road.page2.json"),
       {"none", "none", "none", "none"},
       "",
       "",
       "The board went as the model says on every boot of the log."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs + " " + c.log);
    const std::string page = (dir_ / "page.html").string();
    fs::remove(page);
    const ToolResult sim =
        Tool("simulate " + c.inputs + " --report '" + page + "' --postcodes " + c.log);
    ASSERT_TRUE(fs::exists(page)) << sim.err;
    // The terminal names the page and what the log shows.
    EXPECT_NE(std::string::npos, sim.out.find("the page: " + page + "\n")) << sim.out;
    std::string verdict = c.verdict;
    verdict[0] = 't';
    EXPECT_NE(std::string::npos, sim.out.find("beside the board's log ")) << sim.out;
    EXPECT_NE(std::string::npos, sim.out.find(verdict.substr(0, verdict.size() - 1))) << sim.out;
    const std::string html = ReadFile(page);
    for (const char* outside : {"<script", "://", " src=", "<link", "url(", "@import"}) {
      EXPECT_EQ(std::string::npos, html.find(outside)) << outside;
    }
    const ToolResult browser = Render(page);
    ASSERT_EQ(0, browser.status) << browser.err;
    const std::string& dom = browser.out;
    ASSERT_EQ(static_cast<int>(c.differs.size()),
              Count(dom, std::regex("<div class=\"beside\" data-log-boot=")));
    int parting = 0;
    for (std::size_t i = 0; i < c.differs.size(); ++i) {
      const std::string boot = "data-first-difference=\"" + std::string(c.differs[i]) + "\"";
      EXPECT_NE(std::string::npos, dom.find(boot)) << boot;
      if (std::string(c.differs[i]) != "none") ++parting;
    }
    // Two rows per boot, board and model; the difference in both, with its mark.
    EXPECT_EQ(static_cast<int>(c.differs.size()), Count(dom, std::regex("<tr class=\"board\">")));
    EXPECT_EQ(static_cast<int>(c.differs.size()), Count(dom, std::regex("<tr class=\"model\">")));
    EXPECT_EQ(2 * parting, Count(dom, std::regex("<td class=\"num differs\"")));
    EXPECT_EQ(parting, Count(dom, std::regex("first difference</td>")));
    if (parting != 0) {
      const std::regex board(
          "<tr class=\"board\">(<th>board</th>)?(<td[^>]*>[^<]*</td>)*?"
          "<td class=\"num differs\"[^>]*>" +
          std::string(c.board_code) + "</td>");
      const std::regex model(
          "<tr class=\"model\">(<th>model</th>)?(<td[^>]*>[^<]*</td>)*?"
          "<td class=\"num differs\"[^>]*>" +
          std::string(c.model_code) + "</td>");
      EXPECT_TRUE(std::regex_search(dom, board)) << c.board_code;
      EXPECT_TRUE(std::regex_search(dom, model)) << c.model_code;
      EXPECT_NE(std::string::npos, dom.find("a link that did not train"));
    }
    EXPECT_NE(std::string::npos, dom.find(std::string("data-parts=\"") +
                                          (parting != 0 ? "yes" : "no") + "\">" + c.verdict));
    for (const char* error : {"Uncaught", "CONSOLE", "ERR_", "Not allowed to load"}) {
      EXPECT_EQ(std::string::npos, browser.err.find(error)) << browser.err;
    }
  }
}

// A log the page cannot take stops simulate before it plays: one line, no page.
TEST_F(ToolTest, APageLogThatDoesNotReadGivesOneLine) {
  const std::string page = (dir_ / "page.html").string();
  const std::string bad = Write("bad.json", "{\"Members\": [\n  {\"Id\": \"B1-1\",\n  }\n]}\n");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--report '" + page + "' --postcodes '" + bad + "'", bad + ":3: malformed JSON"},
      {"--report '" + page + "' --postcodes '" + (dir_ / "missing.txt").string() + "'",
       (dir_ / "missing.txt").string()},
      {"--postcodes " + Logs("default_road.txt"), "--postcodes requires --report"},
  };
  for (const auto& c : cases) {
    const ToolResult r = Tool("simulate " + Library("default_road.toml") + " " + c.args);
    EXPECT_EQ(2, r.status) << c.args;
    EXPECT_EQ("", r.out) << c.args;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << c.args << "\n" << r.err;
    EXPECT_EQ(0u, r.err.find("linkinit: " + c.message)) << c.args << "\n" << r.err;
    EXPECT_FALSE(fs::exists(page)) << c.args;
  }
}

}  // namespace
}  // namespace linkinit::testing
