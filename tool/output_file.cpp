#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "tool/commands.h"

namespace linkinit::tool {
namespace {

// The write has already failed; a temporary that will not go either is
// left for the user, the error message names the file it was meant for.
void RemoveTemporary(const std::string& temp) {
  static_cast<void>(std::remove(temp.c_str()));
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::string temp = path + ".tmp." + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    if (!out) {
      RemoveTemporary(temp);
      throw UsageError(path + ": cannot be written");
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    RemoveTemporary(temp);
    throw UsageError(path + ": cannot be written");
  }
}

}  // namespace linkinit::tool
