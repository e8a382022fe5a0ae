/*
 * Renders the module's code tables as one Markdown page. CodeTableMarkdown goes through the tables
 * section by section and appends one row per entry, in table order, to a single string.
 * Descriptive text passes through Cell, which puts it in the board's words and escapes it, while
 * numbers go through the small formatters. The output depends on nothing but the tables and the
 * wording helpers, so it can be compared with a stored page.
 */
#include "model/code_table.h"

#include <fmt/format.h>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/board_words.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// A table cell: the board's words, with nothing that would end the cell.
std::string Cell(const std::string& text) {
  std::string out;
  for (char c : InBoardWords(text)) {
    // Escaping works on the result of InBoardWords, so a bar brought in by the rewording is
    // escaped as well.
    if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Statuses(std::uint32_t set) {
  std::string out;
  for (unsigned s = 0; s < 32; ++s) {
    // Bit s stands for status s, so a set of 0xA lists "1, 3" and an empty set gives an empty
    // cell. The unsigned 1 keeps the shift by 31 well defined.
    if ((set & (1u << s)) != 0) out += (out.empty() ? "" : ", ") + std::to_string(s);
  }
  return out;
}

std::string PhaseStatus(std::uint8_t status) {
  // 0x1F prints as 31, while 0x20 and above print in hexadecimal.
  return status < 0x20 ? std::to_string(status) : Hex(status, 2);
}

}  // namespace

std::string CodeTableMarkdown() {
  std::string out =
      "# Codes the module writes\n\n"
      "Generated from the module's code tables by `linkinit decode --table`; a test fails when "
      "this page and the tables differ. `linkinit decode` says the same for one value read off "
      "a board.\n\n"
      "## Progress codes\n\n"
      "Written to the progress port (0x80 unless the HostBlock names another) and, where the "
      "table says so, to byte 3 of the status mailbox (hub 00:14.1 register 0x9C).\n\n"
      "| Code | Where | Written when | What runs under it |\n|---|---|---|---|\n";
  for (const ProgressText& p : PROGRESS_TEXTS) {
    const char* where = (p.channels & TO_MAILBOX) != 0 ? "port, mailbox" : "port";
    out +=
        fmt::format("| {} | {} | {} | {} |\n", Hex(p.code, 2), where, Cell(p.done), Cell(p.runs));
  }
  out +=
      "\n## Phase statuses\n\n"
      "Byte 2 of the status mailbox, written under the progress code in byte 3 (\"any\": the "
      "call's exit codes, under whatever code stands there).\n\n"
      "| Progress code | Phase | Status | Meaning |\n|---|---|---|---|\n";
  for (const PhaseStatusText& s : PHASE_STATUS_TEXTS) {
    // Progress 0 in this table acts as a wildcard, not as a code, and prints as "any".
    out += fmt::format("| {} | {} | {} | {} |\n", s.progress == 0 ? "any" : Hex(s.progress, 2),
                       Cell(s.phase), PhaseStatus(s.status), Cell(s.text));
  }
  out +=
      "\n## Steps (sub-statuses)\n\n"
      "Bytes 1 and 0 of the status mailbox, under a progress code and phase status.\n\n"
      "| Progress code | Phase statuses | Byte | Value | Step | Meaning |\n"
      "|---|---|---|---|---|---|\n";
  for (const SubStatusText& s : SUB_STATUS_TEXTS) {
    out += fmt::format("| {} | {} | {} | {} | {} | {} |\n", Hex(s.progress, 2),
                       Statuses(s.statuses), s.byte, Hex(s.value, 2), Cell(s.step), Cell(s.text));
  }
  out +=
      "\n## Fatal code pairs\n\n"
      "Byte 3 and byte 2 of the fatal history (hub 00:14.1 register 0xA0); the pair before "
      "moves to bytes 1 and 0. The code alone also goes to the progress port. The mailbox "
      "column is where the status mailbox stands (bytes 3 to 1) when the stop is of the call "
      "the mailbox shows.\n\n"
      "| Code | Sub-code | Raised by | Condition | Mailbox |\n|---|---|---|---|---|\n";
  for (const FatalText& f : FATAL_TEXTS) {
    // The shift drops byte 0, and the format puts xx in its place: 0x12345678 would print as
    // 0x123456xx.
    out += fmt::format("| {} | {} | {} | {} | {}xx |\n", Hex(f.code, 2), Hex(f.sub_code, 2),
                       Cell(f.raised_by), Cell(f.cause), Hex(f.mailbox >> 8, 6));
  }
  out +=
      "\n## Outcome bits\n\nHostBlock `outcome_flags`; the module only adds bits.\n\n"
      "| Mask | Name | Meaning |\n|---|---|---|\n";
  for (const OutcomeFlagText& f : OUTCOME_FLAG_TEXTS) {
    out += fmt::format("| {} | {} | {} |\n", Hex(f.mask, 3), f.name, Cell(f.text));
  }
  out += "\n## Reset kinds\n\nHostBlock `reset_kind`.\n\n| Value | Meaning |\n|---|---|\n";
  // The index is the reset kind's value, so the order of the array carries meaning. The sizeof
  // division gives the entry count only while RESET_KIND_TEXTS is a true array, not a pointer.
  for (std::size_t k = 0; k < sizeof RESET_KIND_TEXTS / sizeof RESET_KIND_TEXTS[0]; ++k) {
    out += fmt::format("| {} | {} |\n", k, Cell(RESET_KIND_TEXTS[k]));
  }
  return out;
}

}  // namespace linkinit::model
