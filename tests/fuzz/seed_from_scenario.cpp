// Encodes scenario files into fuzz inputs: linkinit_fuzz_seed OUT_DIR SCENARIO.toml...
// writes OUT_DIR/<name>.bin for each. Exit 2 on a scenario that does not load.
#include <filesystem>
#include <fstream>
#include <iostream>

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
      const auto bytes = linkinit::fuzz::EncodeInput(linkinit::model::LoadScenario(argv[i]));
      const auto out = out_dir / (std::filesystem::path(argv[i]).stem().string() + ".bin");
      std::ofstream file(out, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      if (!file) {
        std::cerr << out.string() << ": cannot be written\n";
        return 2;
      }
    } catch (const linkinit::model::ScenarioError& e) {
      std::cerr << e.what() << "\n";
      return 2;
    }
  }
  return 0;
}
