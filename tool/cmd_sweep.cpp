// linkinit sweep SWEEP.toml [--jobs N] [--sample N --seed S] [--out FILE]:
// the bring-up of every point of a settings sweep, on all cores, one row
// per point, and a summary.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "model/sweep.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

namespace fs = std::filesystem;

// Shared by the signal handler, the workers and the waiting loop in RunSweep. A signal handler may
// use an atomic when it is lock-free, which the assertion below checks at compile time.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  g_interrupted.store(true);
}

// Ctrl-C sets the flag for the time of the sweep; workers then take no new point.
class InterruptFlag {
 public:
  InterruptFlag() {
    // Cleared before the handler is installed; the other way round, a Ctrl-C arriving in between
    // would be lost.
    g_interrupted.store(false);
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The earlier action is kept so that the destructor can put it back, whether RunSweep returns
    // or throws. Copying is deleted because a copy would restore it a second time.
    sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptFlag() { sigaction(SIGINT, &previous_, nullptr); }
  InterruptFlag(const InterruptFlag&) = delete;
  InterruptFlag& operator=(const InterruptFlag&) = delete;

 private:
  struct sigaction previous_ = {};
};

void DrawProgress(std::uint64_t done, std::uint64_t total) {
  constexpr int kWidth = 40;
  // Whole-number division rounds down: 3 of 8 points gives 40 * 3 / 8 = 15 marks. An empty sweep
  // shows a full bar and avoids dividing by zero.
  const int filled = total == 0 ? kWidth : static_cast<int>(kWidth * done / total);
  static_cast<void>(
      std::fprintf(stderr, "\r[%s%s] %llu/%llu points", std::string(filled, '#').c_str(),
                   std::string(kWidth - filled, ' ').c_str(), static_cast<unsigned long long>(done),
                   static_cast<unsigned long long>(total)));
  static_cast<void>(std::fflush(stderr));
}

struct SweepArgs {
  std::string file;
  unsigned jobs = 0;
  std::uint64_t sample = 0;
  std::uint64_t seed = 1;
  std::string out;
};

int RunSweep(const SweepArgs& args) {
  // Checked before the sweep is loaded, so a wrong file name does not surface after a long run.
  // The comparison is case-sensitive.
  const std::string ext = fs::path(args.out).extension().string();
  if (!args.out.empty() && ext != ".csv" && ext != ".json") {
    throw UsageError(args.out + ": the results file must end in .csv or .json");
  }
  model::Sweep sweep;
  std::vector<std::uint64_t> points;
  try {
    sweep = model::LoadSweep(args.file);
    // A sample of 0 means the option was not given, and is passed on as no sample size. The option
    // itself starts at 1.
    points = model::ChoosePoints(
        sweep, args.sample == 0 ? std::nullopt : std::optional<std::uint64_t>(args.sample),
        args.seed);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }

  // Workers take the points in order, so the finished ones are always the
  // first ones, whenever the sweep is cut short.
  const unsigned jobs =
      args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  // Sized up front so that each worker writes to its own element, without a lock and without the
  // vector moving.
  std::vector<model::PointResult> rows(points.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<bool> failed{false};
  std::string failure;
  InterruptFlag interrupt;
  auto work = [&] {
    try {
      for (;;) {
        if (g_interrupted.load() || failed.load()) return;
        // The atomic add hands each index to one worker. The stop flags are tested before it, so
        // an index once taken is played to its end unless PlayPoint throws.
        const std::size_t i = next.fetch_add(1);
        if (i >= points.size()) return;
        rows[i] = model::PlayPoint(sweep, points[i]);
        done.fetch_add(1);
      }
    } catch (const std::exception& e) {
      // The exchange lets just the first failing worker write the message. It is read after the
      // joins, when no worker can still be writing.
      if (!failed.exchange(true)) failure = e.what();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs && j < points.size(); ++j) workers.emplace_back(work);
  const bool bar = ::isatty(STDERR_FILENO) != 0;
  // The main thread only waits and draws, looking every 100 ms. The workers watch the same flags,
  // so the joins below wait at most for the points already in hand.
  while (done.load() < points.size() && !g_interrupted.load() && !failed.load()) {
    if (bar) DrawProgress(done.load(), points.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& t : workers) t.join();
  if (bar) {
    DrawProgress(done.load(), points.size());
    static_cast<void>(std::fprintf(stderr, "\n"));
  }
  if (failed.load()) throw std::runtime_error(failure);

  // Workers that find no point left still raise the counter, so it can pass the number of points
  // and is capped. If Ctrl-C stops 100 points with 37 handed out, 37 rows are kept and the sweep
  // counts as cut short.
  const std::size_t finished = std::min(next.load(), points.size());
  rows.resize(finished);
  const bool cut_short = finished < points.size();
  if (!args.out.empty()) {
    WriteFileAtomically(args.out, ext == ".csv" ? model::RowsCsv(sweep, rows)
                                                : model::RowsJson(sweep, rows, cut_short));
  }
  std::cout << model::SweepSummary(sweep, rows, points.size(), cut_short);
  // 130 is the shell's usual status for a program ended by Ctrl-C: 128 plus signal number 2. A
  // Ctrl-C after the last point was taken still gives 0.
  return cut_short ? 130 : 0;
}

}  // namespace

void AddSweepCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "sweep", "Play the bring-up of every point of a settings sweep and summarise them");
  // Static for the callback, which reads the parsed values after this function has returned.
  static SweepArgs args;
  cmd->add_option("sweep", args.file, "sweep file (TOML): a base and its axes")->required();
  cmd->add_option("--jobs", args.jobs, "threads (default: one per core)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("--sample", args.sample, "play this many points drawn at random")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
  cmd->add_option("--seed", args.seed, "seed of the sample (default 1)");
  cmd->add_option("--out", args.out, "results, one row per point: FILE.csv or FILE.json");
  cmd->callback([] {
    const int status = RunSweep(args);
    if (status != 0) throw ExitStatus{status};
  });
}

}  // namespace linkinit::tool
