// Every progress code, phase status, sub-step, fatal code pair, outcome bit
// and reset kind the module writes, with its meaning, as one Markdown page
// built from the module's own code tables: docs/codes.md is this page
// (`linkinit decode --table`), and a test fails when the two differ.
#pragma once

#include <string>

namespace linkinit::model {

std::string CodeTableMarkdown();

}  // namespace linkinit::model
