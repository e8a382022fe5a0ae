// Encodes scenario files into fuzz inputs: linkinit_fuzz_seed OUT_DIR SCENARIO.toml...
// writes one input per platform a scenario's calls meet (CallPlatforms):
// OUT_DIR/<name>-<k>.bin. Exit 2 on a scenario that does not load.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz/call_platforms.h"
#include "fuzz/fuzz_input.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: linkinit_fuzz_seed OUT_DIR [SCENARIO.toml...]\n";
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  std::filesystem::create_directories(out_dir);
  for (int i = 2; i < argc; ++i) {
    try {
      const auto platforms = linkinit::fuzz::CallPlatforms(linkinit::model::LoadScenario(argv[i]));
      const std::string stem = std::filesystem::path(argv[i]).stem().string();
      for (std::size_t k = 0; k < platforms.size(); ++k) {
        const auto bytes = linkinit::fuzz::EncodeInput(platforms[k]);
        const auto out = out_dir / (stem + "-" + std::to_string(k + 1) + ".bin");
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
          std::cerr << out.string() << ": cannot be written\n";
          return 2;
        }
      }
    } catch (const linkinit::model::ScenarioError& e) {
      std::cerr << e.what() << "\n";
      return 2;
    }
  }
  return 0;
}
