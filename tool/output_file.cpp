/*
 * Fills a temporary file, then renames it onto the path; a failure removes the temporary and
 * throws UsageError.
 */
#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "tool/commands.h"

namespace linkinit::tool {

void WriteFileAtomically(const std::string& path, const std::string& content) {
  // The process id keeps concurrent runs off each other's temporary.
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Buffered bytes may fail only when flushed, so the check comes after.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      throw UsageError(path + ": cannot be written");
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw UsageError(path + ": cannot be written");
  }
}

}  // namespace linkinit::tool
