// libFuzzer target: one call of the module on the platform that the input
// bytes describe (tests/fuzz/fuzz_input.h), then the rules of call_oracle.h.
#include <cstdio>
#include <cstdlib>

#include "fuzz/call_oracle.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto scenario = linkinit::fuzz::DecodeInput(data, size);
  if (!scenario) return -1;  // not a platform a scenario can describe: keep out of the corpus
  const std::string finding = linkinit::fuzz::CheckCall(*scenario);
  if (!finding.empty()) {
    std::fprintf(stderr, "finding: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
