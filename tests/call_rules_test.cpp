// The fuzz target's rules (fuzz/call_oracle.h) on every call of every
// scenario of the library and on every saved fuzz input that once broke them, so that the
// plain and the sanitizer test runs check them too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/call_oracle.h"
#include "fuzz/call_platforms.h"
#include "fuzz/fuzz_input.h"

namespace {

namespace fs = std::filesystem;

// Runs modelled calls and raw byte inputs through CheckCall, where an empty string counts as a
// pass. FilesIn supplies the paths for the first two tests, which skip when it finds nothing; the
// other tests build their data in memory. Those pin the byte format, with EncodeInput followed by
// DecodeInput and with inputs DecodeInput must refuse, and the offsets ModuleMayWrite accepts.
std::vector<fs::path> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // The extension is compared with its dot; an empty one takes every entry, which is how the
    // saved inputs are listed.
    if (extension.empty() || entry.path().extension() == extension) out.push_back(entry.path());
  }
  // directory_iterator promises no order, so without the sort failures could come out in a
  // different order on each machine.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CallRules, HoldForEveryLibraryScenario) {
  const auto scenarios = FilesIn(fs::path(LINKINIT_SOURCE_DIR) / "scenarios", ".toml");
  if (scenarios.empty()) GTEST_SKIP() << "no scenarios/*.toml";
  for (const fs::path& path : scenarios) {
    const auto platforms =
        linkinit::fuzz::CallPlatforms(linkinit::model::LoadScenario(path.string()));
    for (std::size_t k = 0; k < platforms.size(); ++k) {
      EXPECT_EQ("", linkinit::fuzz::CheckCall(platforms[k])) << path << ", call " << k + 1;
    }
  }
}

TEST(CallRules, HoldForEverySavedFuzzInput) {
  const auto inputs = FilesIn(fs::path(LINKINIT_SOURCE_DIR) / "tests" / "fuzz" / "regressions", "");
  if (inputs.empty()) GTEST_SKIP() << "no saved fuzz inputs";
  for (const fs::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes, which formatted reading would skip.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto s = linkinit::fuzz::DecodeInput(bytes.data(), bytes.size());
    // An assertion rather than an expectation, because the next line dereferences s.
    ASSERT_TRUE(s.has_value()) << path;
    EXPECT_EQ("", linkinit::fuzz::CheckCall(*s)) << path;
  }
}

// The seed converter's encoding reads back as the scenario it came from.
TEST(CallRules, InputEncodingRoundTrips) {
  linkinit::model::Scenario s;
  s.host_block_address = 0x00123456;
  s.processor = {0x12345678FEE00900ull, 0x01000000, 3};
  for (std::size_t i = 0; i < s.host_block.size(); ++i) {
    // The product wraps at 256 (37 * 7 = 259 is stored as 3), and as 7 is odd no value repeats
    // within 256 bytes, so a shifted byte shows.
    s.host_block[i] = static_cast<std::uint8_t>(i * 7);
  }
  linkinit::model::FunctionSpec many{0xFF, 2, 1, {}};
  // 300 registers at offsets 0 to 1196, a count too large for one byte.
  for (std::uint32_t reg = 0; reg < 300 * 4; reg += 4) many.registers.emplace_back(reg, reg * 3);
  s.functions = {many, {0, 20, 2, {{0xCC, 0x400}, {0xFFC, 0xDEADBEEF}}}};
  const auto bytes = linkinit::fuzz::EncodeInput(s);
  const auto back = linkinit::fuzz::DecodeInput(bytes.data(), bytes.size());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(s.host_block_address, back->host_block_address);
  EXPECT_EQ(s.processor.apic_base_msr, back->processor.apic_base_msr);
  EXPECT_EQ(s.processor.apic_id, back->processor.apic_id);
  EXPECT_EQ(s.processor.cpuid_0b_1_eax, back->processor.cpuid_0b_1_eax);
  EXPECT_EQ(s.host_block, back->host_block);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> regs_a, regs_b;
  for (const auto& f : back->functions) {
    // Registers are gathered by device and appended, so a function may come back in several pieces
    // as long as their order holds.
    auto& into = f.device == 2 ? regs_a : regs_b;
    into.insert(into.end(), f.registers.begin(), f.registers.end());
  }
  EXPECT_EQ(many.registers, regs_a);
  EXPECT_EQ(s.functions[1].registers, regs_b);
}

TEST(CallRules, InputsAScenarioCannotStateAreRefused) {
  std::vector<std::uint8_t> bytes(linkinit::fuzz::kFixedSize, 0);
  EXPECT_FALSE(linkinit::fuzz::DecodeInput(bytes.data(), bytes.size()).has_value());  // at 0
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;  // past 4 GiB - 772
  EXPECT_FALSE(linkinit::fuzz::DecodeInput(bytes.data(), bytes.size()).has_value());
  // The address is now 0xFFFFFCFC, low byte first, which is 4 GiB - 772.
  bytes[0] = bytes[1] = 0xFC;  // the highest that fits
  EXPECT_TRUE(linkinit::fuzz::DecodeInput(bytes.data(), bytes.size()).has_value());
}

TEST(CallRules, HostBlockBytesTheModuleMayWrite) {
  struct Case {
    std::uint32_t offset;
    bool may;
  };
  // Neighbours such as 441/442, 765/766, 769/770 and 52/53 stand on both sides of a limit, so a
  // range that is off by one fails.
  const Case cases[] = {
      {0, false},   {441, false}, {442, true},  {760, true},  {761, true}, {765, true},
      {766, false}, {769, false}, {770, true},  {771, true},  {46, false}, {47, true},
      {52, true},   {53, false},  {70, true},   {98, true},   {177, true}, {182, true},
      {183, false}, {224, false}, {308, false}, {374, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.may, linkinit::fuzz::ModuleMayWrite(c.offset)) << c.offset;
}

}  // namespace
