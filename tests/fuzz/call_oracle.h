// What must hold after any one call, whatever the platform and the caller's
// inputs: the call ends within a fixed number of accesses, touches only its
// own parts of the HostBlock and only the configuration window (plus the
// local APIC ID register), and does the same thing every time.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "model/platform_model.h"
#include "model/scenario.h"

namespace linkinit::fuzz {

// Far above what one call needs: the module has no loops that depend on
// what the hardware answers.
inline constexpr std::uint64_t kAccessBound = 20000;

inline bool SameAccess(const model::Access& a, const model::Access& b) {
  return a.op == b.op && a.width == b.width && a.address == b.address && a.value == b.value &&
         a.subleaf == b.subleaf && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

// The HostBlock bytes a call may change: the LinkContext, the outputs (not
// the reserved bytes between them) and the tuning register B defaults that
// the module fills into the processor ports' rate settings.
inline bool ModuleMayWrite(std::uint32_t offset) {
  if (offset >= LINK_CONTEXT_OFFSET && offset < LINK_CONTEXT_OFFSET + LINK_CONTEXT_SIZE) {
    return true;
  }
  if ((offset >= 761 && offset <= 765) || offset == 770 || offset == 771) return true;
  for (std::uint32_t port = 0; port < 2; ++port) {
    for (std::uint32_t rate = 0; rate < 3; ++rate) {
      const std::uint32_t tuning_b = 21 + 84 * port + 15 + 23 * rate + 11;
      if (offset >= tuning_b && offset < tuning_b + 6) return true;
    }
  }
  return false;
}

struct CallRecord {
  model::CallEnd how;
  std::vector<model::Access> trace;
  HostBlock host_block;
};

inline CallRecord RunOnce(const model::Scenario& s) {
  model::Platform p;
  model::ApplyScenario(s, p);
  p.set_tracing(true);
  p.set_access_limit(kAccessBound);
  CallRecord r{p.Call(), p.trace(), {}};
  std::memcpy(&r.host_block, &p.host_block(), HOST_BLOCK_SIZE);
  return r;
}

// Empty when every rule held, else what went wrong, on one line.
inline std::string CheckCall(const model::Scenario& s) {
  std::ostringstream finding;
  const CallRecord first = RunOnce(s);
  if (first.how == model::CallEnd::kAccessLimit) {
    finding << "the call made more than " << kAccessBound << " accesses";
    return finding.str();
  }

  const auto* after = reinterpret_cast<const std::uint8_t*>(&first.host_block);
  for (std::uint32_t i = 0; i < HOST_BLOCK_SIZE; ++i) {
    if (after[i] != s.host_block[i] && !ModuleMayWrite(i)) {
      finding << "HostBlock byte " << i << " changed from " << unsigned{s.host_block[i]} << " to "
              << unsigned{after[i]};
      return finding.str();
    }
  }
  std::uint32_t flags_before;
  std::memcpy(&flags_before, &s.host_block[761], 4);
  if ((first.host_block.outcome_flags & flags_before) != flags_before) {
    finding << "outcome_flags lost bits: " << flags_before << " became "
            << first.host_block.outcome_flags;
    return finding.str();
  }

  std::uint32_t window_base;
  std::memcpy(&window_base, s.host_block.data(), 4);
  std::uint64_t apic_base = s.processor.apic_base_msr;
  for (std::size_t i = 0; i < first.trace.size(); ++i) {
    const model::Access& a = first.trace[i];
    if (a.op == model::Op::kWrmsr && a.address == 0x1B) apic_base = a.value;
    if (a.op != model::Op::kRead && a.op != model::Op::kWrite) continue;
    if (a.address - window_base < model::kWindowSize) continue;
    const std::uint32_t apic_id_reg = (static_cast<std::uint32_t>(apic_base) & 0xFFFFF000u) + 0x20;
    if (a.op == model::Op::kRead && a.width == 4 && a.address == apic_id_reg) continue;
    finding << "access " << i << " (" << (a.op == model::Op::kRead ? "read" : "write") << " width "
            << unsigned{a.width} << " at " << std::hex << "0x" << a.address
            << ") lies outside the configuration window";
    return finding.str();
  }

  const CallRecord second = RunOnce(s);
  if (second.how != first.how) {
    finding << "the same input ended as " << model::CallEndName(first.how) << ", then as "
            << model::CallEndName(second.how);
    return finding.str();
  }
  if (second.trace.size() != first.trace.size()) {
    finding << "the same input made " << first.trace.size() << ", then " << second.trace.size()
            << " accesses";
    return finding.str();
  }
  for (std::size_t i = 0; i < first.trace.size(); ++i) {
    if (!SameAccess(first.trace[i], second.trace[i])) {
      finding << "the same input gave a different access " << i << " the second time";
      return finding.str();
    }
  }
  if (std::memcmp(&first.host_block, &second.host_block, HOST_BLOCK_SIZE) != 0) {
    finding << "the same input left a different HostBlock the second time";
    return finding.str();
  }
  return {};
}

}  // namespace linkinit::fuzz
