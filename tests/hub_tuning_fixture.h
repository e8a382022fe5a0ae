// The modelled platform for the hub tuning tests: both nodes laid out, the
// register blocks of every port answering, helpers to name them.
#pragma once

#include <string>
#include <vector>

#include "hub_tuning/hub_tuning.h"
#include "model_fixture.h"

namespace linkinit::testing {

inline constexpr u16 kVendor = 0x0ABC;
inline constexpr u32 kDefaultHubParams = 0x11111164;
inline constexpr u32 kAlternativeHubParams = 0x11134141;

inline Bdf HubBlock0(u8 port) {
  return {0, 13, port};
}
inline Bdf HubBlock1(u8 port) {
  return {0, static_cast<u8>(port == 0 ? 16 : 17), 0};
}
inline Bdf CpuBlock0(u8 port) {
  return {kProcessorBus, 2, static_cast<u8>(port == 0 ? 1 : 5)};
}
inline Bdf CpuBlock1(u8 port) {
  return {kProcessorBus, 2, static_cast<u8>(port == 0 ? 0 : 4)};
}
inline constexpr Bdf kMailbox = {0, 20, 1};

class HubTuningTest : public ModelTest {
 protected:
  // Revision 18 sits between every threshold: no port mode, no revision-19
  // setting, block profiles on.
  // Every case starts from a platform of its own.
  void FreshPlatform() {
    p = model::Platform();
    p.set_tracing(true);
    p.set_host_block_address(kHostBlockAddress);
    host().window_base = kWindowBase;
    host().uncore_bus = kProcessorBus;
  }

  void Build(u8 hub_revision = 18) {
    FreshPlatform();
    BuildTopology(hub_revision);
    for (u8 i = 0; i < 2; ++i) {
      Answer(HubBlock0(i), kVendor);
      Answer(HubBlock1(i), kVendor);
      Answer(CpuBlock0(i), kVendor);
      Answer(CpuBlock1(i), kVendor);
    }
    Answer(kMailbox, kVendor);
  }

  PortSettings& CpuSettings(u8 port) { return host().processor_settings.ports[port]; }
  PortSettings& HubSettings(u8 port) { return host().hub_settings.ports[port]; }

  // Register values written to a function, with their offsets, in order.
  std::vector<std::pair<u32, u32>> WritesIn(Bdf f) const {
    std::vector<std::pair<u32, u32>> out;
    const u32 base = Addr(f, 0);
    for (const model::Access& a : p.trace()) {
      if (a.op == model::Op::kWrite && a.address - base < 0x1000) {
        out.emplace_back(a.address - base, static_cast<u32>(a.value));
      }
    }
    return out;
  }

  std::vector<u32> ReadOffsetsIn(Bdf f) const {
    std::vector<u32> out;
    const u32 base = Addr(f, 0);
    for (const model::Access& a : p.trace()) {
      if (a.op == model::Op::kRead && a.address - base < 0x1000) out.push_back(a.address - base);
    }
    return out;
  }

  // Position in the trace of the first access to a register, or -1.
  int FirstAccess(model::Op op, Bdf f, u32 reg) const {
    for (size_t i = 0; i < p.trace().size(); ++i) {
      if (p.trace()[i].op == op && p.trace()[i].address == Addr(f, reg)) return static_cast<int>(i);
    }
    return -1;
  }
};

using Writes = std::vector<std::pair<u32, u32>>;
using RegValues = std::vector<u32>;

}  // namespace linkinit::testing
