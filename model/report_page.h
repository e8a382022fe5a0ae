// A bring-up as one self-contained HTML page: a timeline picture with a row
// per boot, each boot's progress codes in words, what it asked of the
// caller and its register changes with the changed fields decoded, the
// inputs with their warnings, and the verdict; with a board's POST-code log,
// each boot's codes beside the model's. Inline CSS and SVG only: no
// script, no network, no other file; it prints as it shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/post_codes.h"
#include "model/scenario.h"

namespace linkinit::model {

// The sentences the command line prints for the same bring-up, so that the
// page and the terminal say the same thing.
struct ReportBootTexts {
  std::string ended, asked, caller;
};

// A board's POST-code log set beside the model of its inputs.
struct ReportLog {
  std::string files;  // the log's files, as postcodes names them
  std::size_t codes_recorded = 0;
  std::vector<BootBeside> beside;  // one per boot of the log
  std::string empty_note;          // what the model says of a log without a code
};

struct ReportTexts {
  std::string platform;                       // the bring-up's first line
  bool capture = false;                       // the platform is a board's capture
  std::vector<std::string> capture_warnings;  // what a board's capture cannot say
  std::vector<std::string> input_warnings;    // the caller's settings that will hurt
  std::vector<ReportBootTexts> boots;         // one per boot of the result
  std::string verdict;                        // the last line: boots, end state, why
  std::string expectation;                    // "expectation met", ... or empty
  std::optional<ReportLog> log;
};

// How a boot ended, for the picture's colours: "reset", "rate-change",
// "up", "stopped", "fatal", "hung", "limit" (a reset the caller did not
// carry out).
std::string BootEndClass(const BootRecord& b, const BringupResult& r);

// The changed fields of a register, in bit ranges: "bits 15:8 0x0C -> 0x10",
// "bit 17 set"; the status mailbox by its bytes.
std::string ChangedFields(const RegisterChange& c);

std::string ReportPage(const Scenario& s, const BringupResult& r, const ReportTexts& texts);

}  // namespace linkinit::model
