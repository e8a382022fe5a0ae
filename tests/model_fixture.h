// A small modelled platform for unit tests: a HostBlock at a fixed physical
// address, a configuration window, and queries over the recorded accesses.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flow/entry.h"
#include "ground/context.h"
#include "model/platform_model.h"

namespace linkinit::testing {

inline constexpr u32 kWindowBase = 0xE0000000;
inline constexpr u32 kHostBlockAddress = 0x00090000;
inline constexpr u8 kProcessorBus = 0xFF;

struct Bdf {
  u8 bus, device, function;
};

class ModelTest : public ::testing::Test {
 protected:
  ModelTest() {
    p.set_tracing(true);
    p.set_host_block_address(kHostBlockAddress);
    host().window_base = kWindowBase;
    host().uncore_bus = kProcessorBus;
  }

  HostBlock& host() { return p.host_block(); }
  LinkContext& ctx() { return p.host_block().context; }
  NodeRecord& processor() { return ctx().nodes[PROCESSOR_NODE]; }
  NodeRecord& hub() { return ctx().nodes[HUB_NODE]; }

  // A function that answers, with its vendor ID set.
  model::Function& Answer(Bdf f, u16 vendor = 0x1A2B) {
    model::Function& fn = p.AddFunction(f.bus, f.device, f.function);
    std::memcpy(&fn.bytes[0], &vendor, 2);
    return fn;
  }
  void SetReg(Bdf f, u32 reg, u32 value) { p.WriteReg32(f.bus, f.device, f.function, reg, value); }
  u32 Reg(Bdf f, u32 reg) const { return p.ReadReg32(f.bus, f.device, f.function, reg); }

  // The context as the entry leaves it before the first phase: zero-filled,
  // pointers and signatures set (garbage in the area beforehand is wiped).
  void BuildContext() {
    Run([&] {
      MemFill(&ctx(), 0, LINK_CONTEXT_SIZE, 1);
      InitLinkContext(host(), ctx());
    });
  }

  // Both nodes present with the default port layout: processor on
  // kProcessorBus, hub on bus 0; no port active.
  void BuildTopology(u8 hub_revision = 19) {
    BuildContext();
    processor().present = 1;
    processor().bus = kProcessorBus;
    hub().present = 1;
    hub().bus = 0;
    hub().revision = hub_revision;
    static constexpr u8 kDev[2][2][5] = {{{2, 2, 0xFF, 0, 0xFF}, {2, 2, 0xFF, 0, 0xFF}},
                                         {{13, 16, 16, 16, 17}, {13, 17, 16, 16, 17}}};
    static constexpr u8 kFn[2][2][5] = {{{1, 0, 0xFF, 0, 0xFF}, {5, 4, 0xFF, 0, 0xFF}},
                                        {{0, 0, 1, 1, 1}, {1, 0, 1, 1, 1}}};
    for (int n = 0; n < 2; ++n) {
      NodeRecord& node = ctx().nodes[n];
      node.port_count = 2;
      for (u8 i = 0; i < 2; ++i) {
        PortRecord& port = node.ports[i];
        port.bus = node.bus;
        port.index = i;
        for (int k = 0; k < 5; ++k) {
          port.device[k] = kDev[n][i][k];
          port.function[k] = kFn[n][i][k];
        }
      }
    }
  }

  // Links processor port `cpu` with hub port 0 (as discovery pairs them).
  void Link(u8 cpu) {
    PortRecord& a = processor().ports[cpu];
    PortRecord& h = hub().ports[0];
    a.active = 1;
    h.active = 1;
    a.peer = kHostBlockAddress +
             static_cast<u32>(reinterpret_cast<u8*>(&h) - reinterpret_cast<u8*>(&host()));
    h.peer = kHostBlockAddress +
             static_cast<u32>(reinterpret_cast<u8*>(&a) - reinterpret_cast<u8*>(&host()));
  }

  template <typename F>
  model::CallEnd Run(F&& f) {
    return p.Run(std::forward<F>(f));
  }

  u32 Addr(Bdf f, u32 reg) const {
    return kWindowBase + (static_cast<u32>(f.bus) << 20) + (static_cast<u32>(f.device) << 15) +
           (static_cast<u32>(f.function) << 12) + reg;
  }

  std::vector<u32> WritesTo(Bdf f, u32 reg) const {
    return Values(model::Op::kWrite, Addr(f, reg));
  }
  std::vector<u32> ReadsOf(Bdf f, u32 reg) const { return Values(model::Op::kRead, Addr(f, reg)); }
  bool Touched(Bdf f, u32 reg) const {
    return !WritesTo(f, reg).empty() || !ReadsOf(f, reg).empty();
  }

  // Every access to any register of a function.
  size_t AccessesTo(Bdf f) const {
    size_t n = 0;
    const u32 base = Addr(f, 0);
    for (const model::Access& a : p.trace()) {
      if ((a.op == model::Op::kRead || a.op == model::Op::kWrite) && a.address - base < 0x1000) ++n;
    }
    return n;
  }

  // Every configuration read and write except those of the status mailbox.
  std::vector<model::Access> RegisterAccesses() const {
    std::vector<model::Access> out;
    const u32 mailbox = Addr({0, 20, 1}, 0x9C);
    for (const model::Access& a : p.trace()) {
      if (a.op != model::Op::kRead && a.op != model::Op::kWrite) continue;
      if (a.address - kWindowBase >= model::kWindowSize || a.address == mailbox) continue;
      out.push_back(a);
    }
    return out;
  }

  u64 Reg64(Bdf f, u32 reg) const { return (u64{Reg(f, reg + 4)} << 32) | Reg(f, reg); }
  void SetReg64(Bdf f, u32 reg, u64 value) {
    SetReg(f, reg, static_cast<u32>(value));
    SetReg(f, reg + 4, static_cast<u32>(value >> 32));
  }

  std::vector<model::Access> ConfigWrites() const {
    std::vector<model::Access> out;
    for (const model::Access& a : p.trace()) {
      if (a.op == model::Op::kWrite && a.address - kWindowBase < model::kWindowSize)
        out.push_back(a);
    }
    return out;
  }

  std::vector<u8> ProgressPortBytes(u16 port = 0x80) const {
    std::vector<u8> out;
    for (const model::Access& a : p.trace()) {
      if (a.op == model::Op::kIoWrite && a.address == port) out.push_back(static_cast<u8>(a.value));
    }
    return out;
  }

  std::vector<u32> MailboxWrites() const { return WritesTo({0, 20, 1}, 0x9C); }
  // The phase statuses in the order written: mailbox writes that leave bytes
  // 1 and 0 clear with a nonzero byte 2, unless the write before already
  // read the same (a sub-status write of 0 right after a phase status).
  std::vector<u8> PhaseStatuses() const {
    std::vector<u8> out;
    u32 previous = 0xFFFFFFFF;
    for (u32 v : MailboxWrites()) {
      const bool status_write = (v & 0xFFFF) == 0 && (v & 0x00FF0000) != 0;
      if (status_write && v != previous) out.push_back(static_cast<u8>(v >> 16));
      previous = v;
    }
    return out;
  }

  // Trace position of the nth access (from 0) of a kind to a register, or -1.
  int PositionOf(model::Op op, Bdf f, u32 reg, size_t nth = 0) const {
    for (size_t i = 0; i < p.trace().size(); ++i) {
      if (p.trace()[i].op == op && p.trace()[i].address == Addr(f, reg) && nth-- == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
  // Trace position of the mailbox write that sets phase status `status`, or -1.
  int StatusPosition(u8 status) const {
    for (size_t i = 0; i < p.trace().size(); ++i) {
      const model::Access& a = p.trace()[i];
      if (a.op == model::Op::kWrite && a.address == Addr({0, 20, 1}, 0x9C) &&
          (a.value & 0xFFFF) == 0 && (a.value >> 16 & 0xFF) == status)
        return static_cast<int>(i);
    }
    return -1;
  }
  // Positions found (none -1) and strictly increasing.
  static ::testing::AssertionResult InOrder(const std::vector<int>& positions) {
    for (size_t i = 0; i < positions.size(); ++i) {
      if (positions[i] < 0) return ::testing::AssertionFailure() << "step " << i << " missing";
      if (i > 0 && positions[i] <= positions[i - 1])
        return ::testing::AssertionFailure() << "step " << i << " before step " << i - 1;
    }
    return ::testing::AssertionSuccess();
  }

  model::Platform p;

 private:
  std::vector<u32> Values(model::Op op, u32 address) const {
    std::vector<u32> out;
    for (const model::Access& a : p.trace()) {
      if (a.op == op && a.address == address) out.push_back(static_cast<u32>(a.value));
    }
    return out;
  }
};

}  // namespace linkinit::testing
