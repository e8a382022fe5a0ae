/*
 * Checks a module call made by a test kernel under QEMU against the same scenario played on the
 * host's Platform. RouteProgressPort settles the port inside the scenario's HostBlock and so has
 * to run before the scenario is encoded or compared. ChooseLayout finds room for image and stack,
 * EncodeKernelInput packs scenario and layout for the kernel, and ParseKernelReport reads back
 * what the kernel prints. CompareWithHost then replays the call and lists the differences; an
 * empty list is a match.
 */
#include "model/qemu_compare.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "hw_access/register_map.h"
#include "model/host_block_fields.h"
#include "model/text_format.h"
#include "target/qemu/kernel_input.h"

namespace linkinit::model {
namespace {

constexpr std::uint32_t kPage = 4096;
constexpr std::uint32_t kApicPage = 0xFEE00000;
// The test kernel, its modules and its page pool lie from 1 MiB on and stay
// well below 16 MiB.
constexpr std::uint32_t kKernelFirst = 0x00100000, kKernelEnd = 0x01000000;

// Half-open ranges of 32-bit addresses; a range may wrap past 2^32.
bool Overlap(std::uint32_t a, std::uint32_t a_size, std::uint32_t b, std::uint32_t b_size) {
  // The unsigned difference b - a is the distance from a up to b modulo 2^32, so it is below
  // a_size just when b starts inside a. With a = 0xFFFFF000 of size 0x2000 and b = 0, it is 0x1000
  // and the ranges overlap. Ranges that merely touch do not.
  return static_cast<std::uint32_t>(b - a) < a_size || static_cast<std::uint32_t>(a - b) < b_size;
}

// The mask works because kPage is a power of two: 0x12345 becomes 0x12000.
std::uint32_t PageFloor(std::uint32_t a) {
  return a & ~(kPage - 1);
}

// Writes the low byte first whatever the host's byte order: 0x11223344 goes out as 44 33 22 11.
void Append32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::vector<std::uint8_t> ParseHexBytes(const std::string& hex, std::size_t expect,
                                        const std::string& what) {
  // The exact length keeps the indexing below in bounds and turns a cut-off line into an error.
  if (hex.size() != 2 * expect) {
    throw std::runtime_error("report: " + what + ": expected " + std::to_string(expect) + " bytes");
  }
  std::vector<std::uint8_t> out(expect);
  for (std::size_t i = 0; i < expect; ++i) {
    const int high = HexDigitValue(hex[2 * i]);
    const int low = HexDigitValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) throw std::runtime_error("report: " + what + ": not hex");
    out[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return out;
}

std::uint64_t HexField(std::istringstream& in, const std::string& line) {
  std::string word;
  if (!(in >> word)) throw std::runtime_error("report: short line '" + line + "'");
  std::size_t used = 0;
  std::uint64_t v = 0;
  try {
    v = std::stoull(word, &used, 16);
  } catch (const std::exception&) {
    // A word is never empty, so zero characters used fails the check below. Bad digits, overflow
    // and trailing junk such as "12g" thus end in the same error.
    used = 0;
  }
  if (used != word.size()) throw std::runtime_error("report: not hex in '" + line + "'");
  return v;
}

// The name of the HostBlock byte at `offset`, for a difference.
std::string HostBlockByteName(std::uint32_t offset) {
  // Named fields are searched first, then the port settings areas, then the link context; the
  // latter two give the distance from their start.
  for (const FieldInfo& f : HostFields()) {
    if (offset >= f.offset && offset < f.offset + f.width) return f.name;
  }
  for (const PortSettingsArea& a : PortSettingsAreas()) {
    if (offset >= a.offset && offset < a.offset + 84) {
      return std::string(a.name) + "+" + std::to_string(offset - a.offset);
    }
  }
  if (offset >= LINK_CONTEXT_OFFSET && offset < LINK_CONTEXT_OFFSET + LINK_CONTEXT_SIZE) {
    return "context+" + std::to_string(offset - LINK_CONTEXT_OFFSET);
  }
  return "reserved";
}

std::uint32_t Dword(const std::uint8_t* bytes, std::uint32_t reg) {
  std::uint32_t v;
  // memcpy avoids an unaligned or aliased read. Both sides of the comparison come through here, so
  // the host's byte order cannot cause a difference. The caller keeps reg + 4 within the bytes.
  std::memcpy(&v, bytes + reg, 4);
  return v;
}

std::string Code(std::uint8_t code) {
  return Hex(code, 2);
}

// What the call left as its exit code or stop, from the host call.
std::string ExitOf(const Platform& p, CallEnd how) {
  // The progress codes are the I/O writes in the trace, so tracing must have been on during the
  // call.
  std::vector<std::uint8_t> progress;
  for (const Access& a : p.trace()) {
    if (a.op == Op::kIoWrite) progress.push_back(static_cast<std::uint8_t>(a.value));
  }
  if (how == CallEnd::kHalted) return "reset";
  const std::uint8_t last = progress.empty() ? 0 : progress.back();
  if (how == CallEnd::kFatal) {
    // Without the scratch function the pair is lost; the port still saw the code.
    if (p.FindFunction(0, 20, 1) == nullptr) return "fatal, last progress " + Code(last);
    const std::uint32_t history = p.ReadReg32(0, 20, 1, FATAL_HISTORY_REG);
    // The top byte of the history register and the one below it: 0xE0120000 gives "fatal E0/12".
    return fmt::format("fatal {:02X}/{:02X}", history >> 24, (history >> 16) & 0xFF);
  }
  if (how != CallEnd::kReturned) return CallEndName(how);
  // These three codes name the exit themselves. For other last codes the exit is looked up in bits
  // 16 to 23 of the mailbox, where 0x00E80000 gives 0xE8.
  if (last == 0xE9 || last == 0xEA || last == 0xEC) return Code(last);
  const std::uint8_t phase =
      static_cast<std::uint8_t>(p.ReadReg32(0, 20, 1, STATUS_MAILBOX_REG) >> 16);
  if (phase == 0xE8 || phase == 0xEB) return Code(phase);
  return "no exit code, last progress " + Code(last);
}

}  // namespace

// Gives the module a progress port QEMU can capture, unless the scenario already overrides it, and
// returns the port in force. The HostBlock is raw bytes in the scenario, so it is copied out,
// changed and copied back.
std::uint16_t RouteProgressPort(Scenario& s) {
  HostBlock hb;
  std::memcpy(&hb, s.host_block.data(), HOST_BLOCK_SIZE);
  if (hb.progress_port_override == 0) {
    hb.progress_port_override = 1;
    hb.progress_port = qemu::DEFAULT_DEBUGCON_PORT;
    std::memcpy(s.host_block.data(), &hb, HOST_BLOCK_SIZE);
  }
  const std::uint16_t port = hb.progress_port;
  // Also checked for a port the scenario chose itself. On a PC, 0x20, 0x21, 0xA0 and 0xA1 belong
  // to the interrupt controllers and 0x40 to 0x43 to the timer.
  const bool taken = port == qemu::REPORT_PORT ||
                     (port >= qemu::EXIT_PORT && port < qemu::EXIT_PORT + 4) || port == 0x20 ||
                     port == 0x21 || port == 0xA0 || port == 0xA1 || (port >= 0x40 && port <= 0x43);
  if (taken) {
    throw ScenarioError(s.path + ": key 'host.progress_port': port " + Hex(port) +
                        " is one the QEMU test kernel uses itself");
  }
  return port;
}

QemuLayout ChooseLayout(const Scenario& s, std::uint32_t image_size, std::uint32_t preferred) {
  HostBlock hb;
  std::memcpy(&hb, s.host_block.data(), HOST_BLOCK_SIZE);
  const std::uint32_t host_first = PageFloor(s.host_block_address);
  // Whole pages from the first to the last one the block touches. A block of 0x20 bytes at 0x1FF0
  // would end at 0x200F and so take two pages, 0x1000 to 0x2FFF.
  const std::uint32_t host_size =
      PageFloor(s.host_block_address + HOST_BLOCK_SIZE - 1) + kPage - host_first;
  std::string because;
  // Tries the preferred address, then up to fifteen more, each one window size higher, and takes
  // the first without a clash.
  for (std::uint32_t step = 0; step < 16; ++step) {
    QemuLayout l;
    l.load_address = preferred + step * kWindowSize;
    l.stack_size = kModuleStackSize;
    // The stack grows down from here. With the image at 0x02000000 the top is 0x01FFF000, and a
    // stack of 0x4000 bytes would put first, below its unmapped page, at 0x01FFA000.
    l.stack_top = PageFloor(l.load_address) - kPage;  // a page between stack and image
    // The stack, the gap, the image, and an unmapped page on either side.
    const std::uint32_t first = l.stack_top - l.stack_size - kPage;
    const std::uint32_t size = l.load_address + image_size + kPage - first;
    const char* clash = nullptr;
    // The sum is taken in 64 bits to see a region that runs past 4 GiB. That also catches a very
    // low load address, whose stack wraps round to the top of the address space. Ending exactly at
    // 4 GiB is allowed.
    if (first < kKernelEnd || static_cast<std::uint64_t>(first) + size > 0x100000000ull) {
      clash = "the test kernel's memory or the end of the address space";
    } else if (Overlap(first, size, kKernelFirst, kKernelEnd - kKernelFirst)) {
      clash = "the test kernel's memory";
    } else if (Overlap(first, size, hb.window_base, kWindowSize)) {
      clash = "the configuration window (HostBlock window_base)";
    } else if (Overlap(first, size, host_first, host_size)) {
      clash = "the HostBlock (host_block_address)";
    } else if (Overlap(first, size, kApicPage, kPage)) {
      clash = "the local APIC page";
    }
    if (clash != nullptr) {
      // Keeps the first clash, because the message speaks of the preferred address; later
      // candidates may fail for other reasons.
      if (because.empty()) {
        because = "the image and its stack at " + Hex(preferred, 8) + " would overlap " + clash;
      }
      continue;
    }
    l.moved_because = step == 0 ? "" : because;
    return l;
  }
  throw ScenarioError(s.path + ": no room for the image and its stack beside the window");
}

// The layout is seven little-endian dwords, the raw HostBlock, then one record per function. The
// kernel has to read them in this order, so a change here needs the same change on its side.
std::string EncodeKernelInput(const Scenario& s, const QemuLayout& layout) {
  // A fresh Platform supplies the register bytes, so the kernel starts from the same state as the
  // replay in CompareWithHost.
  Platform p;
  ApplyScenario(s, p);
  std::string out;
  Append32(out, qemu::INPUT_MAGIC);
  Append32(out, qemu::INPUT_VERSION);
  Append32(out, s.host_block_address);
  Append32(out, layout.load_address);
  Append32(out, layout.stack_top);
  Append32(out, layout.stack_size);
  Append32(out, static_cast<std::uint32_t>(p.functions().size()));
  out.append(reinterpret_cast<const char*>(s.host_block.data()), HOST_BLOCK_SIZE);
  for (const auto& f : p.functions()) {
    const FunctionAddress at = UnpackFunctionKey(f->key);
    out.push_back(static_cast<char>(at.bus));
    out.push_back(static_cast<char>(at.device));
    out.push_back(static_cast<char>(at.function));
    // Pads the address to four bytes, so a record is 4 + kFunctionSize bytes long.
    out.push_back(0);
    out.append(reinterpret_cast<const char*>(f->bytes.data()), kFunctionSize);
  }
  return out;
}

// Each line starts with a key that decides how the rest is read. Blank lines are skipped, an
// unknown key is an error, and what follows the "end" line is not read.
KernelReport ParseKernelReport(const std::string& text) {
  KernelReport r;
  std::istringstream lines(text);
  std::string line;
  bool header = false, end = false;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "linkinit-qemu") {
      header = true;
    } else if (key == "image") {
      r.image_size = static_cast<std::uint32_t>(HexField(in, line));
      r.load_address = static_cast<std::uint32_t>(HexField(in, line));
    } else if (key == "cpu") {
      r.cpu_msr = HexField(in, line);
      r.cpu_apic_id = static_cast<std::uint32_t>(HexField(in, line));
      for (std::uint32_t& v : r.cpu_leaf_b) v = static_cast<std::uint32_t>(HexField(in, line));
    } else if (key == "how") {
      in >> r.how;
      r.eip = static_cast<std::uint32_t>(HexField(in, line));
      // The rest of the line is free text and may hold spaces, so it is taken whole, less the
      // separating space.
      std::getline(in, r.detail);
      if (!r.detail.empty() && r.detail[0] == ' ') r.detail.erase(0, 1);
    } else if (key == "msr1b") {
      // This line is what marks the module as called; without it CompareWithHost stops after the
      // first check.
      r.called = true;
      r.msr_after = HexField(in, line);
    } else if (key == "abi") {
      std::getline(in, r.abi);
      if (!r.abi.empty() && r.abi[0] == ' ') r.abi.erase(0, 1);
    } else if (key == "stack") {
      in >> r.stack_bytes;
    } else if (key == "dropped") {
      in >> r.dropped_writes;
    } else if (key == "shadow") {
      // Read in its own statement, since C++ leaves the order in which function arguments are
      // evaluated open and the two values could swap.
      const auto first = static_cast<std::uint32_t>(HexField(in, line));
      r.shadowed.emplace_back(first, static_cast<std::uint32_t>(HexField(in, line)));
    } else if (key == "hostblock") {
      std::string hex;
      in >> hex;
      r.host_block = ParseHexBytes(hex, HOST_BLOCK_SIZE, "hostblock");
    } else if (key == "function") {
      ReportedFunction f;
      f.bus = static_cast<unsigned>(HexField(in, line));
      f.device = static_cast<unsigned>(HexField(in, line));
      f.function = static_cast<unsigned>(HexField(in, line));
      std::string hex;
      in >> hex;
      f.bytes = ParseHexBytes(hex, kFunctionSize, "function " + Bdf(f.bus, f.device, f.function));
      r.functions.push_back(std::move(f));
    } else if (key == "end") {
      end = true;
      break;
    } else if (!key.empty()) {
      throw std::runtime_error("report: unknown line '" + line.substr(0, 40) + "'");
    }
  }
  // A kernel that dies partway leaves out the "end" line, and its partial report must not be
  // compared.
  if (!header || !end || r.how.empty()) throw std::runtime_error("report: incomplete");
  // CompareWithHost indexes the HostBlock without checking its size, relying on this test and the
  // exact length above.
  if (r.called && r.host_block.empty()) throw std::runtime_error("report: no hostblock");
  return r;
}

void CompareWithHost(const Scenario& s, const KernelReport& report,
                     const std::vector<std::uint8_t>& progress, std::uint16_t progress_port,
                     QemuComparison& out) {
  Platform& p = out.platform;
  ApplyScenario(s, p);
  // The model takes over the processor values QEMU reported, so that a different CPU does not show
  // up as a difference. This has to follow ApplyScenario and precede the call.
  p.processor().apic_base_msr = report.cpu_msr;
  p.processor().apic_id = report.cpu_apic_id;
  p.processor().cpuid_0b_1_eax = report.cpu_leaf_b[0];
  // Must be on before the call: ExitOf and the checks on lost writes, progress codes and shadowed
  // pages read the trace.
  p.set_tracing(true);
  const CallEnd how = p.Call();
  out.how = CallEndName(how);
  out.exit = ExitOf(p, how);
  auto& diff = out.differences;

  // A module that was not called counts as a difference even when both sides name the same ending.
  if (!report.called || report.how != out.how) {
    std::string what = "QEMU " + report.how;
    if (report.eip != 0) what += " at " + Hex(report.eip, 8);
    if (!report.detail.empty()) what += " (" + report.detail + ")";
    diff.push_back(what + ", host " + out.how);
  }
  if (!report.called) return;
  if (!report.abi.empty() && report.abi != "ok")
    diff.push_back("calling convention: " + report.abi);

  const auto* host_bytes = reinterpret_cast<const std::uint8_t*>(&p.host_block());
  for (std::uint32_t i = 0; i < HOST_BLOCK_SIZE; ++i) {
    if (report.host_block[i] != host_bytes[i]) {
      diff.push_back("HostBlock byte " + std::to_string(i) + " (" + HostBlockByteName(i) +
                     "): QEMU " + Hex(report.host_block[i], 2) + ", host " + Hex(host_bytes[i], 2));
      // Limits the output when the block differs widely. Differences found earlier count too, and
      // the checks after this loop still run.
      if (diff.size() > 8) break;
    }
  }

  // The loop below walks the reported functions, so a host function missing from the report would
  // show up here alone.
  if (report.functions.size() != p.functions().size()) {
    diff.push_back("QEMU reported " + std::to_string(report.functions.size()) +
                   " functions, host has " + std::to_string(p.functions().size()));
  }
  for (const ReportedFunction& f : report.functions) {
    const Function* h = p.FindFunction(f.bus, f.device, f.function);
    if (h == nullptr) {
      diff.push_back("function " + Bdf(f.bus, f.device, f.function) + " is not in the scenario");
      continue;
    }
    for (std::uint32_t reg = 0; reg < kFunctionSize; reg += 4) {
      const std::uint32_t q = Dword(f.bytes.data(), reg), m = Dword(h->bytes.data(), reg);
      if (q != m) {
        diff.push_back("function " + Bdf(f.bus, f.device, f.function) + " register " + Hex(reg, 3) +
                       ": QEMU " + Hex(q, 8) + ", host " + Hex(m, 8));
      }
    }
  }

  if (report.msr_after != p.processor().apic_base_msr) {
    diff.push_back("MSR 0x1B after the call: QEMU " + Hex(report.msr_after, 16) + ", host " +
                   Hex(p.processor().apic_base_msr, 16));
  }

  // Writes the model ignored because a byte of theirs fell on an absent
  // function: the kernel must have lost as many.
  const std::uint32_t window_base = p.host_block().window_base;
  std::uint32_t ignored = 0;
  for (const Access& a : p.trace()) {
    if (a.op != Op::kWrite) continue;
    // Goes byte by byte because a write may straddle two functions' 4 KiB spaces. The break counts
    // a write once, however many of its bytes are lost.
    for (unsigned b = 0; b < a.width; ++b) {
      // Below the window the subtraction wraps to a large value, so the single test against
      // kWindowSize rules out addresses on both sides.
      const std::uint32_t offset = a.address + b - window_base;
      const FunctionAddress at = UnpackFunctionKey(static_cast<std::uint16_t>(offset >> 12));
      if (offset < kWindowSize && p.FindFunction(at.bus, at.device, at.function) == nullptr) {
        ++ignored;
        break;
      }
    }
  }
  if (report.dropped_writes != ignored) {
    diff.push_back("writes lost on absent functions: QEMU " +
                   std::to_string(report.dropped_writes) + ", host " + std::to_string(ignored));
  }

  std::vector<std::uint8_t> host_progress;
  for (const Access& a : p.trace()) {
    if (a.op != Op::kIoWrite) continue;
    if (a.address != progress_port) {
      diff.push_back("host writes " + Hex(a.value, 2) + " to port " + Hex(a.address) +
                     ", which no QEMU console hears");
    }
    // A byte sent to another port is kept as well, so the sequences compare in full.
    host_progress.push_back(static_cast<std::uint8_t>(a.value));
  }
  out.progress_bytes = host_progress.size();
  if (host_progress != progress) {
    // Finds the first index where the sequences part. With A0 A1 from QEMU and A0 A1 A2 from the
    // host, i is 2 and the text sets "end" against A2.
    std::size_t i = 0;
    while (i < progress.size() && i < host_progress.size() && progress[i] == host_progress[i]) ++i;
    auto at = [](const std::vector<std::uint8_t>& v, std::size_t k) {
      return k < v.size() ? Hex(v[k], 2) : std::string("end");
    };
    diff.push_back("progress byte " + std::to_string(i) + ": QEMU " + at(progress, i) + ", host " +
                   at(host_progress, i) + " (" + std::to_string(progress.size()) + " and " +
                   std::to_string(host_progress.size()) + " bytes)");
  }

  // The kernel keeps its own memory where the window would have pages; the
  // comparison holds only if the module never reached them.
  for (const auto& [first, last] : report.shadowed) {
    for (const Access& a : p.trace()) {
      // I/O accesses hold port numbers, which must not be taken for memory addresses.
      if (a.op != Op::kRead && a.op != Op::kWrite) continue;
      // last is the address of the final page, so its whole page counts: 0xE0000000 to 0xE0001000
      // covers addresses up to 0xE0001FFF. One access is enough to report a range.
      if (static_cast<std::uint32_t>(a.address - first) <= last - first + kPage - 1) {
        diff.push_back("the module reaches window address " + Hex(a.address, 8) +
                       ", where the test kernel keeps its own memory");
        break;
      }
    }
  }
  out.match = diff.empty();
}

}  // namespace linkinit::model
