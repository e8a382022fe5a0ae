// The entry of the module's floor build, called by `linkinit bench`.
#include "flow/entry.h"
#include "tape.h"

namespace module_floor {

TapeEnd Call(Tape& tape) {
  std::jmp_buf stop;
  tape.stop = &stop;
  tape.how = TapeEnd::kReturned;
  g_tape = &tape;
  if (setjmp(stop) == 0)  // NOLINT(cert-err52-cpp): see Stop
    LinkInitEntry(reinterpret_cast<linkinit::HostBlock*>(tape.host_block));
  g_tape = nullptr;
  tape.stop = nullptr;
  return tape.how;
}

}  // namespace module_floor
