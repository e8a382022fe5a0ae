// `linkinit sweep`: the shipped sweep and its summary in the docs, the
// known never-up settings of the library under their causes, the rows on
// one thread and on several, the JSON rows of a sample, and Ctrl-C.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "tool_fixture.h"

namespace linkinit::testing {
namespace {

const std::string kSource = LINKINIT_SOURCE_DIR;

// One CSV line into its fields; a quoted field may hold commas and "".
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The rows of a results file by column name.
std::vector<std::map<std::string, std::string>> CsvRows(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> names = CsvFields(lines[0]);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(lines[i]);
    EXPECT_EQ(names.size(), fields.size()) << lines[i];
    std::map<std::string, std::string> row;
    for (std::size_t f = 0; f < names.size() && f < fields.size(); ++f) row[names[f]] = fields[f];
    rows.push_back(std::move(row));
  }
  return rows;
}

// The summary docs/sweeps.md shows: the text block after its last heading.
std::string DocsSummary() {
  const std::string docs = ReadFile(fs::path(kSource) / "docs" / "sweeps.md");
  const std::size_t heading = docs.find("## The shipped sweep");
  const std::size_t start = docs.find("```text\n", heading);
  const std::size_t end = docs.find("```", start + 8);
  if (heading == std::string::npos || start == std::string::npos || end == std::string::npos) {
    return "";
  }
  return docs.substr(start + 8, end - start - 8);
}

class ToolSweep : public ToolTest {
 protected:
  // From the top folder, as the docs run it.
  ToolResult SweepFromTop(const std::string& args) { return Tool("sweep " + args); }
};

TEST_F(ToolSweep, TheShippedSweepIsTheDocsSummaryAndFindsTheKnownNeverUpSettings) {
  const std::string csv = (dir_ / "rows.csv").string();
  const std::string cmd = "cd '" + kSource + "' && '" + LINKINIT_TOOL_PATH +
                          "' sweep scenarios/sweeps/default_modes.toml --out '" + csv + "' >'" +
                          (dir_ / "summary").string() + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  const std::string summary = ReadFile(dir_ / "summary");
  EXPECT_EQ(DocsSummary(), summary) << "docs/sweeps.md: the summary of the shipped sweep is stale";

  // The library's never-up settings, each under its cause, and no other.
  const auto rows = CsvRows(ReadFile(csv));
  ASSERT_EQ(15360u, rows.size());
  for (const auto& row : rows) {
    const bool programming = row.at("host.link_program_mode") != "0";
    const bool no_processor = row.at("absent.processor") == "true";
    const bool two_links = row.at("cable.processor_port1") == "hub_port1";
    const bool wide_field = row.at("host.hub_port0.option0_fields") != "0" &&
                            std::stoi(row.at("host.hub_port0.option0_field_a")) >= 4;
    const std::string& cause = row.at("cause");
    SCOPED_TRACE(row.at("point") + ": " + cause);
    if (no_processor && programming) {
      EXPECT_EQ("boot_limit", row.at("end"));
      EXPECT_NE(std::string::npos, cause.find("without the processor node the link-state summary "
                                              "never holds"));
    } else if (two_links && programming) {
      EXPECT_EQ("boot_limit", row.at("end"));
      EXPECT_NE(std::string::npos,
                cause.find("found 4 link ends in the good state where it expects 2"));
    } else if (wide_field && !no_processor) {
      EXPECT_EQ("boot_limit", row.at("end"));
      EXPECT_NE(std::string::npos, cause.find("asked for a reset (link options changed"));
    } else {
      EXPECT_EQ("up", row.at("end"));
    }
  }
  for (const char* group :
       {"  boot limit: 0xE9 asking for a reset (port parameters programmed); no processor node",
        "  boot limit: 0xE9 asking for a reset (port parameters programmed); 4 link ends in the "
        "good state: ",
        "    settings: absent.processor false; cable.processor_port1 none; "
        "host.hub_port0.option0_field_a 4..7; host.hub_port0.option0_fields 1; "
        "host.link_program_mode 1; the other axes any value"}) {
    EXPECT_NE(std::string::npos, summary.find(group)) << group;
  }
}

// The module's own data (the sweep table of a revision-19 hub) and the
// model's are per thread: several threads give the rows one thread gives.
TEST_F(ToolSweep, RowsDoNotDependOnTheNumberOfThreads) {
  const std::string sweep = "'" + kSource + "/scenarios/sweeps/default_modes.toml'";
  const std::string one = (dir_ / "one.csv").string(), many = (dir_ / "many.csv").string();
  ASSERT_EQ(0, SweepFromTop(sweep + " --sample 3000 --jobs 1 --out '" + one + "'").status);
  ASSERT_EQ(0, SweepFromTop(sweep + " --sample 3000 --jobs 8 --out '" + many + "'").status);
  EXPECT_EQ(ReadFile(one), ReadFile(many));
  EXPECT_EQ(3001u, Lines(ReadFile(one)).size());
}

TEST_F(ToolSweep, ASampleAsJsonRows) {
  const std::string sweep = Write("s.toml",
                                  "base = \"default\"\n[axes]\nhost.link_rate_request = { from "
                                  "= 0, to = 255 }\nprocessor.bus = [0x80, 0xFF]\n");
  const std::string out = (dir_ / "rows.json").string();
  const ToolResult r = SweepFromTop("'" + sweep + "' --sample 40 --seed 9 --out '" + out + "'");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("2 axes, 512 points, a sample of 40\n")) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(ReadFile(out));
  EXPECT_EQ(512, doc["points"]);
  EXPECT_EQ(40, doc["played"]);
  EXPECT_FALSE(doc["cut_short"].get<bool>());
  ASSERT_EQ(40u, doc["rows"].size());
  for (const auto& row : doc["rows"]) {
    const int bus = row["values"]["processor.bus"];
    // A caller that reads the wrong bus never finds the processor.
    EXPECT_EQ(bus == 0xFF, row["end"] == "up") << row.dump();
    EXPECT_GE(row["boots"].get<int>(), 1);
    EXPECT_LE(row["resets"].get<int>(), row["boots"].get<int>());
    EXPECT_FALSE(row["cause"].get<std::string>().empty());
  }
  const std::string again = (dir_ / "again.json").string();
  ASSERT_EQ(0, SweepFromTop("'" + sweep + "' --sample 40 --seed 9 --out '" + again + "'").status);
  EXPECT_EQ(ReadFile(out), ReadFile(again));
}

// Whether process `pid` has a handler for SIGINT, waiting up to a minute
// for it: its /proc status lists the signals it catches.
bool CatchesSigint(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if ((caught & (1ull << (SIGINT - 1))) != 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ctrl-C: the finished rows in a complete file, the summary says so.
TEST_F(ToolSweep, CtrlCKeepsTheFinishedRowsInACompleteFile) {
  const std::string sweep = Write("big.toml",
                                  "base = \"default\"\nmax_points = 1000000\n[axes]\n"
                                  "host.platform_mode = { from = 0, to = 255 }\n"
                                  "host.reg8c_write = { from = 0, to = 255 }\n"
                                  "host.hub_mode_select = { from = 0, to = 5 }\n");
  const std::string csv = (dir_ / "rows.csv").string();
  const std::string summary = (dir_ / "summary").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (std::freopen(summary.c_str(), "w", stdout) == nullptr) ::_exit(99);
    ::execl(LINKINIT_TOOL_PATH, "linkinit", "sweep", sweep.c_str(), "--jobs", "2", "--out",
            csv.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  // Ctrl-C once the sweep listens for it (a slow start, under a sanitizer on
  // a loaded machine, would otherwise meet the default action), then once
  // some rows are done.
  ASSERT_TRUE(CatchesSigint(child));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(130, WEXITSTATUS(status));

  const std::string text = ReadFile(csv);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ('\n', text.back());
  const auto rows = CsvRows(text);
  ASSERT_LT(rows.size(), 393216u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(std::to_string(i), rows[i].at("point"));
    ASSERT_FALSE(rows[i].at("cause").empty()) << i;
  }
  const std::string said = ReadFile(summary);
  EXPECT_NE(std::string::npos, said.find("cut short: interrupted after " +
                                         std::to_string(rows.size()) + " of 393216 points"))
      << said;
  EXPECT_NE(std::string::npos, said.find("up: ")) << said;
}

}  // namespace
}  // namespace linkinit::testing
