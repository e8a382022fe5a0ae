/*
 * Turns the step names used in the code tables into phrases an engineer can read, through one
 * fixed table and exact whole-word lookup. InBoardWords rewrites a complete text word by word,
 * while PhaseAfter finds the row for a progress code and returns the phrase for the first known
 * step in it. Both split text with WordChar and look words up with StepWords, so they agree on
 * what counts as a name. Nothing is modified after start-up, and calls can come in any order.
 */
#include "model/board_words.h"

#include <cctype>

#include "ground/codes.h"

namespace linkinit::model {
namespace {

struct Words {
  const char* step;
  const char* words;
};

// Longer names first where one begins another (DiscoverPorts, DiscoverPort).
constexpr Words kSteps[] = {
    {"ApplyAlternativeModeSettings", "the alternative platform mode settings"},
    {"ApplyFeature22", "the bit 22 port settings"},
    {"ApplyHubLateSetting", "the hub's late port setting"},
    {"ApplyHubPortB48", "the hub port register 0xB48 setting"},
    {"ApplyHubPortConstants", "the hub port constants"},
    {"ApplyHubRev16Settings", "the hub revision 16 settings"},
    {"ApplyHubRev19LateFix", "the hub revision 19 late fix"},
    {"ApplyHubRev19PortSetting", "the hub revision 19 port setting"},
    {"ApplyLinkRate", "applying the link rate"},
    {"ApplyPlatformModeSettings", "the platform mode settings"},
    {"ClearHubReg30EBit4", "clearing bit 4 of hub register 0x30E"},
    {"ConfigureHubPortMasks", "the hub port masks"},
    {"ConfigureHubPorts", "hub port configuration"},
    {"DeriveProcessorNodeId", "port discovery (the processor's node identifier)"},
    {"DetectNodes", "node detection"},
    {"DiscoverNodePorts", "port discovery of a node"},
    {"DiscoverPorts", "port discovery"},
    {"DiscoverPort", "port discovery of a port"},
    {"FindRateSettings", "the caller's rate settings"},
    {"HubParamsMatch", "the comparison with the targets"},
    {"IdentifyProcessor", "processor identity"},
    {"LinkInitEntry", "the call's exit"},
    {"NegotiateLinkOptions", "link option negotiation"},
    {"ParkIdleHubPorts", "idle hub port parking"},
    {"PrepareHubPortControls", "the hub port controls"},
    {"ProgramDefaultHubParams", "the default hub parameter set"},
    {"ProgramHubNodeIds", "hub node identifiers"},
    {"ProgramHubParams", "the hub parameter sets"},
    {"ProgramHubPeerMask", "the hub peer mask"},
    {"ProgramHubPortRegE0", "hub port register 0xE0"},
    {"ProgramLinkSlots", "the processor link slots"},
    {"ProgramNodePorts", "port parameter programming of a node"},
    {"ProgramPortParameters", "port parameter programming"},
    {"PublishContext", "publishing the context address"},
    {"RecordOutcome", "the outcome record"},
    {"RequestLinkReset", "the link reset request"},
    {"SelectLinkRate", "link rate selection"},
    {"SetDefaultPortLayout", "the default port layout"},
    {"SetHubPortMode", "the hub port mode"},
    {"TuneHubLinks", "hub link tuning"},
    {"TuneRev19Links", "the revision 19 link setting sweep"},
};

// The underscore joins a word, so DetectNodes_2 is one unknown word and stays as it is. The cast
// matters because isalnum is undefined for a negative char other than EOF.
bool WordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

// Compares the whole name, case included, so DiscoverPort cannot match DiscoverPorts. The pointer
// refers to a string literal and stays valid after the argument is gone.
const char* StepWords(const std::string& step) {
  for (const Words& w : kSteps) {
    if (step == w.step) return w.words;
  }
  return nullptr;
}

std::string InBoardWords(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Spaces and punctuation are copied one at a time, so the spacing of the text survives.
    if (!WordChar(text[i]) || (i > 0 && WordChar(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && WordChar(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    const char* words = StepWords(word);
    // Unknown words pass through: "DetectNodes, 0xA2" becomes "node detection, 0xA2". The phrase
    // goes straight to the output and is not itself searched for names.
    out += words != nullptr ? words : word;
    i = end;
  }
  return out;
}

std::string PhaseAfter(std::uint8_t progress) {
  for (const ProgressText& p : PROGRESS_TEXTS) {
    if (p.code != progress) continue;
    std::string runs = p.runs;
    // The phase is the first step the table names.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      // This loop advances one character at a time, so without this test the tail of a longer word
      // could be taken for a step name.
      if (i > 0 && WordChar(runs[i - 1])) continue;
      std::size_t end = i;
      while (end < runs.size() && WordChar(runs[end])) ++end;
      if (const char* words = StepWords(runs.substr(i, end - i))) return words;
    }
    // The first row with this code decides; if it names no known step, later rows are not tried.
    return "";
  }
  return "";
}

}  // namespace linkinit::model
