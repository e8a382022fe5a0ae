// The interface between `linkinit bench` and the module's second build, the
// one whose backend does nothing but hand back a traced call's values in
// order (the module's own floor). That build renames the module's namespace
// and entry (see cmake/host.cmake), so nothing here may use either name.
#pragma once

#include <csetjmp>
#include <cstdint>

namespace module_floor {

enum class TapeEnd : std::uint8_t { kReturned, kHalted, kFatal, kOverrun };

// What the module reads, in its order: a load's value, an MSR read as its
// low and high word, CPUID as EAX, EBX, ECX and EDX. Stores and port writes
// only count.
struct Tape {
  const std::uint32_t* next = nullptr;
  const std::uint32_t* end = nullptr;
  std::uint64_t accesses = 0;
  std::uint8_t* host_block = nullptr;
  std::uint32_t host_block_address = 0;
  std::jmp_buf* stop = nullptr;
  TapeEnd how = TapeEnd::kReturned;
};

// The tape the backend plays; set only around a call.
inline Tape* g_tape = nullptr;

[[noreturn]] inline void Stop(TapeEnd how) {
  g_tape->how = how;
  std::longjmp(*g_tape->stop, 1);  // NOLINT(cert-err52-cpp): only module frames lie between
}

inline void Count() {
  ++g_tape->accesses;
}

inline std::uint32_t Next() {
  Tape& t = *g_tape;
  if (t.next == t.end) [[unlikely]]
    Stop(TapeEnd::kOverrun);
  return *t.next++;
}

// One call of the renamed module on `tape`; the HostBlock is the caller's.
TapeEnd Call(Tape& tape);

}  // namespace module_floor
