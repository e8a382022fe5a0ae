// The default two-node topology with every port function answering, for the
// link parameter tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ground/outcome.h"
#include "link_params/link_params.h"
#include "model_fixture.h"

namespace linkinit::testing {

// Register blocks of the default port layout.
inline constexpr Bdf kCpuNode{kProcessorBus, 0, 0};
inline constexpr Bdf kCpu0{kProcessorBus, 2, 1};  // processor port 0, block 0
inline constexpr Bdf kCpu0B1{kProcessorBus, 2, 0};
inline constexpr Bdf kCpu1{kProcessorBus, 2, 5};
inline constexpr Bdf kCpu1B1{kProcessorBus, 2, 4};
inline constexpr Bdf kHub0{0, 13, 0};  // hub port 0, block 0
inline constexpr Bdf kHub1{0, 13, 1};
inline constexpr Bdf kHubControl{0, 20, 2};
inline constexpr Bdf kMailbox{0, 20, 1};

class LinkParamsTest : public ModelTest {
 protected:
  void SetUp() override { Build(19); }

  // A fresh platform and HostBlock, so that table cases start alike.
  void Build(u8 hub_revision) {
    p = model::Platform();
    p.set_tracing(true);
    p.set_host_block_address(kHostBlockAddress);
    host().window_base = kWindowBase;
    host().uncore_bus = kProcessorBus;
    BuildTopology(hub_revision);
    host().link_program_mode = 1;
    for (Bdf f : {kCpuNode, kCpu0, kCpu0B1, kCpu1, kCpu1B1, kHub0, kHub1, kHubControl, kMailbox}) {
      Answer(f);
    }
  }

  PortRecord& cpu(u8 i) { return processor().ports[i]; }
  PortRecord& hub_port(u8 i) { return hub().ports[i]; }

  static void SetRange(PortRecord& port, u8 low, u8 high) {
    port.rate[2] = low;
    port.rate[3] = high;
  }

  // Pairs a processor port with a hub port; Link() of the fixture always
  // takes hub port 0.
  void Pair(u8 cpu_index, u8 hub_index) {
    PortRecord& a = cpu(cpu_index);
    PortRecord& h = hub_port(hub_index);
    a.active = 1;
    h.active = 1;
    a.peer = PhysOf(h);
    h.peer = PhysOf(a);
  }

  u32 PhysOf(const PortRecord& port) {
    return kHostBlockAddress + static_cast<u32>(reinterpret_cast<const u8*>(&port) -
                                                reinterpret_cast<const u8*>(&host()));
  }

  // Accesses to one function, in order, as "r 0x0E0" / "w 0x0E0=0x00020000"
  // (reads without their value, so that a case states only what it decides).
  std::vector<std::string> AccessLog(Bdf f, std::vector<u32> regs = {}) const {
    std::vector<std::string> out;
    const u32 base = Addr(f, 0);
    for (const model::Access& a : p.trace()) {
      if (a.op != model::Op::kRead && a.op != model::Op::kWrite) continue;
      if (a.address - base >= 0x1000) continue;
      const u32 reg = a.address - base;
      if (!regs.empty() && std::find(regs.begin(), regs.end(), reg) == regs.end()) continue;
      char line[40];
      if (a.op == model::Op::kRead) {
        std::snprintf(line, sizeof line, "r%u 0x%03X", a.width, reg);
      } else {
        std::snprintf(line, sizeof line, "w%u 0x%03X=0x%08X", a.width, reg,
                      static_cast<u32>(a.value));
      }
      out.emplace_back(line);
    }
    return out;
  }

  // The progress codes written by the call, in order.
  std::vector<u8> Progress() const { return ProgressPortBytes(); }
};

}  // namespace linkinit::testing
