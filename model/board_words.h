// The board's words for the module's phases and steps. The module's code
// tables name the step that writes each code as its code does
// (`DetectNodes`); an engineer at a board reads "node detection". Every text
// the tools take from those tables passes through InBoardWords.
#pragma once

#include <cstdint>
#include <string>

namespace linkinit::model {

// The words for one step name of the code tables, or nullptr when the
// name is not one of them.
const char* StepWords(const std::string& step);

// `text` with every step name replaced by its words.
std::string InBoardWords(const std::string& text);

// The phase that runs after a progress code, in words: "node detection"
// after 0xA2. Empty for a code that starts none.
std::string PhaseAfter(std::uint8_t progress);

}  // namespace linkinit::model
