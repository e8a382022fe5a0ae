// linkinit bench --sweep SWEEP.toml: how fast a sweep plays its points.
// Bring-ups per second on one core and on every core, and the time of one
// point against the time of the module calls it makes, timed alone as
// `bench` times them (tracing off, the start of each call restored untimed).
// The one core and the calls alone share one pinned core; each figure is
// the median of the runs.
#include <sched.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "model/sweep.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the calling thread on `core` alone (all of them for -1) and gives
// back the cores it could run on before.
cpu_set_t PinTo(int core, const cpu_set_t* restore = nullptr) {
  cpu_set_t before;
  CPU_ZERO(&before);
  sched_getaffinity(0, sizeof before, &before);
  cpu_set_t set;
  CPU_ZERO(&set);
  if (restore != nullptr) {
    set = *restore;
  } else if (core >= 0) {
    CPU_SET(core, &set);
  } else {
    set = before;
  }
  sched_setaffinity(0, sizeof set, &set);
  return before;
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct Rates {
  double wall;  // bring-ups per second
  double cpu;   // bring-ups per second of processor time the threads got
};

// Plays the points over and over on `threads` threads for `budget` seconds.
// One thread runs on `core` when it is given.
Rates Rate(const model::Sweep& sweep, const std::vector<std::uint64_t>& points, unsigned threads,
           double budget, int core = -1) {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> played{0};
  std::atomic<std::uint64_t> cpu_ns{0};
  auto work = [&](unsigned start) {
    if (threads == 1 && core >= 0) PinTo(core);
    const double cpu0 = ThreadCpuSeconds();
    std::uint64_t n = 0;
    for (std::size_t i = start; !stop.load(std::memory_order_relaxed); ++i) {
      model::PlayPoint(sweep, points[i % points.size()]);
      ++n;
    }
    played.fetch_add(n);
    cpu_ns.fetch_add(static_cast<std::uint64_t>((ThreadCpuSeconds() - cpu0) * 1e9));
  };
  const auto t0 = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(work, static_cast<unsigned>(t * points.size() / threads));
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(budget));
  stop.store(true);
  for (std::thread& w : workers) w.join();
  const double n = static_cast<double>(played.load());
  return Rates{n / Seconds(Clock::now() - t0), n / (static_cast<double>(cpu_ns.load()) * 1e-9)};
}

struct BootStart {
  std::vector<std::array<std::uint8_t, model::kFunctionSize>> functions;
  model::ProcessorState processor;
};

// The module calls of one point's bring-up, each timed alone: the median of
// `rounds` calls from the boot's own start. Returns their sum.
double CallTime(const model::Sweep& sweep, std::uint64_t point, int rounds) {
  model::Scenario s;
  model::SimulationRules rules;
  model::PointPlatform(sweep, model::PointValues(sweep, point), s, rules);
  model::Bringup bringup(s, rules);
  model::Platform& p = bringup.platform();
  std::vector<BootStart> starts;
  for (unsigned boot = 1;; ++boot) {
    BootStart start;
    for (const auto& f : p.functions()) start.functions.push_back(f->bytes);
    start.processor = p.processor();
    starts.push_back(std::move(start));
    const model::BootRecord rec = bringup.Boot();
    if (boot >= rules.boot_limit) break;
    if (rec.next == model::CallerStep::kReset) {
      bringup.Reset();
    } else if (rec.next == model::CallerStep::kRateChangeReset) {
      bringup.RateChangeReset(rec.new_link_rate);
    } else {
      break;
    }
  }
  p.set_tracing(false);
  double total = 0;
  std::vector<double> times(static_cast<std::size_t>(rounds));
  for (const BootStart& start : starts) {
    for (double& t : times) {
      for (std::size_t f = 0; f < start.functions.size(); ++f) {
        p.functions()[f]->bytes = start.functions[f];
      }
      p.processor() = start.processor;
      std::memcpy(&p.host_block(), s.host_block.data(), HOST_BLOCK_SIZE);
      const auto t0 = Clock::now();
      p.Call();
      t = Seconds(Clock::now() - t0);
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    total += times[static_cast<std::size_t>(rounds / 2)];
  }
  return total;
}

}  // namespace

void RunSweepBench(const std::string& sweep_path, double budget, unsigned runs) {
  model::Sweep sweep;
  std::vector<std::uint64_t> points;
  try {
    sweep = model::LoadSweep(sweep_path);
    points = model::ChoosePoints(sweep, std::uint64_t{512}, 1);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int core = sched_getcpu();
  Rate(sweep, points, 1, budget / 10, core);  // warm-up
  std::vector<double> one_runs, all_runs, one_cpu_runs, all_cpu_runs, call_runs;
  for (unsigned run = 0; run < runs; ++run) {
    const Rates one_core = Rate(sweep, points, 1, budget / 2 / runs, core);
    const Rates all_cores = Rate(sweep, points, cores, budget / 2 / runs);
    one_runs.push_back(one_core.wall);
    one_cpu_runs.push_back(one_core.cpu);
    all_runs.push_back(all_cores.wall);
    all_cpu_runs.push_back(all_cores.cpu);
    const cpu_set_t before = PinTo(core);
    double calls = 0;
    for (std::uint64_t point : points) calls += CallTime(sweep, point, 15);
    PinTo(-1, &before);
    call_runs.push_back(calls / static_cast<double>(points.size()));
  }
  const double one = Median(one_runs), all = Median(all_runs), calls = Median(call_runs);

  std::printf(
      "bench --sweep: %s, %zu of its %llu points played over and over; %s; median of %u runs\n",
      sweep.path.c_str(), points.size(), static_cast<unsigned long long>(sweep.points),
      core >= 0 ? ("one core and the calls pinned to core " + std::to_string(core)).c_str()
                : "not pinned",
      runs);
  std::printf("one core         %9.0f bring-ups/s %8.2f us/bring-up\n", one, 1e6 / one);
  std::printf("%2u cores         %9.0f bring-ups/s %8.2f us/bring-up\n", cores, all, 1e6 / all);
  std::printf("module calls     %9.0f bring-ups/s %8.2f us/bring-up (the same calls timed alone)\n",
              1 / calls, calls * 1e6);
  std::printf("all cores / (cores x one core) %.2f (target >= 0.8)\n", all / (cores * one));
  std::printf("  the same per second of processor time: %.2f (what other jobs leave out)\n",
              Median(all_cpu_runs) / Median(one_cpu_runs));
  std::printf("one core / module calls        %.2f (target <= 1.5)\n", 1 / one / calls);
}

}  // namespace linkinit::tool
