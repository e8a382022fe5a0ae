// linkinit bench: how fast the modelled platform serves the module. Plays a
// bring-up's calls in a loop with tracing off and, taking turns with them,
// two floors of the same calls: the very same access sequence replayed
// against one flat byte array holding the same register contents (the access
// floor: loads and stores and nothing else, the floor any model of the
// platform can reach), and the module built on a backend that only hands
// back the traced values in order (the module's own floor: its work between
// accesses, with accesses that cost next to nothing). The modelled call can
// come close to the second, never below it.
#include <sched.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model/bringup.h"
#include "model/default_platform.h"
#include "model/platform_model.h"
#include "model/scenario.h"
#include "tool/commands.h"
#include "tool/module_floor/tape.h"

namespace linkinit::tool {
namespace {

using Clock = std::chrono::steady_clock;
using model::Access;
using model::CallEnd;
using model::Op;
using model::Platform;
using model::Scenario;

// What one boot starts from: every function's bytes in the platform's order,
// the processor, and the caller's HostBlock.
struct BootState {
  std::vector<std::array<std::uint8_t, model::kFunctionSize>> functions;
  model::ProcessorState processor;
  HostBlock host_block;
};

struct Boot {
  BootState start;
  BootState end;  // what the call left, the hub's answers to its stores included
  std::vector<Access> trace;
  CallEnd how;
};

BootState Save(const Platform& p) {
  BootState s;
  for (const auto& f : p.functions()) s.functions.push_back(f->bytes);
  s.processor = p.processor();
  s.host_block = p.host_block();
  return s;
}

// Plays the bring-up once as `linkinit simulate` does, with tracing on,
// keeping each boot's start, end and trace.
std::vector<Boot> PlanBringUp(const Scenario& s, model::Bringup& bringup, unsigned boot_limit) {
  const Platform& p = bringup.platform();
  std::vector<Boot> boots;
  for (;;) {
    Boot boot;
    boot.start = Save(p);
    std::memcpy(&boot.start.host_block, s.host_block.data(), HOST_BLOCK_SIZE);  // as Boot lays it
    const model::BootRecord rec = bringup.Boot();
    boot.trace = p.trace();
    boot.how = rec.how;
    boot.end = Save(p);
    boots.push_back(std::move(boot));
    if (boots.size() >= boot_limit) break;
    if (rec.next == model::CallerStep::kReset) {
      bringup.Reset();
    } else if (rec.next == model::CallerStep::kRateChangeReset) {
      bringup.RateChangeReset(rec.new_link_rate);
    } else {
      break;
    }
  }
  return boots;
}

// The flat register space of the replay: the functions side by side, then a
// page of ones for reads of absent functions, a page that swallows writes to
// them, and the processor's few words.
struct FlatLayout {
  std::uint32_t absent_read, absent_write, apic_id, other_read, other_write, io, msr, cpuid;
  std::uint32_t size;
};

struct ReplayOp {
  Op op;
  std::uint8_t width;
  std::uint32_t offset;
  std::uint64_t value;  // the value written; for reads the value the trace expects
};

// A replayed access as the floor plays it: one 32-bit load and store at a
// fixed offset, masked to the access's bytes, with no branch to mispredict.
// A read stores back what it loaded; a 64-bit MSR value is two of them.
struct FlatOp {
  std::uint32_t offset;
  std::uint32_t read_mask;
  std::uint32_t write_mask;
  std::uint32_t value;  // already masked
};

struct Replay {
  FlatLayout layout;
  std::vector<std::vector<ReplayOp>> boots;
  std::vector<std::vector<FlatOp>> flat_ops;
  std::vector<std::vector<std::uint8_t>> starts;  // each boot's flat contents
  std::vector<std::vector<std::uint8_t>> ends;    // and what the model's call left
};

FlatLayout MakeLayout(std::size_t function_count) {
  FlatLayout l;
  std::uint32_t at = static_cast<std::uint32_t>(function_count) * model::kFunctionSize;
  l.absent_read = at;
  at += model::kFunctionSize;
  l.absent_write = at;
  at += model::kFunctionSize;
  l.apic_id = at;
  l.other_read = at + 8;
  l.other_write = at + 16;
  l.io = at + 24;
  l.msr = at + 32;
  l.cpuid = at + 48;
  l.size = at + 64 + 4;  // a masked 32-bit access may read past the last byte
  return l;
}

std::uint32_t Ones(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

std::vector<FlatOp> FlatOps(const std::vector<ReplayOp>& ops) {
  std::vector<FlatOp> out;
  for (const ReplayOp& op : ops) {
    const auto low = static_cast<std::uint32_t>(op.value);
    const auto high = static_cast<std::uint32_t>(op.value >> 32);
    switch (op.op) {
      case Op::kRead:
        out.push_back({op.offset, Ones(op.width), 0, 0});
        break;
      case Op::kWrite:
        out.push_back({op.offset, 0, Ones(op.width), low & Ones(op.width)});
        break;
      case Op::kIoWrite:
        out.push_back({op.offset, 0, 0xFF, low & 0xFF});
        break;
      case Op::kRdmsr:
        out.push_back({op.offset, ~0u, 0, 0});
        out.push_back({op.offset + 4, ~0u, 0, 0});
        break;
      case Op::kWrmsr:
        out.push_back({op.offset, 0, ~0u, low});
        out.push_back({op.offset + 4, 0, ~0u, high});
        break;
      case Op::kCpuid:
        for (std::uint32_t i = 0; i < 4; ++i) out.push_back({op.offset + 4 * i, ~0u, 0, 0});
        break;
      case Op::kHlt:
        break;
    }
  }
  return out;
}

std::vector<std::uint8_t> FlatOf(const BootState& s, const FlatLayout& l) {
  std::vector<std::uint8_t> flat(l.size, 0);
  for (std::size_t i = 0; i < s.functions.size(); ++i) {
    std::memcpy(&flat[i * model::kFunctionSize], s.functions[i].data(), model::kFunctionSize);
  }
  std::memset(&flat[l.absent_read], 0xFF, model::kFunctionSize);
  std::memcpy(&flat[l.apic_id], &s.processor.apic_id, 4);
  std::memcpy(&flat[l.msr], &s.processor.apic_base_msr, 8);
  const std::uint32_t cpuid[4] = {s.processor.cpuid_0b_1_eax, 0, 0, 0};
  std::memcpy(&flat[l.cpuid], cpuid, sizeof cpuid);
  return flat;
}

// Where a traced access lands in the flat array. `apic_base` follows the
// call's writes of MSR 0x1B.
std::uint32_t FlatOffset(const Access& a, std::uint32_t window_base, std::uint64_t& apic_base,
                         const std::vector<int>& slot, const FlatLayout& l) {
  switch (a.op) {
    case Op::kRead:
    case Op::kWrite: {
      const std::uint32_t offset = a.address - window_base;
      if (offset < model::kWindowSize) {
        if ((offset & 0xFFF) + a.width > model::kFunctionSize) {
          throw UsageError("bench: an access crosses into the next function");
        }
        const int f = slot[static_cast<std::uint16_t>(offset >> 12)];
        const std::uint32_t base = f >= 0 ? static_cast<std::uint32_t>(f) * model::kFunctionSize
                                          : (a.op == Op::kRead ? l.absent_read : l.absent_write);
        return base + (offset & 0xFFF);
      }
      if (a.op == Op::kWrite) return l.other_write;
      const bool apic = a.address == (static_cast<std::uint32_t>(apic_base) & 0xFFFFF000u) + 0x20;
      return apic ? l.apic_id : l.other_read;
    }
    case Op::kIoWrite:
      return l.io;
    case Op::kRdmsr:
    case Op::kWrmsr:
      if (a.address != 0x1B) throw UsageError("bench: an MSR other than 0x1B");
      if (a.op == Op::kWrmsr) apic_base = a.value;
      return l.msr;
    case Op::kCpuid:
      if (a.address != 0xB || a.subleaf != 1) throw UsageError("bench: an unexpected CPUID leaf");
      return l.cpuid;
    case Op::kHlt:
      break;
  }
  return 0;
}

// Appends one op to a boot's replay; `sim` is the flat array as the replay
// leaves it so far. A read that would see other than the trace's value
// gets the store the modelled hub made in answer, just before it.
void AppendOp(const ReplayOp& op, std::vector<std::uint8_t>& sim, std::vector<ReplayOp>& ops) {
  if (op.op == Op::kRead) {
    std::uint32_t seen = 0;
    std::memcpy(&seen, &sim[op.offset], op.width);
    if (seen != op.value) {
      ops.push_back(ReplayOp{Op::kWrite, op.width, op.offset, op.value});
      std::memcpy(&sim[op.offset], &op.value, op.width);
    }
  } else if (op.op == Op::kWrite || op.op == Op::kIoWrite || op.op == Op::kWrmsr) {
    const unsigned width = op.op == Op::kWrmsr ? 8 : op.op == Op::kIoWrite ? 1 : op.width;
    std::memcpy(&sim[op.offset], &op.value, width);
  }
  ops.push_back(op);
}

// Turns each traced access into a load or store at a fixed flat offset, as a
// model that had resolved every address in advance would make it. Where the
// modelled hub answered a store by changing a register that a later read
// sees, the replay stores that value just before the read.
Replay MakeReplay(const Platform& p, const std::vector<Boot>& boots) {
  const auto& functions = p.functions();
  std::vector<int> slot(65536, -1);
  for (std::size_t i = 0; i < functions.size(); ++i) slot[functions[i]->key] = static_cast<int>(i);
  Replay r;
  r.layout = MakeLayout(functions.size());
  for (const Boot& boot : boots) {
    r.starts.push_back(FlatOf(boot.start, r.layout));
    r.ends.push_back(FlatOf(boot.end, r.layout));
    std::vector<std::uint8_t> sim = r.starts.back();
    const std::uint32_t window_base = boot.start.host_block.window_base;
    std::uint64_t apic_base = boot.start.processor.apic_base_msr;
    std::vector<ReplayOp> ops;
    for (const Access& a : boot.trace) {
      const std::uint32_t offset = FlatOffset(a, window_base, apic_base, slot, r.layout);
      AppendOp(ReplayOp{a.op, a.width, offset, a.value}, sim, ops);
    }
    r.flat_ops.push_back(FlatOps(ops));
    r.boots.push_back(std::move(ops));
  }
  return r;
}

// The bytes that differ between the boots' starts, that some boot writes or
// that the modelled hub changes, as spans of flat offsets; function i lies at
// i * 4 KiB both in the flat array and in the platform's order. Putting back
// only these before each call keeps the set-up from sweeping the caches.
struct Span {
  std::uint32_t at, length;
};

std::vector<Span> DirtySpans(const Replay& r) {
  std::vector<bool> dirty(r.layout.size, false);
  for (const auto& ops : r.boots) {
    for (const ReplayOp& op : ops) {
      const unsigned width = op.op == Op::kWrite     ? op.width
                             : op.op == Op::kIoWrite ? 1
                             : op.op == Op::kWrmsr   ? 8
                                                     : 0;
      for (unsigned i = 0; i < width; ++i) dirty[op.offset + i] = true;
    }
  }
  for (std::size_t b = 0; b < r.starts.size(); ++b) {
    for (std::uint32_t i = 0; i < r.layout.size; ++i) {
      if (r.starts[b][i] != r.starts[0][i] || r.ends[b][i] != r.starts[b][i]) dirty[i] = true;
    }
  }
  std::vector<Span> spans;
  for (std::uint32_t i = 0; i < r.layout.size; ++i) {
    if (!dirty[i]) continue;
    if (!spans.empty() && spans.back().at + spans.back().length == i &&
        i % model::kFunctionSize != 0) {
      ++spans.back().length;
    } else {
      spans.push_back({i, 1});
    }
  }
  return spans;
}

void Restore(Platform& p, const BootState& s, const std::vector<Span>& spans) {
  const auto& functions = p.functions();
  const std::size_t end = functions.size() * model::kFunctionSize;
  for (const Span& span : spans) {
    if (span.at >= end) continue;
    const std::uint32_t f = span.at / model::kFunctionSize;
    const std::uint32_t o = span.at % model::kFunctionSize;
    std::memcpy(&functions[f]->bytes[o], &s.functions[f][o], span.length);
  }
  p.processor() = s.processor;
  p.host_block() = s.host_block;
}

void Restore(std::vector<std::uint8_t>& flat, const std::vector<std::uint8_t>& start,
             const std::vector<Span>& spans) {
  for (const Span& span : spans) std::memcpy(&flat[span.at], &start[span.at], span.length);
}

// One boot's accesses on the flat array; returns a sum of what was read so
// that no load can be left out.
__attribute__((noinline)) std::uint64_t PlayFlat(const std::vector<FlatOp>& ops,
                                                 std::uint8_t* flat) {
  std::uint64_t sum = 0;
  for (const FlatOp& op : ops) {
    std::uint32_t v;
    std::memcpy(&v, flat + op.offset, 4);
    sum += v & op.read_mask;
    v = (v & ~op.write_mask) | op.value;
    std::memcpy(flat + op.offset, &v, 4);
  }
  return sum;
}

// The replay must read what the model read, or it is not the same work: each
// boot's reads, played from its start, add up to what the trace holds.
void CheckReplay(const Replay& r) {
  for (std::size_t b = 0; b < r.boots.size(); ++b) {
    std::uint64_t expected = 0;
    for (const ReplayOp& op : r.boots[b]) {
      if (op.op == Op::kRead) expected += op.value;
      if (op.op == Op::kRdmsr) expected += (op.value & 0xFFFFFFFFu) + (op.value >> 32);
      if (op.op == Op::kCpuid) expected += op.value;  // EBX, ECX and EDX read 0
    }
    std::vector<std::uint8_t> flat = r.starts[b];
    if (PlayFlat(r.flat_ops[b], flat.data()) != expected) {
      throw UsageError("bench: the flat replay reads another value than the model");
    }
  }
}

// The module's floor: each boot's reads as the floor backend hands them
// back, in the order of the trace.
std::vector<std::uint32_t> TapeOf(const Boot& boot) {
  std::vector<std::uint32_t> tape;
  for (const Access& a : boot.trace) {
    switch (a.op) {
      case Op::kRead:
        tape.push_back(static_cast<std::uint32_t>(a.value));
        break;
      case Op::kRdmsr:
        tape.push_back(static_cast<std::uint32_t>(a.value));
        tape.push_back(static_cast<std::uint32_t>(a.value >> 32));
        break;
      case Op::kCpuid:
        tape.insert(tape.end(), {static_cast<std::uint32_t>(a.value), a.ebx, a.ecx, a.edx});
        break;
      default:
        break;
    }
  }
  return tape;
}

CallEnd EndOf(module_floor::TapeEnd how) {
  switch (how) {
    case module_floor::TapeEnd::kReturned:
      return CallEnd::kReturned;
    case module_floor::TapeEnd::kHalted:
      return CallEnd::kHalted;
    case module_floor::TapeEnd::kFatal:
      return CallEnd::kFatal;
    case module_floor::TapeEnd::kOverrun:
      break;
  }
  return CallEnd::kAccessLimit;
}

// The floor build's HostBlock, at the model's address. Plain bytes: that
// build's records are types of their own, which this side never names.
struct ModuleFloor {
  std::vector<std::vector<std::uint32_t>> tapes;
  alignas(HostBlock) std::array<std::uint8_t, sizeof(HostBlock)> block;
  std::uint32_t block_address;

  void Start(const HostBlock& h) { std::memcpy(block.data(), &h, sizeof h); }
};

module_floor::TapeEnd CallFloor(ModuleFloor& f, std::size_t boot, std::uint64_t& accesses,
                                bool& tape_used_up) {
  const std::vector<std::uint32_t>& tape = f.tapes[boot];
  module_floor::Tape t;
  t.next = tape.data();
  t.end = tape.data() + tape.size();
  t.host_block = f.block.data();
  t.host_block_address = f.block_address;
  const module_floor::TapeEnd how = module_floor::Call(t);
  accesses = t.accesses;
  tape_used_up = t.next == t.end;
  return how;
}

// The floor build must be the same module: each boot ends as the model's
// did, after as many accesses, having read its whole tape and left the same
// HostBlock.
void CheckFloor(ModuleFloor& f, const std::vector<Boot>& boots) {
  for (std::size_t b = 0; b < boots.size(); ++b) {
    f.Start(boots[b].start.host_block);
    std::uint64_t accesses = 0;
    bool used_up = false;
    const CallEnd how = EndOf(CallFloor(f, b, accesses, used_up));
    if (how != boots[b].how || accesses != boots[b].trace.size() || !used_up ||
        std::memcmp(f.block.data(), &boots[b].end.host_block, sizeof(HostBlock)) != 0) {
      throw UsageError("bench: boot " + std::to_string(b + 1) +
                       " on the module's floor build took another path than on the model");
    }
  }
}

// One core for the whole bench, the one it runs on now, so that the sides
// share caches and clock and the scheduler moves none of them. Returns the
// core, or -1 when the process may not choose.
int PinToOneCore() {
  const int core = sched_getcpu();
  if (core < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? core : -1;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// What one steady-clock pair costs, to be taken off each timed call: the
// median of short blocks, so that a block the scheduler interrupted counts
// for nothing.
double TimerCost() {
  constexpr int kBlocks = 101, kRounds = 1000;
  std::vector<double> blocks;
  for (int k = 0; k < kBlocks; ++k) {
    Clock::duration total{};
    for (int i = 0; i < kRounds; ++i) {
      const auto t0 = Clock::now();
      const auto t1 = Clock::now();
      total += t1 - t0;
    }
    blocks.push_back(Seconds(total) / kRounds);
  }
  std::nth_element(blocks.begin(), blocks.begin() + kBlocks / 2, blocks.end());
  return blocks[kBlocks / 2];
}

// The time of every timed call, per side and boot.
enum Side { kModel, kAccessFloor, kModuleFloor, kSides };
constexpr const char* kSideNames[kSides] = {"modelled call", "access floor", "module floor"};

struct Samples {
  std::array<std::vector<std::vector<double>>, kSides> calls;
};

// Runs `call(boot)` for every boot, kBlock rounds, timing only the call; the
// set-up of each (restoring its start) is not timed.
template <typename Setup, typename Call>
double TimeBlock(std::vector<std::vector<double>>& out, std::size_t boots, double timer,
                 Setup&& setup, Call&& call) {
  constexpr int kBlock = 64;
  double spent = 0;
  for (int round = 0; round < kBlock; ++round) {
    for (std::size_t b = 0; b < boots; ++b) {
      setup(b);
      const auto t0 = Clock::now();
      call(b);
      const auto t1 = Clock::now();
      // The budget counts the time spent, timer included: a timer cost read
      // high on a loaded machine must not keep the loop going.
      const double elapsed = Seconds(t1 - t0);
      out[b].push_back(elapsed - timer);
      spent += elapsed;
    }
  }
  return spent;
}

// The three sides take turns in short blocks of rounds, so that all meet the
// same machine load while each runs with its own data in the caches, as it
// would alone.
Samples Measure(Platform& p, const std::vector<Boot>& boots, const Replay& r, ModuleFloor& floor,
                const std::vector<Span>& dirty, double budget, double timer, std::uint64_t& sink) {
  Samples s;
  for (auto& side : s.calls) side.resize(boots.size());
  std::vector<std::uint8_t> flat = r.starts[0];
  p.set_tracing(false);
  double spent = 0;
  while (spent < budget) {
    spent += TimeBlock(
        s.calls[kModel], boots.size(), timer,
        [&](std::size_t b) { Restore(p, boots[b].start, dirty); },
        [&](std::size_t b) {
          const CallEnd how = p.Call();
          if (how != boots[b].how || p.access_count() != boots[b].trace.size()) {
            throw UsageError("bench: a boot took another path than when it was planned");
          }
        });
    spent += TimeBlock(
        s.calls[kAccessFloor], boots.size(), timer,
        [&](std::size_t b) { Restore(flat, r.starts[b], dirty); },
        [&](std::size_t b) { sink += PlayFlat(r.flat_ops[b], flat.data()); });
    spent += TimeBlock(
        s.calls[kModuleFloor], boots.size(), timer,
        [&](std::size_t b) { floor.Start(boots[b].start.host_block); },
        [&](std::size_t b) {
          std::uint64_t accesses = 0;
          bool used_up = false;
          sink += static_cast<std::uint64_t>(CallFloor(floor, b, accesses, used_up)) + accesses;
        });
  }
  return s;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void PrintLine(const std::string& what, double call_seconds, double accesses) {
  std::printf("%-28s %9.0f calls/s %8.3f us/call %6.1f accesses/call %6.2f ns/access\n",
              what.c_str(), 1 / call_seconds, call_seconds * 1e6, accesses,
              call_seconds * 1e9 / accesses);
}

std::string Against(double ratio, double target) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.2f (target %.1f: %s)", ratio, target,
                              ratio <= target ? "met" : "missed");
  return std::string(
      text, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1) : 0);
}

struct BenchOptions {
  std::string scenario_path;
  double seconds = 1.0;
  unsigned runs = 5;
  std::string sweep_path;  // --sweep: a sweep's bring-ups instead
};

void RunBench(const BenchOptions& o) {
  Scenario scenario;
  model::SimulationRules rules;
  try {
    scenario =
        o.scenario_path.empty() ? model::DefaultPlatform() : model::LoadScenario(o.scenario_path);
    rules = model::ReadSimulationRules(scenario);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
  const int core = PinToOneCore();
  model::Bringup bringup(scenario, rules);
  Platform& p = bringup.platform();
  const std::vector<Boot> boots = PlanBringUp(scenario, bringup, rules.boot_limit);
  const Replay replay = MakeReplay(p, boots);
  CheckReplay(replay);
  const std::vector<Span> dirty = DirtySpans(replay);
  ModuleFloor floor;
  for (const Boot& boot : boots) floor.tapes.push_back(TapeOf(boot));
  floor.block_address = p.host_block_address();
  CheckFloor(floor, boots);

  const double timer = TimerCost();
  std::uint64_t sink = 0;
  Measure(p, boots, replay, floor, dirty, o.seconds / 10, timer, sink);  // warm-up
  // Each run gives each side's figure (the mean over the boots of each
  // boot's median call); the bench shows the median run.
  std::array<std::vector<double>, kSides> runs;
  std::array<std::vector<double>, kSides> per_boot;
  for (auto& side : per_boot) side.assign(boots.size(), 0);
  std::size_t calls_per_boot = 0;
  for (unsigned run = 0; run < o.runs; ++run) {
    const Samples samples =
        Measure(p, boots, replay, floor, dirty, o.seconds / o.runs, timer, sink);
    calls_per_boot += samples.calls[kModel][0].size();
    for (int side = 0; side < kSides; ++side) {
      double total = 0;
      for (std::size_t b = 0; b < boots.size(); ++b) {
        const double m = Median(samples.calls[side][b]);
        total += m;
        per_boot[side][b] += m / o.runs;
      }
      runs[side].push_back(total / static_cast<double>(boots.size()));
    }
  }

  std::printf(
      "bench: %s, %zu %s per bring-up, tracing off, %s; median of %u runs of %zu calls "
      "per boot and side\n",
      scenario.path.c_str(), boots.size(), boots.size() == 1 ? "boot" : "boots",
      core >= 0 ? ("pinned to core " + std::to_string(core)).c_str() : "not pinned", o.runs,
      calls_per_boot / o.runs);
  double accesses = 0;
  for (std::size_t b = 0; b < boots.size(); ++b) {
    const double n = static_cast<double>(boots[b].trace.size());
    const std::string name =
        "boot " + std::to_string(b + 1) + " " + model::CallEndName(boots[b].how) + ", ";
    for (int side = 0; side < kSides; ++side)
      PrintLine(name + kSideNames[side], per_boot[side][b], n);
    accesses += n;
  }
  accesses /= static_cast<double>(boots.size());
  std::array<double, kSides> figure{};
  for (int side = 0; side < kSides; ++side) {
    figure[side] = Median(runs[side]);
    const auto [low, high] = std::minmax_element(runs[side].begin(), runs[side].end());
    PrintLine(kSideNames[side], figure[side], accesses);
    std::printf("%-28s runs from %.3f to %.3f us/call\n", "", *low * 1e6, *high * 1e6);
  }
  std::printf(
      "ratio modelled call / module floor %s, modelled call / access floor %s; "
      "timer cost %.0f ns per call taken off\n",
      Against(figure[kModel] / figure[kModuleFloor], 1.3).c_str(),
      Against(figure[kModel] / figure[kAccessFloor], 2.0).c_str(), timer * 1e9);
  if (sink == 1) std::printf("\n");  // keeps the floors' work alive
}

}  // namespace

void AddBenchCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "bench", "Time the modelled call against the access floor and the module's own floor");
  static BenchOptions o;
  cmd->add_option("scenario", o.scenario_path,
                  "scenario file (TOML) whose bring-up to play; default: the default platform");
  cmd->add_option("--seconds", o.seconds, "measured time of all sides together (default 1)")
      ->check(CLI::Range(0.01, 60.0));
  cmd->add_option("--runs", o.runs, "runs whose median is shown (default 5)")
      ->check(CLI::Range(1, 99));
  cmd->add_option("--sweep", o.sweep_path,
                  "time a sweep's bring-ups instead: on one core, on all cores, and its calls");
  cmd->callback([] {
    if (!o.sweep_path.empty()) return RunSweepBench(o.sweep_path, o.seconds, o.runs);
    RunBench(o);
  });
}

}  // namespace linkinit::tool
