// linkinit decode: what a board shows (progress port, status mailbox, fatal
// history, outcome bits, reset kind), in words.
#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/code_table.h"
#include "model/code_words.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

// Option values as typed. The numbers stay text so that an option left out, which is empty, can be
// told from one given as 0.
struct DecodeArgs {
  std::string progress, mailbox, fatal, outcome_flags, reset_kind;
  bool json = false;
  bool table = false;
};

// Gives nullopt for an option left out and throws UsageError for text that is not a number from 0
// to `max`. Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is octal 8, 10 is ten.
std::optional<std::uint32_t> Number(const std::string& option, const std::string& text,
                                    std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Three refusals: trailing characters (12z), a value beyond 64 bits (ERANGE in errno, hence
  // cleared above), and a first character that is no digit. The last matters because strtoull
  // skips leading blanks and takes a sign, wrapping -1 to the largest value.
  if (*end != '\0' || errno != 0 || std::isdigit(static_cast<unsigned char>(text[0])) == 0) {
    throw UsageError(option + " '" + text + "': not a number");
  }
  // Must come before the narrowing cast, which would turn 0x100000000 into 0.
  if (v > max) throw UsageError(option + " '" + text + "': larger than " + std::to_string(max));
  return static_cast<std::uint32_t>(v);
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::cout << l << "\n";
}

}  // namespace

void AddDecodeCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("decode", "Say in words what a board's codes and registers mean");
  // Static because CLI11 fills these fields and runs the callback while parsing, after this
  // function has returned.
  static DecodeArgs args;
  cmd->add_option("--progress", args.progress, "progress code read off the progress port");
  cmd->add_option("--mailbox", args.mailbox, "status mailbox (hub 00:14.1 register 0x9C)");
  cmd->add_option("--fatal", args.fatal, "fatal history (hub 00:14.1 register 0xA0)");
  cmd->add_option("--outcome-flags", args.outcome_flags, "HostBlock outcome_flags");
  cmd->add_option("--reset-kind", args.reset_kind, "HostBlock reset_kind");
  cmd->add_flag("--table", args.table,
                "every code the module writes, with its meaning, as Markdown (docs/codes.md)");
  cmd->add_flag("--json", args.json,
                "write the decoding as one JSON document (docs/schema/decode.schema.json)");
  cmd->callback([] {
    // Every number is checked before anything is printed, so a bad one is refused even beside
    // --table. The 0xFF limits also keep the later casts to uint8_t lossless.
    const auto progress = Number("--progress", args.progress, 0xFF);
    const auto mailbox = Number("--mailbox", args.mailbox, 0xFFFFFFFF);
    const auto fatal = Number("--fatal", args.fatal, 0xFFFFFFFF);
    const auto flags = Number("--outcome-flags", args.outcome_flags, 0xFFFFFFFF);
    const auto reset_kind = Number("--reset-kind", args.reset_kind, 0xFF);
    if (args.table) {
      std::cout << model::CodeTableMarkdown();
      return;
    }
    // Tests whether a value was given, not whether it is nonzero: --progress 0 is enough.
    if (!progress && !mailbox && !fatal && !flags && !reset_kind) {
      throw UsageError(
          "decode: give at least one of --progress, --mailbox, --fatal, --outcome-flags, "
          "--reset-kind, --table");
    }
    if (args.json) {
      // Keeps keys in the order they are added; an option not given leaves no key.
      nlohmann::ordered_json j;
      if (progress) {
        j["progress"] = {{"value", *progress},
                         {"lines", model::DescribeProgress(static_cast<std::uint8_t>(*progress))}};
      }
      if (mailbox) {
        // The bytes are split from the top down: 0x12345678 gives progress_code 0x12, phase_status
        // 0x34, byte1 0x56 and byte0 0x78, written to the JSON in decimal (18, 52, 86, 120).
        j["mailbox"] = {{"value", *mailbox},
                        {"progress_code", *mailbox >> 24},
                        {"phase_status", (*mailbox >> 16) & 0xFF},
                        {"byte1", (*mailbox >> 8) & 0xFF},
                        {"byte0", *mailbox & 0xFF},
                        {"lines", model::DescribeMailbox(*mailbox)}};
      }
      if (fatal) {
        // Two code and sub-code pairs, the latest in the upper half: 0x0A0B0C0D has last 0x0A/0x0B
        // and before 0x0C/0x0D. The description also takes the mailbox, as an optional that is
        // empty when --mailbox was not given.
        j["fatal"] = {{"value", *fatal},
                      {"last", {{"code", *fatal >> 24}, {"sub_code", (*fatal >> 16) & 0xFF}}},
                      {"before", {{"code", (*fatal >> 8) & 0xFF}, {"sub_code", *fatal & 0xFF}}},
                      {"lines", model::DescribeFatalHistory(*fatal, mailbox)}};
      }
      if (flags) {
        j["outcome_flags"] = {{"value", *flags},
                              {"names", model::OutcomeFlagNames(*flags)},
                              {"lines", model::DescribeOutcomeFlags(*flags)}};
      }
      if (reset_kind) {
        j["reset_kind"] = {
            {"value", *reset_kind},
            {"text", model::DescribeResetKind(static_cast<std::uint8_t>(*reset_kind))}};
      }
      std::cout << j.dump(2) << "\n";
      return;
    }
    if (progress) Print(model::DescribeProgress(static_cast<std::uint8_t>(*progress)));
    if (mailbox) Print(model::DescribeMailbox(*mailbox));
    if (fatal) Print(model::DescribeFatalHistory(*fatal, mailbox));
    if (flags) Print(model::DescribeOutcomeFlags(*flags));
    if (reset_kind)
      std::cout << model::DescribeResetKind(static_cast<std::uint8_t>(*reset_kind)) << "\n";
  });
}

}  // namespace linkinit::tool
