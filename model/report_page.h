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

// A board's POST-code log set beside the model of its inputs.
struct ReportLog {
  std::string files;  // the log's files, as postcodes names them
  std::size_t codes_recorded = 0;
  std::vector<BootBeside> beside;     // one per boot of the log
  std::string empty_note;             // what the model says of a log without a code
  std::vector<std::string> warnings;  // what the files given cannot say
};

// What the page takes from the command line; the rest it says in the
// diagnosis's words, as `simulate` prints them.
struct ReportInputs {
  bool capture = false;                       // the platform is a board's capture
  std::vector<std::string> capture_warnings;  // what a board's capture cannot say
  std::optional<ReportLog> log;
};

// How a boot ended, for the picture's colours: "module-reset" (it reset the
// platform itself), "reset", "rate-change" (asked for them), "up",
// "stopped", "fatal", "hung", "limit" (the last boot's reset, which the
// boot limit cut).
std::string BootEndClass(const BootRecord& b, const BringupResult& r);

// The words of a boot's end as the timeline labels it: "reset the platform
// itself", "asked for a rate-change reset to 3, cut by the boot limit".
std::string BootEndWords(const BootRecord& b, const BringupResult& r);

// Throws ScenarioError for a bad [simulation] or [expect] table.
std::string ReportPage(const Scenario& s, const BringupResult& r, const ReportInputs& inputs);

}  // namespace linkinit::model
