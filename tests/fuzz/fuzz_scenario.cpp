// libFuzzer target: any text as a scenario file, and as a board's lspci
// capture. The loader, the readers of its bring-up tables and the capture
// reader either accept it or refuse it with one line; nothing else may happen.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "model/bringup.h"
#include "model/capture.h"
#include "model/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const linkinit::model::Scenario s = linkinit::model::ParseScenario(text, "fuzz.toml");
    linkinit::model::Platform p;
    linkinit::model::ApplyScenario(s, p);
    linkinit::model::ReadSimulationRules(s);
    linkinit::model::ReadExpectation(s);
  } catch (const linkinit::model::ScenarioError& e) {
    const std::string what = e.what();
    if (what.find('\n') != std::string::npos || what.rfind("fuzz.toml", 0) != 0) {
      std::fprintf(stderr, "finding: refusal is not one line naming the file: %s\n", e.what());
      std::abort();
    }
  }
  try {
    std::istringstream in(text);
    linkinit::model::ReadLspciText(in, "fuzz.lspci");
  } catch (const linkinit::model::ScenarioError& e) {
    const std::string what = e.what();
    if (what.find('\n') != std::string::npos || what.rfind("fuzz.lspci", 0) != 0) {
      std::fprintf(stderr, "finding: capture refusal is not one line naming the file: %s\n",
                   e.what());
      std::abort();
    }
  }
  return 0;
}
