// The C++ names a text lets through: words shaped like `DetectNodes`, but
// for the caller's own names from the C header (HostBlock, LinkContext).
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace linkinit::testing {

inline std::vector<std::string> CodeNames(const std::string& text) {
  static const std::regex kCodeName("\\b[A-Z][a-z0-9]+[A-Z][A-Za-z0-9]*\\b");
  std::vector<std::string> out;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), kCodeName);
       m != std::sregex_iterator(); ++m) {
    if (m->str() != "HostBlock" && m->str() != "LinkContext") out.push_back(m->str());
  }
  return out;
}

}  // namespace linkinit::testing
