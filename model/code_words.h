// What a board shows, in words: a progress code read off the progress port,
// the status mailbox and fatal history registers of the hub, the outcome
// bits and reset kind of a HostBlock. The words come from the module's own
// code tables (ground/codes.h, ground/outcome.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace linkinit::model {

// A progress code as the progress port shows it: what is done and what runs
// under it.
std::vector<std::string> DescribeProgress(std::uint8_t code);

// The status mailbox: byte 3 the last progress code (and so the phase that
// runs after it), byte 2 that phase's status, bytes 1 and 0 its sub-step.
std::vector<std::string> DescribeMailbox(std::uint32_t value);

// Both code pairs of the fatal history. With the mailbox read at the same
// time, says whether the last pair is the stop of the call the mailbox shows.
std::vector<std::string> DescribeFatalHistory(std::uint32_t value,
                                              std::optional<std::uint32_t> mailbox = {});

// The outcome bits by name, one line each, after a summary line.
std::vector<std::string> DescribeOutcomeFlags(std::uint32_t flags);
// "COMPLETE RESET_A ..." or "none".
std::string OutcomeFlagNames(std::uint32_t flags);

std::string DescribeResetKind(std::uint8_t kind);

// A rate code and its link ratio: "2 (ratio 22)", "0xFF (RATE_NONE)".
std::string DescribeRateCode(std::uint8_t code);

}  // namespace linkinit::model
