/*
 * Turns raw codes and register values into lines of text by looking them up in the module's code
 * tables and passing the table words through InBoardWords. The Find helpers return a table row or
 * null, and the Describe functions split a value into its parts and word each one. The mailbox is
 * decoded from byte 3 downwards, because the progress code decides which phase statuses apply, and
 * the two together decide which sub-steps do. No state is kept between calls.
 */
#include "model/code_words.h"
#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/board_words.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// What a register of the hub's scratch function reading all ones means.
std::string NothingAnswers(const char* what) {
  return std::string("  all ones: nothing answers at the ") + what +
         ". A read of a function that is not there gives all ones: the configuration window "
         "base used for the read (HostBlock window_base for the module) is not where the "
         "platform's window is, or the hub does not answer at 00:14.1 (not fitted, not "
         "powered or held in reset)";
}

const ProgressText* FindProgress(std::uint8_t code) {
  for (const ProgressText& p : PROGRESS_TEXTS) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

// A row with progress 0 holds for its status under whichever progress code stands. The first pass
// looks for a row of exactly this progress code and the second falls back to the general rows, so
// a specific row wins wherever it stands in the table.
const PhaseStatusText* FindPhaseStatus(std::uint8_t progress, std::uint8_t status) {
  for (const PhaseStatusText& s : PHASE_STATUS_TEXTS) {
    if (s.progress == progress && s.status == status) return &s;
  }
  for (const PhaseStatusText& s : PHASE_STATUS_TEXTS) {
    if (s.progress == 0 && s.status == status) return &s;
  }
  return nullptr;
}

const SubStatusText* FindSubStatus(std::uint8_t progress, std::uint8_t status, std::uint8_t byte,
                                   std::uint8_t value) {
  // A row lists its statuses as a bit mask, so one row can serve several of them. A status from 32
  // up has no place in that mask and is turned away before Statuses() is called.
  if (status >= 32) return nullptr;
  for (const SubStatusText& s : SUB_STATUS_TEXTS) {
    if (s.progress == progress && (s.statuses & Statuses(status)) != 0 && s.byte == byte &&
        s.value == value) {
      return &s;
    }
  }
  return nullptr;
}

const FatalText* FindFatal(std::uint8_t code, std::uint8_t sub_code) {
  for (const FatalText& f : FATAL_TEXTS) {
    if (f.code == code && f.sub_code == sub_code) return &f;
  }
  return nullptr;
}

// The phase that writes statuses under a progress code, for a status that
// has no row of its own.
const char* PhaseUnder(std::uint8_t progress) {
  for (const PhaseStatusText& s : PHASE_STATUS_TEXTS) {
    if (s.progress == progress) return s.phase;
  }
  return nullptr;
}

// One of bytes 1 and 0. A zero byte is shown only when its value means
// something and the other sub-status byte shows the step is under way.
std::string SubStatusLine(std::uint8_t progress, std::uint8_t status, std::uint8_t byte,
                          std::uint8_t value, std::uint8_t other) {
  const std::string head = "  byte " + std::to_string(byte) + " = " + Hex(value, 2) + ": ";
  const SubStatusText* s = FindSubStatus(progress, status, byte, value);
  // A zero can be a real sub-step value or just an unused byte, and the other byte decides. With
  // byte 1 = 0 and byte 0 not zero, a table row for zero is shown; with both zero the line says
  // none even if such a row exists.
  if (value == 0) {
    if (s != nullptr && other != 0)
      return head + InBoardWords(s->step) + ": " + InBoardWords(s->text);
    return head + "none";
  }
  if (s == nullptr) return head + "not a sub-status written under this phase status";
  return head + InBoardWords(s->step) + ": " + InBoardWords(s->text);
}

}  // namespace

std::vector<std::string> DescribeProgress(std::uint8_t code) {
  std::vector<std::string> out;
  const std::string head = "progress " + Hex(code, 2) + ": ";
  const ProgressText* p = FindProgress(code);
  if (p == nullptr) {
    // The code is no progress code, but it may be one of the general phase statuses, which this
    // lookup finds under progress 0.
    const PhaseStatusText* exit = FindPhaseStatus(0, code);
    if (exit != nullptr) {
      out.push_back(head +
                    "never written to the progress port; as the mailbox's phase status "
                    "byte it means " +
                    InBoardWords(exit->text));
    } else {
      out.push_back(head + "not a code the module writes to the progress port");
    }
    return out;
  }
  out.push_back(head + InBoardWords(p->done));
  out.push_back("  runs under it: " + InBoardWords(p->runs));
  return out;
}

std::vector<std::string> DescribeMailbox(std::uint32_t value) {
  std::vector<std::string> out;
  // The casts keep the low eight bits of each shift: 0x12345678 gives progress 0x12, status 0x34,
  // byte 1 0x56 and byte 0 0x78.
  const auto progress = static_cast<std::uint8_t>(value >> 24);
  const auto status = static_cast<std::uint8_t>(value >> 16);
  const auto byte1 = static_cast<std::uint8_t>(value >> 8);
  const auto byte0 = static_cast<std::uint8_t>(value);
  out.push_back("status mailbox " + Hex(value, 8));
  // Tested before the bytes are taken as codes; otherwise a read that nothing answered would be
  // looked up as progress code 0xFF.
  if (value == 0xFFFFFFFFu) {
    out.push_back(NothingAnswers("status mailbox (hub 00:14.1 register 0x9C)"));
    return out;
  }
  const std::string head3 = "  byte 3 = " + Hex(progress, 2) + ": ";
  const ProgressText* p = FindProgress(progress);
  if (progress == 0) {
    out.push_back(head3 +
                  "no progress code: the module has not written the mailbox since the "
                  "hub's scratch registers were last reset");
    return out;
  }
  // Being in the table is not enough: the row must also be marked as going to the mailbox.
  if (p == nullptr || (p->channels & TO_MAILBOX) == 0) {
    out.push_back(head3 + "not a progress code the module writes to the mailbox");
    return out;
  }
  out.push_back(head3 + "last progress code: " + InBoardWords(p->done));
  out.push_back("    runs under it: " + InBoardWords(p->runs));

  const std::string head2 = "  byte 2 = " + Hex(status, 2) + ": ";
  if (status == 0) {
    out.push_back(head2 +
                  "no phase status since the progress code (the phase after it has not "
                  "started, or writes none)");
  } else if (const PhaseStatusText* s = FindPhaseStatus(progress, status)) {
    // Statuses below 0x20 are printed in decimal and the rest in hexadecimal, so 0x1F appears as
    // 31.
    const std::string number = status < 0x20 ? std::to_string(status) : Hex(status, 2);
    out.push_back(head2 + InBoardWords(s->phase) + " status " + number + ": " +
                  InBoardWords(s->text));
  } else {
    const char* phase = PhaseUnder(progress);
    out.push_back(head2 + "not a phase status written under this progress code" +
                  (phase != nullptr ? " (" + InBoardWords(phase) + " writes the statuses here)"
                                    : std::string(" (no phase writes one here)")));
  }
  out.push_back(SubStatusLine(progress, status, 1, byte1, byte0));
  out.push_back(SubStatusLine(progress, status, 0, byte0, byte1));
  return out;
}

std::vector<std::string> DescribeFatalHistory(std::uint32_t value,
                                              std::optional<std::uint32_t> mailbox) {
  std::vector<std::string> out;
  out.push_back("fatal history " + Hex(value, 8));
  if (value == 0xFFFFFFFFu) {
    out.push_back(NothingAnswers("fatal history (hub 00:14.1 register 0xA0)"));
    return out;
  }
  const char* labels[2] = {"  last:   ", "  before: "};
  for (int pair = 0; pair < 2; ++pair) {
    // The last pair sits in the upper half and the one before it in the lower half: the shifts are
    // 24 and 16 for pair 0, then 8 and 0 for pair 1.
    const auto code = static_cast<std::uint8_t>(value >> (24 - 16 * pair));
    const auto sub_code = static_cast<std::uint8_t>(value >> (16 - 16 * pair));
    const std::string head = labels[pair] + Hex(code, 2) + "/" + Hex(sub_code, 2) + ": ";
    if (code == 0 && sub_code == 0) {
      out.push_back(head + "none");
      continue;
    }
    const FatalText* f = FindFatal(code, sub_code);
    if (f == nullptr) {
      out.push_back(head + "not a fatal code pair the module writes");
      continue;
    }
    out.push_back(head + InBoardWords(f->raised_by) + ": " + InBoardWords(f->cause));
    if (pair != 0 || !mailbox.has_value()) continue;
    // The low byte of the mailbox is masked off, so a row value of 0x12345600 fits a mailbox of
    // 0x12345678. A row whose own low byte is not zero could not match.
    if ((*mailbox & 0xFFFFFF00u) == f->mailbox) {
      out.push_back(
          "          the status mailbox stands where this stop leaves it: the stop "
          "of the call the mailbox shows");
    } else {
      out.push_back("          the status mailbox " + Hex(*mailbox, 8) +
                    " is not where this stop leaves it (" + Hex(f->mailbox >> 8, 6) +
                    "xx): the pair is from an earlier call");
    }
  }
  return out;
}

std::string OutcomeFlagNames(std::uint32_t flags) {
  std::string names;
  // Collects the mask of each table row, whether or not its flag is set, so that the second loop
  // prints just the bits that no row covers. Bit 30 without a row comes out as bit30.
  std::uint32_t known = 0;
  for (const OutcomeFlagText& f : OUTCOME_FLAG_TEXTS) {
    known |= f.mask;
    if ((flags & f.mask) == 0) continue;
    if (!names.empty()) names += " ";
    names += f.name;
  }
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint32_t mask = 1u << bit;
    if ((flags & mask) == 0 || (known & mask) != 0) continue;
    if (!names.empty()) names += " ";
    names += "bit" + std::to_string(bit);
  }
  return names.empty() ? "none" : names;
}

std::vector<std::string> DescribeOutcomeFlags(std::uint32_t flags) {
  std::vector<std::string> out;
  out.push_back("outcome_flags " + Hex(flags, 8) + ": " + OutcomeFlagNames(flags));
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint32_t mask = 1u << bit;
    if ((flags & mask) == 0) continue;
    // This text stays unless a row's mask equals exactly this one bit; a row covering two bits
    // would not be found here.
    std::string text = "never set by the module";
    for (const OutcomeFlagText& f : OUTCOME_FLAG_TEXTS) {
      if (f.mask == mask) text = InBoardWords(f.text);
    }
    out.push_back("  bit " + std::to_string(bit) + ": " + text);
  }
  return out;
}

std::string DescribeResetKind(std::uint8_t kind) {
  const std::string head = "reset_kind " + std::to_string(kind) + ": ";
  // The kind is used as the index, so the order of RESET_KIND_TEXTS must follow the kind values.
  // The bound is taken from the array and moves with it when a text is added.
  if (kind < sizeof RESET_KIND_TEXTS / sizeof RESET_KIND_TEXTS[0]) {
    return head + InBoardWords(RESET_KIND_TEXTS[kind]);
  }
  return head + "not a value the module writes";
}

std::string DescribeRateCode(std::uint8_t code) {
  if (code == RATE_NONE) return "0xFF (RATE_NONE)";
  // A ratio of 0 marks a code that is not a rate. RATE_NONE has been dealt with above, so it gets
  // its name and not this text.
  const std::uint8_t ratio = RateRatio(code);
  if (ratio == 0) return std::to_string(code) + " (not a rate code)";
  return std::to_string(code) + " (ratio " + std::to_string(ratio) + ")";
}

}  // namespace linkinit::model
