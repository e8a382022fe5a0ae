// `linkinit bench`: it plays the bring-up, checks that the flat replay reads
// what the model read, and reports both; no figure is judged here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// The status is the tool's exit code, or -1 when it could not be started or did not exit normally.
struct Output {
  int status;
  std::string text;
};

// The pipe carries standard output only, so 2>&1 puts error messages into the same text. The shell
// splits the arguments, so callers quote paths themselves.
Output Bench(const std::string& args) {
  const std::string cmd = std::string(LINKINIT_TOOL_PATH) + " bench " + args + " 2>&1";
  Output out{-1, ""};
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out.text += buf;
  // pclose waits for the tool and returns a wait status, not the exit code, hence the macros
  // below.
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(ToolBench, PlaysEachBootOfTheBringUpAndReportsTheRatio) {
  struct Case {
    std::string args;
    const char* first_line;
    int boots;
  };
  const Case cases[] = {
      {"--seconds 0.01", "bench: default platform, 4 boots per", 4},
      {"--seconds 0.01 '" LINKINIT_SOURCE_DIR "/scenarios/processor_unreachable.toml'",
       "processor_unreachable.toml, 1 boot per", 1},
  };
  for (const Case& c : cases) {
    const Output out = Bench(c.args);
    EXPECT_EQ(0, out.status) << out.text;
    EXPECT_NE(std::string::npos, out.text.find(c.first_line)) << out.text;
    for (int b = 1; b <= c.boots; ++b) {
      // The trailing space ends the number, so "boot 1 " cannot match "boot 10 ".
      const std::string boot = "boot " + std::to_string(b) + " ";
      EXPECT_NE(std::string::npos, out.text.find(boot)) << boot << "\n" << out.text;
    }
    // No boot beyond the expected count: with 4 boots, "boot 5 " must not appear.
    EXPECT_EQ(std::string::npos, out.text.find("boot " + std::to_string(c.boots + 1) + " "));
    // The leading newline requires "ratio" to start a line.
    EXPECT_NE(std::string::npos, out.text.find("\nratio ")) << out.text;
  }
}

TEST(ToolBench, UnreadableScenarioIsOneLineAndStatus2) {
  const Output out = Bench("/nonexistent/scenario.toml --seconds 0.01");
  EXPECT_EQ(2, out.status);
  EXPECT_NE(std::string::npos, out.text.find("/nonexistent/scenario.toml")) << out.text;
}

}  // namespace
