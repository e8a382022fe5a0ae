// linkinit decode: what a board shows (progress port, status mailbox, fatal
// history, outcome bits, reset kind), in words.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "model/code_words.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

struct DecodeArgs {
  std::string progress, mailbox, fatal, outcome_flags, reset_kind;
};

std::optional<std::uint32_t> Number(const std::string& option, const std::string& text,
                                    std::uint32_t max) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || text[0] == '-') {
    throw UsageError(option + " '" + text + "': not a number");
  }
  if (v > max) throw UsageError(option + " '" + text + "': larger than " + std::to_string(max));
  return static_cast<std::uint32_t>(v);
}

void Print(const std::vector<std::string>& lines) {
  for (const std::string& l : lines) std::cout << l << "\n";
}

}  // namespace

void AddDecodeCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("decode", "Say in words what a board's codes and registers mean");
  static DecodeArgs args;
  cmd->add_option("--progress", args.progress, "progress code read off the progress port");
  cmd->add_option("--mailbox", args.mailbox, "status mailbox (hub 0:20.1 register 0x9C)");
  cmd->add_option("--fatal", args.fatal, "fatal history (hub 0:20.1 register 0xA0)");
  cmd->add_option("--outcome-flags", args.outcome_flags, "HostBlock outcome_flags");
  cmd->add_option("--reset-kind", args.reset_kind, "HostBlock reset_kind");
  cmd->callback([] {
    const auto progress = Number("--progress", args.progress, 0xFF);
    const auto mailbox = Number("--mailbox", args.mailbox, 0xFFFFFFFF);
    const auto fatal = Number("--fatal", args.fatal, 0xFFFFFFFF);
    const auto flags = Number("--outcome-flags", args.outcome_flags, 0xFFFFFFFF);
    const auto reset_kind = Number("--reset-kind", args.reset_kind, 0xFF);
    if (!progress && !mailbox && !fatal && !flags && !reset_kind) {
      throw UsageError(
          "decode: give at least one of --progress, --mailbox, --fatal, --outcome-flags, "
          "--reset-kind");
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
