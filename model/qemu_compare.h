// One scenario on the real CPU under QEMU and on the modelled platform:
// the test kernel's input, its report, and the comparison of both calls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/platform_model.h"
#include "model/scenario.h"

namespace linkinit::model {

// Where the test kernel puts the image and the module's stack.
struct QemuLayout {
  std::uint32_t load_address = 0;
  std::uint32_t stack_top = 0;
  std::uint32_t stack_size = 0;
  std::string moved_because;  // why the preferred address was not taken, or ""
};

inline constexpr std::uint32_t kDefaultLoadAddress = 0x01E5F000;
inline constexpr std::uint32_t kModuleStackSize = 0x10000;

// Progress codes must reach a port that a QEMU debug console listens on:
// a scenario that names no port of its own gets the console's default port
// with the override set. The change is made to the scenario, so both calls
// see the same HostBlock. Returns the port; throws ScenarioError when the
// port is one that the test kernel itself uses.
std::uint16_t RouteProgressPort(Scenario& s);

// A load address, from `preferred` on in steps of 256 MiB, whose image and
// stack keep clear of the test kernel, the window, the HostBlock and the
// local APIC page. Throws ScenarioError when there is none.
QemuLayout ChooseLayout(const Scenario& s, std::uint32_t image_size, std::uint32_t preferred);

// The kernel's input module (target/qemu/kernel_input.h): the HostBlock, the
// layout and every scenario function as the host model lays it out.
std::string EncodeKernelInput(const Scenario& s, const QemuLayout& layout);

struct ReportedFunction {
  unsigned bus = 0, device = 0, function = 0;
  std::vector<std::uint8_t> bytes;
};

// What the test kernel reported after the call.
struct KernelReport {
  std::uint32_t image_size = 0, load_address = 0;
  std::uint64_t cpu_msr = 0;         // MSR 0x1B before the call
  std::uint32_t cpu_apic_id = 0;     // the local APIC ID register
  std::uint32_t cpu_leaf_b[4] = {};  // CPUID leaf 0xB sub-leaf 1
  std::string how;                   // returned, halted, fatal, fault, stuck, setup
  std::uint32_t eip = 0;
  std::string detail;   // fault and setup: what happened
  bool called = false;  // the rest holds only when the module was called
  std::uint64_t msr_after = 0;
  std::string abi;  // "ok" or what was wrong; empty unless returned
  std::uint32_t stack_bytes = 0;
  std::uint32_t dropped_writes = 0;  // writes to absent functions, lost
  std::vector<std::pair<std::uint32_t, std::uint32_t>> shadowed;  // first, last page
  std::vector<std::uint8_t> host_block;
  std::vector<ReportedFunction> functions;
};

// Throws std::runtime_error naming the line when the report is cut short or
// malformed.
KernelReport ParseKernelReport(const std::string& text);

struct QemuComparison {
  bool match = false;
  std::string how;   // how the host call ended
  std::string exit;  // the exit code or stop it left, e.g. "0xEA", "reset", "fatal E0/00"
  std::size_t progress_bytes = 0;
  std::vector<std::string> differences;
  Platform platform;  // the host call, traced
};

// Runs the host build's call on the scenario with the processor answering
// as the real CPU did, and compares how both calls ended, the HostBlock, the
// final bytes of every scenario function, MSR 0x1B and the progress bytes.
void CompareWithHost(const Scenario& s, const KernelReport& report,
                     const std::vector<std::uint8_t>& progress, std::uint16_t progress_port,
                     QemuComparison& out);

}  // namespace linkinit::model
