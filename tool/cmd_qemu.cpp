// linkinit qemu SCENARIO|DIR...: each scenario once on a bare 32-bit CPU under
// QEMU (the test kernel of target/qemu/ calling linkinit.bin) and once on the
// modelled platform; one line per scenario, a summary, exit 1 on a mismatch.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "model/qemu_compare.h"
#include "model/scenario.h"
#include "model/text_format.h"
#include "model/trace_json.h"
#include "target/qemu/kernel_input.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

namespace fs = std::filesystem;

// Empty and zero values have meanings here: an empty keep asks for a temporary folder, and jobs 0
// lets the machine decide. kernel and image are empty until AddQemuCommand sets their defaults.
struct QemuOptions {
  std::vector<std::string> paths;
  std::string kernel, image, qemu = "qemu-system-i386", keep;
  double timeout = 30;
  unsigned jobs = 0;
  std::uint32_t load_address = model::kDefaultLoadAddress;
};

// A fresh Outcome counts as a failure, so a run that stops early needs to set just its line. stack
// is filled once the comparison has been made, and the cpu fields have meaning only when reported
// is true.
struct Outcome {
  std::string path;
  bool pass = false;
  std::string line;
  std::uint32_t stack = 0;
  std::uint32_t load = 0;
  bool reported = false;  // the kernel ran and reported what the CPU answered
  std::uint64_t cpu_msr = 0;
  std::uint32_t cpu_apic_id = 0, cpu_leaf_b_eax = 0;
};

// A file that cannot be opened reads as empty text rather than as an error. For the log that leads
// to "no output"; for the report, ParseKernelReport gets the empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error(path.string() + ": cannot be written");
}

std::string Hex(std::uint32_t v) {
  return model::Hex(v, 8);
}

// The built files beside the tool: build/host/linkinit -> build/target/.
fs::path BesideTool(const std::string& name) {
  // On Linux this link names the running binary, so the result does not depend on the current
  // folder. From /x/build/host/linkinit the path is /x/build/host/../target/name, which the caller
  // shortens. If the link cannot be read, the path is taken relative to the current folder.
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (ec ? fs::path("build/host") : self.parent_path()) / ".." / "target" / name;
}

// Keeps the order of the arguments, and a path given twice is run twice. The .toml filter applies
// inside directories only: a file named directly is taken whatever its extension.
std::vector<std::string> CollectScenarios(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      std::vector<std::string> found;
      for (auto it = fs::recursive_directory_iterator(p); it != fs::recursive_directory_iterator();
           ++it) {
        // A sweeps/ folder holds sweep files (`linkinit sweep`), not scenarios.
        if (it->is_directory() && it->path().filename() == "sweeps") {
          // Must be called while the iterator stands on the folder, because it only affects the
          // next increment.
          it.disable_recursion_pending();
        } else if (it->is_regular_file() && it->path().extension() == ".toml") {
          found.push_back(it->path().string());
        }
      }
      // Directory iteration has no defined order; sorting makes the output the same from run to
      // run. Each directory is sorted by itself, so the argument order survives.
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
    } else if (fs::exists(p)) {
      out.push_back(p);
    } else {
      throw UsageError(p + ": no such file or directory");
    }
  }
  return out;
}

// Runs QEMU to its end or the time limit; returns its exit status, or -1 when
// it had to be stopped.
int RunQemu(const std::vector<std::string>& args, const fs::path& log, double timeout) {
  // The pointers refer to the strings in args, which must stay unchanged until the spawn. The list
  // has to end with a null pointer. The const_cast is needed for the signature alone, as the call
  // does not modify the strings.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn rather than fork: other threads run QEMU at the same time.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin on /dev/null, QEMU cannot take input from the terminal the tool runs in.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added. Descriptor 1 already points to the log here, so
  // stderr joins it; the other way round, stderr would go to the tool's own stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno, hence the strerror on err.
  if (err != 0) throw std::runtime_error(args[0] + ": cannot be run: " + std::strerror(err));
  // The steady clock keeps the limit right when the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Checked before the deadline, so a run that has just finished counts even if the time is up.
    // An end by signal gives 128 plus its number, as shells do: SIGKILL, 9, gives 137. That keeps
    // it apart from the -1 of a timeout.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Past the limit, the child is killed and then waited for without WNOHANG, which collects it
    // so that no zombie is left behind.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// QEMU splits -chardev values at commas; a comma in a path is written twice.
std::string OptionValue(const std::string& path) {
  std::string out;
  for (char c : path) {
    out.push_back(c);
    if (c == ',') out.push_back(',');
  }
  return out;
}

// Text without a newline is taken whole, since find gives npos. Text that starts with a newline
// has an empty first line and also yields "no output".
std::string FirstLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no output" : line;
}

// The QEMU command line of one run: the test kernel with the image and its
// input, the progress port and the report port as files, the exit device.
std::vector<std::string> QemuArgs(const QemuOptions& o, const fs::path& input,
                                  const fs::path& progress, const fs::path& report,
                                  std::uint16_t port) {
  // The progress port belongs to the scenario, while the report and exit ports are constants. In
  // the arguments below, level=11 makes CPUID leaf 0xB available, and -no-reboot makes a guest
  // reset end QEMU instead of starting the kernel again. The comma in the -initrd value separates
  // two modules, image first and input second.
  const std::string port_text = model::Hex(port);
  const std::string report_port = model::Hex(qemu::REPORT_PORT);
  const std::string exit_port = model::Hex(qemu::EXIT_PORT);
  // Two cores in one package: CPUID leaf 0xB sub-leaf 1 then reports one
  // APIC ID bit below the package, as the platform has.
  return {o.qemu,
          "-M",
          "pc",
          "-m",
          "128",
          "-cpu",
          "qemu32,level=11",
          "-smp",
          "2,sockets=1,cores=2,threads=1",
          "-nodefaults",
          "-display",
          "none",
          "-no-reboot",
          "-serial",
          "none",
          "-monitor",
          "none",
          "-kernel",
          o.kernel,
          "-initrd",
          o.image + "," + input.string(),
          "-chardev",
          "file,id=progress,path=" + OptionValue(progress.string()),
          "-device",
          std::string("isa-debugcon,iobase=") + port_text + ",chardev=progress",
          "-chardev",
          "file,id=report,path=" + OptionValue(report.string()),
          "-device",
          std::string("isa-debugcon,iobase=") + report_port + ",chardev=report",
          "-device",
          std::string("isa-debug-exit,iobase=") + exit_port + ",iosize=4"};
}

// The line of a run that QEMU finished: PASS or FAIL, how the call ended,
// the stack, a moved load address, and the differences.
std::string ResultLine(const std::string& path, const QemuOptions& o,
                       const model::QemuLayout& layout, const model::KernelReport& k,
                       const model::QemuComparison& c) {
  std::ostringstream line;
  line << (c.match ? "PASS " : "FAIL ") << path << ": " << (c.match ? "" : "host call ") << c.how
       << " (" << c.exit << "), stack " << k.stack_bytes << " bytes";
  // The address is mentioned only when ChooseLayout moved it from the requested one, for instance
  // away from the scenario's window.
  if (layout.load_address != o.load_address) {
    line << ", loaded at " << Hex(layout.load_address) << " (" << layout.moved_because << ")";
  }
  if (c.match) {
    line << "; HostBlock, " << k.functions.size() << " functions, " << c.progress_bytes
         << " progress bytes identical";
  } else {
    for (const std::string& d : c.differences) line << "\n    " << d;
  }
  return line.str();
}

// Runs one scenario in its own folder: choose the layout, write the kernel input, run QEMU, parse
// the report, compare with the host. Scenario and report errors become the outcome's line; others,
// such as a file that cannot be written or a QEMU that cannot be started, are thrown and caught in
// RunInParallel.
Outcome RunOne(const std::string& path, const QemuOptions& o, const fs::path& work,
               std::uint32_t image_size) {
  Outcome r;
  r.path = path;
  model::Scenario s;
  std::uint16_t port = 0;
  model::QemuLayout layout;
  try {
    s = model::LoadScenario(path);
    // This one value sets QEMU's debug port and is given to CompareWithHost, so both sides speak
    // of the same port.
    port = model::RouteProgressPort(s);
    layout = model::ChooseLayout(s, image_size, o.load_address);
  } catch (const model::ScenarioError& e) {
    r.line = std::string("ERROR ") + e.what();
    return r;
  }
  r.load = layout.load_address;
  // The folder must exist before the input is written and before QEMU's output is redirected into
  // its log.
  fs::create_directories(work);

  const fs::path input = work / "input.bin", report = work / "report.txt",
                 progress = work / "progress.bin", log = work / "qemu.log";
  WriteFile(input, model::EncodeKernelInput(s, layout));
  // A folder given with --keep may hold files from an earlier run. Were they left, a kernel that
  // wrote nothing could be judged by the old report and progress bytes.
  fs::remove(report);
  fs::remove(progress);
  const std::vector<std::string> args = QemuArgs(o, input, progress, report, port);
  const int status = RunQemu(args, log, o.timeout);
  // The exit device turns a guest value v into status 2v + 1, so a finished kernel never ends QEMU
  // with 0. Any status but the expected one is a failure, and the report is then not read.
  if (status != qemu::EXIT_STATUS) {
    std::ostringstream what;
    what << "FAIL " << path << ": QEMU ";
    // RunQemu gives a negative status only for a timeout. Otherwise the first line of the log is
    // quoted, which is where QEMU's complaint about its command line would be.
    if (status < 0) {
      what << "did not finish within " << o.timeout << " s";
    } else {
      what << "exited with status " << status << ": " << FirstLine(ReadFile(log));
    }
    r.line = what.str();
    return r;
  }
  model::KernelReport k;
  try {
    k = model::ParseKernelReport(ReadFile(report));
  } catch (const std::exception& e) {
    r.line = "FAIL " + path + ": " + e.what();
    return r;
  }
  // Set once the report has been parsed and before the comparison, so a run that mismatches can
  // still supply the CPU line in Report.
  r.reported = true;
  r.cpu_msr = k.cpu_msr;
  r.cpu_apic_id = k.cpu_apic_id;
  r.cpu_leaf_b_eax = k.cpu_leaf_b[0];
  const std::string progress_text = ReadFile(progress);
  // The bytes are kept as they came, including zeros. A char of -1 becomes 0xFF in the conversion
  // to an unsigned byte.
  const std::vector<std::uint8_t> progress_bytes(progress_text.begin(), progress_text.end());
  model::QemuComparison c;
  model::CompareWithHost(s, k, progress_bytes, port, c);
  // The host's trace is written after the comparison, which fills c.platform, and for matches and
  // mismatches alike. An ending with none of the three names is recorded as the access limit.
  if (!o.keep.empty()) {
    std::ostringstream trace;
    model::WriteTrace(trace, c.platform,
                      c.how == "returned" ? model::CallEnd::kReturned
                      : c.how == "halted" ? model::CallEnd::kHalted
                      : c.how == "fatal"  ? model::CallEnd::kFatal
                                          : model::CallEnd::kAccessLimit);
    WriteFile(work / "host-trace.jsonl", trace.str());
  }
  // Guards against a result from another image or address than the one chosen here. It must follow
  // CompareWithHost and precede the use of c.match, or the run could still pass. The difference
  // goes to the front because it may explain the others.
  if (k.image_size != image_size || k.load_address != layout.load_address) {
    c.differences.insert(c.differences.begin(), "the kernel ran " + std::to_string(k.image_size) +
                                                    " bytes at " + Hex(k.load_address));
    c.match = false;
  }
  r.pass = c.match;
  r.stack = k.stack_bytes;
  r.line = ResultLine(path, o, layout, k, c);
  return r;
}

// Every scenario is read before QEMU starts: a bad one is refused with one
// line and nothing runs.
void CheckScenarios(const std::vector<std::string>& scenarios) {
  for (const std::string& path : scenarios) {
    try {
      // The loaded scenario is dropped, and RunOne loads it again. Only the errors matter here,
      // from loading as well as from choosing the progress port.
      model::Scenario s = model::LoadScenario(path);
      model::RouteProgressPort(s);
    } catch (const model::ScenarioError& e) {
      throw UsageError(e.what());
    }
  }
}

// The folder of the runs' files: --keep, else a temporary one.
fs::path WorkFolder(const QemuOptions& o) {
  fs::path base;
  if (o.keep.empty()) {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string, and tmpl holds the real
    // name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "linkinit-qemu-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw UsageError("cannot make a temporary directory");
    base = tmpl;
  } else {
    base = o.keep;
    fs::create_directories(base);
  }
  // The module list of -initrd is split at every comma.
  for (const std::string& p : {o.image, base.string()}) {
    if (p.find(',') != std::string::npos) {
      // A temporary folder is removed before the refusal; a folder chosen with --keep is left
      // alone.
      if (o.keep.empty()) fs::remove_all(base);
      throw UsageError(p + ": QEMU takes no comma in a module path");
    }
  }
  return base;
}

std::vector<Outcome> RunInParallel(const std::vector<std::string>& scenarios, const QemuOptions& o,
                                   const fs::path& base, std::uint32_t image_size) {
  // Sized in advance so that each worker writes to its own element without a lock and nothing is
  // moved meanwhile. The results also stay in scenario order, whichever run ends first.
  std::vector<Outcome> outcomes(scenarios.size());
  std::atomic<std::size_t> next{0};
  // An explicit --jobs is used as given, even above 8. Otherwise 16 hardware threads give 8 jobs
  // and 4 give 4. hardware_concurrency may return 0 when it does not know, and the outer max turns
  // that into 1.
  const unsigned jobs =
      std::max(1u, o.jobs != 0 ? o.jobs : std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      // The atomic increment hands each index to one worker. With 3 scenarios and 8 workers, three
      // get 0 to 2 and the others get 3 or more and stop at once.
      for (std::size_t i; (i = next++) < scenarios.size();) {
        // An exception that left a thread's function would end the whole process, so it becomes
        // the outcome of this scenario and the worker goes on.
        try {
          // The folder is named after the index and not the scenario, so equal file names, or one
          // scenario given twice, do not share files.
          outcomes[i] = RunOne(scenarios[i], o, base / std::to_string(i), image_size);
        } catch (const std::exception& e) {
          outcomes[i].path = scenarios[i];
          outcomes[i].line = "ERROR " + scenarios[i] + ": " + e.what();
        }
      }
    });
  }
  // The workers hold references to locals of this function, so all must end before it returns.
  for (std::thread& t : workers) t.join();
  return outcomes;
}

// One line per scenario, the CPU the kernel saw, the peak stack and the
// count; exit 1 on any failure.
void Report(const std::vector<Outcome>& outcomes, std::uint32_t image_size) {
  std::size_t passed = 0;
  const Outcome* deepest = nullptr;
  for (const Outcome& r : outcomes) {
    std::cout << r.line << "\n";
    if (r.pass) ++passed;
    // Only passing runs compete for the peak stack. The strict comparison keeps the first of equal
    // ones. The pointer refers into outcomes, which does not change here.
    if (r.pass && (deepest == nullptr || r.stack > deepest->stack)) deepest = &r;
  }
  // Prints the CPU values of the first run that reported any, and is silent if none did.
  for (const Outcome& r : outcomes) {
    if (!r.reported) continue;
    const std::string cpu = "cpu: MSR 0x1B " + model::Hex(r.cpu_msr, 16) + ", APIC ID register " +
                            model::Hex(r.cpu_apic_id, 8) + ", CPUID 0xB.1 EAX " +
                            model::Hex(r.cpu_leaf_b_eax, 8) + " (the host calls answer the same)";
    std::cout << cpu << "\n";
    break;
  }
  if (deepest != nullptr) {
    std::cout << "peak stack " << deepest->stack << " bytes (" << deepest->path << "), image "
              << image_size << " bytes, loaded at " << Hex(deepest->load) << "\n";
  }
  std::cout << "qemu: " << passed << " passed, " << outcomes.size() - passed << " failed\n";
  // Thrown last, after the whole summary is out. Every outcome that is not a pass counts as
  // failed, including scenarios that ended in an error.
  if (passed != outcomes.size()) throw ExitStatus{1};
}

// All the checks come before WorkFolder, so a refused scenario, kernel or image leaves no
// temporary folder behind.
void RunAll(const QemuOptions& o) {
  const std::vector<std::string> scenarios = CollectScenarios(o.paths);
  if (scenarios.empty()) throw UsageError("no scenario given");
  CheckScenarios(scenarios);
  if (!fs::exists(o.kernel))
    throw UsageError(o.kernel + ": no test kernel (build the target preset)");
  if (!fs::exists(o.image)) throw UsageError(o.image + ": no image (build the target preset)");
  // Used to place the image in memory and later compared with the size the kernel reports.
  const auto image_size = static_cast<std::uint32_t>(fs::file_size(o.image));
  const fs::path base = WorkFolder(o);
  std::cout << "image " << o.image << ": " << image_size << " bytes, linked at 0, loaded at "
            << Hex(o.load_address) << "; kernel " << o.kernel << "\n";
  const std::vector<Outcome> outcomes = RunInParallel(scenarios, o, base, image_size);
  // Must come before Report, which throws when a scenario failed; after it, the temporary folder
  // would stay behind on each failing run.
  if (o.keep.empty()) fs::remove_all(base);
  Report(outcomes, image_size);
}

}  // namespace

void AddQemuCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand(
      "qemu", "Run scenarios on a bare 32-bit CPU under QEMU and compare with the host build");
  static QemuOptions o;
  // These defaults must be set before the options are added, because capture_default_str copies
  // the current value into the help text.
  o.kernel = BesideTool("linkinit-qemu-kernel.elf").lexically_normal().string();
  o.image = BesideTool("linkinit.bin").lexically_normal().string();
  cmd->add_option("scenarios", o.paths, "scenario files or directories of them")->required();
  cmd->add_option("--kernel", o.kernel, "the QEMU test kernel")->capture_default_str();
  cmd->add_option("--image", o.image, "the flat module image")->capture_default_str();
  cmd->add_option("--qemu", o.qemu, "the QEMU system emulator")->capture_default_str();
  cmd->add_option("--timeout", o.timeout, "seconds one QEMU run may take")->capture_default_str();
  cmd->add_option("--jobs", o.jobs, "QEMU runs at once (default: up to 8)");
  // The default is given as text so that the help shows the address in hexadecimal.
  cmd->add_option("--load-address", o.load_address,
                  "where the image is loaded (moved up in steps of 0x10000000 past the window, "
                  "the HostBlock and the test kernel)")
      ->default_str(model::Hex(model::kDefaultLoadAddress, 8));
  cmd->add_option("--keep", o.keep,
                  "keep each run's input, report, progress bytes and host trace here");
  cmd->callback([] { RunAll(o); });
}

}  // namespace linkinit::tool
