// A board's recorded POST codes, boot by boot, as engineers bring them: a
// management controller's Redfish PostCodes log (a LogEntryCollection, one
// page or several), one boot's codes as a JSON array (integers, or [time,
// code] pairs), or the hex text of a POST card or logic analyser with a line
// `boot N` before each boot's codes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace linkinit::model {

// One line for the user: "FILE:LINE: what is wrong" or "FILE: entry ID: ...".
class PostLogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LogBoot {
  unsigned number = 0;  // the log's boot number (Redfish boot count, `boot N`)
  std::vector<std::uint8_t> codes;
};

struct PostLog {
  std::vector<std::string> files;
  std::vector<LogBoot> boots;         // by boot number, rising
  std::vector<std::string> warnings;  // what the files given cannot say: a page left out
};

// Each file is read by its form, told by its first character: `{` a Redfish
// LogEntryCollection, `[` a JSON array, anything else text. Redfish entries
// from all pages are ordered by boot count, then by the index in their Id
// ("B4-3": boot 4, third code). A JSON array, or a text file without a `boot`
// line, is one boot, numbered after the highest boot read before it (none
// when it holds no code). Codes of one boot from several files follow each
// other in file order.
PostLog ParsePostLog(const std::vector<std::pair<std::string, std::string>>& files);  // name, text
PostLog ReadPostLog(const std::vector<std::string>& paths);

}  // namespace linkinit::model
