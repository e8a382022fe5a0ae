// The host side of the QEMU comparison: the kernel's input, the layout,
// the report, and that every kind of difference is caught.
#include "model/qemu_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "target/qemu/kernel_input.h"

namespace linkinit::model {
namespace {

// Tests the comparison without starting QEMU, by letting the model play the kernel's part.
// ReportOf and ProgressOf run a scenario on a Platform and write down what the kernel and its
// console would have delivered. ParseKernelReport turns that text into a KernelReport, and
// CompareWithHost holds it against a host call and collects the differences. The input tests need
// no report: they check the encoded bytes, the choice of progress port and the memory layout.
constexpr const char* kScenario = R"(
host_block_address = 0x00090000
[host]
window_base = 0xE0000000
uncore_bus = 0xFF
[processor]
cpuid_0b_1_eax = 1
[[function]]
bus = 0
device = 20
function = 1
registers = { "0x000" = 0x00011A2B, "0x09C" = 0x11223344 }
[[function]]
bus = 0
device = 20
function = 0
registers = { "0x000" = 0x12341A2B, "0x008" = 0x13 }
)";

Scenario Load(const std::string& text = kScenario) {
  return ParseScenario(text, "test.toml");
}

std::uint32_t U32(const std::string& s, std::size_t at) {
  // Copied because the offset need not be aligned for a 32-bit read. The value comes in the host's
  // byte order.
  std::uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  return HexBytes(p, n);
}

// A report as a kernel on a CPU that behaves like the model would write it.
std::string ReportOf(const Scenario& s, std::uint32_t apic_id = 0) {
  Platform p;
  ApplyScenario(s, p);
  // Set after the scenario is applied, so that the argument has the last word.
  p.processor().apic_id = apic_id;
  // Tracing has to be on before the call, as the lost writes are counted from the trace.
  p.set_tracing(true);
  const CallEnd how = p.Call();
  unsigned dropped = 0;
  for (const Access& a : p.trace()) {
    // Splits a window address into bus, device and function: 0xE00A109C has offset 0xA109C, which
    // gives bus 0, device 20, function 1. The base is the window_base of kScenario, so a scenario
    // with another base would be counted wrongly.
    const std::uint32_t offset = a.address - 0xE0000000;
    if (a.op == Op::kWrite &&
        p.FindFunction(offset >> 20, (offset >> 15) & 31, (offset >> 12) & 7) == nullptr) {
      ++dropped;
    }
  }
  std::string r = "linkinit-qemu 1\nimage 000011b4 01e5f000\n";
  char line[128];
  // The MSR here is the scenario's, from before the call, while the msr1b line below gives it
  // after the call. The last four words fill cpu_leaf_b.
  std::snprintf(line, sizeof line, "cpu %016llx %08x 00000001 00000002 00000201 00000000\n",
                static_cast<unsigned long long>(s.processor.apic_base_msr), apic_id);
  r += line;
  r += std::string("how ") + CallEndName(how) + " 00000000\n";
  std::snprintf(line, sizeof line, "msr1b %016llx\n",
                static_cast<unsigned long long>(p.processor().apic_base_msr));
  r += line;
  // Only a call that returned has registers to check against the calling convention.
  if (how == CallEnd::kReturned) r += "abi ok\n";
  r += "stack 404\ndropped " + std::to_string(dropped) + "\n";
  r += "hostblock " + Hex(reinterpret_cast<const std::uint8_t*>(&p.host_block()), HOST_BLOCK_SIZE) +
       "\n";
  for (const auto& f : p.functions()) {
    // The key packs the bus from bit 8 up, the device in bits 3 to 7 and the function in bits 0 to
    // 2: 0xA1 prints as 00 14 1.
    std::snprintf(line, sizeof line, "function %02x %02x %x ", f->key >> 8, (f->key >> 3) & 31,
                  f->key & 7);
    r += line + Hex(f->bytes.data(), kFunctionSize) + "\n";
  }
  return r + "end\n";
}

// Takes the port writes of a second, equal run in order, whichever port they went to.
std::vector<std::uint8_t> ProgressOf(const Scenario& s) {
  Platform p;
  ApplyScenario(s, p);
  p.set_tracing(true);
  p.Call();
  std::vector<std::uint8_t> out;
  for (const Access& a : p.trace()) {
    if (a.op == Op::kIoWrite) out.push_back(static_cast<std::uint8_t>(a.value));
  }
  return out;
}

TEST(QemuInput, LaysOutHeaderHostBlockAndEveryFunction) {
  Scenario s = Load();
  // A mark inside the block. It must come out at 28 + 100, since seven 32-bit words stand before
  // the HostBlock in the header.
  s.host_block[100] = 0x5A;
  const QemuLayout layout{0x01E5F000, 0x01E5E000, 0x10000, ""};
  const std::string in = EncodeKernelInput(s, layout);
  ASSERT_EQ(sizeof(qemu::InputHeader) + 2 * sizeof(qemu::InputFunction), in.size());
  EXPECT_EQ(qemu::INPUT_MAGIC, U32(in, 0));
  EXPECT_EQ(qemu::INPUT_VERSION, U32(in, 4));
  EXPECT_EQ(0x00090000u, U32(in, 8));
  EXPECT_EQ(0x01E5F000u, U32(in, 12));
  EXPECT_EQ(0x01E5E000u, U32(in, 16));
  EXPECT_EQ(0x10000u, U32(in, 20));
  EXPECT_EQ(2u, U32(in, 24));
  EXPECT_EQ(0xE0000000u, U32(in, 28));  // window_base, the HostBlock's first field
  EXPECT_EQ(0x5A, static_cast<std::uint8_t>(in[28 + 100]));
  // Functions in scenario order: bus, device, function, then the 4 KiB.
  const std::size_t f0 = sizeof(qemu::InputHeader), f1 = f0 + sizeof(qemu::InputFunction);
  EXPECT_EQ(0, in[f0]);
  EXPECT_EQ(20, in[f0 + 1]);
  EXPECT_EQ(1, in[f0 + 2]);
  // The registers start 4 bytes into an entry, behind the bytes for bus, device and function.
  EXPECT_EQ(0x11223344u, U32(in, f0 + 4 + 0x9C));
  EXPECT_EQ(0, in[f1 + 2]);
  EXPECT_EQ(0x13u, U32(in, f1 + 4 + 0x08));
}

TEST(QemuInput, ProgressGoesToTheConsolePortUnlessTheScenarioNamesOne) {
  Scenario routed = Load();
  EXPECT_EQ(qemu::DEFAULT_DEBUGCON_PORT, RouteProgressPort(routed));
  // RouteProgressPort changes the scenario itself, so its choice is read back out of the raw host
  // block.
  HostBlock hb;
  std::memcpy(&hb, routed.host_block.data(), HOST_BLOCK_SIZE);
  EXPECT_EQ(1, hb.progress_port_override);
  EXPECT_EQ(qemu::DEFAULT_DEBUGCON_PORT, hb.progress_port);

  Scenario own = ParseScenario(
      "[host]\nwindow_base = 0xE0000000\nprogress_port_override = 1\nprogress_port = 0x84\n", "t");
  EXPECT_EQ(0x84, RouteProgressPort(own));

  // Naming a port is not enough to have it accepted: 0xF4 is refused with an error.
  Scenario clash =
      ParseScenario("[host]\nprogress_port_override = 1\nprogress_port = 0xF4\n", "clash.toml");
  EXPECT_THROW(RouteProgressPort(clash), ScenarioError);
}

TEST(QemuInput, LayoutKeepsImageAndStackClearOfWindowHostBlockAndKernel) {
  struct Case {
    const char* name;
    const char* toml;
    // The default address where nothing is in the way, otherwise one window size higher. A window
    // at 0xFF000000 runs past the end of the 32-bit space and goes on from 0, so it covers the
    // default just as a window at zero does.
    std::uint32_t load;
  } cases[] = {
      {"window high", "[host]\nwindow_base = 0xE0000000\n", kDefaultLoadAddress},
      {"window at zero", "[host]\nwindow_base = 0\n", kDefaultLoadAddress + kWindowSize},
      {"window wraps over the default", "[host]\nwindow_base = 0xFF000000\n",
       kDefaultLoadAddress + kWindowSize},
      {"HostBlock in the stack",
       "host_block_address = 0x01E50000\n[host]\nwindow_base = 0xE0000000\n",
       kDefaultLoadAddress + kWindowSize},
  };
  for (const Case& c : cases) {
    const Scenario s = ParseScenario(c.toml, c.name);
    const QemuLayout l = ChooseLayout(s, 0x2000, kDefaultLoadAddress);
    EXPECT_EQ(c.load, l.load_address) << c.name;
    EXPECT_EQ(kModuleStackSize, l.stack_size) << c.name;
    // The stack lies below the image and its top is on a page boundary.
    EXPECT_LT(l.stack_top, l.load_address) << c.name;
    EXPECT_EQ(0u, l.stack_top % 4096) << c.name;
  }
}

TEST(QemuReport, ParsesWhatTheKernelWrites) {
  const Scenario s = Load();
  const KernelReport r = ParseKernelReport(ReportOf(s, 0x02000000));
  EXPECT_EQ(0x11B4u, r.image_size);
  EXPECT_EQ(0x01E5F000u, r.load_address);
  // kScenario does not set this MSR; the value is the one a parsed scenario starts with.
  EXPECT_EQ(0xFEE00900u, r.cpu_msr);
  EXPECT_EQ(0x02000000u, r.cpu_apic_id);
  EXPECT_EQ(1u, r.cpu_leaf_b[0]);
  EXPECT_EQ(0x201u, r.cpu_leaf_b[2]);
  EXPECT_TRUE(r.called);
  EXPECT_EQ(404u, r.stack_bytes);
  ASSERT_EQ(HOST_BLOCK_SIZE, r.host_block.size());
  ASSERT_EQ(2u, r.functions.size());
  EXPECT_EQ(20u, r.functions[0].device);
  EXPECT_EQ(1u, r.functions[0].function);
}

TEST(QemuReport, RejectsAReportCutShortOrGarbled) {
  const std::string good = ReportOf(Load());
  // Ends the text before the first function, so the closing end line is gone too.
  const std::string cut = good.substr(0, good.find("function"));
  EXPECT_THROW(ParseKernelReport(cut), std::runtime_error);
  std::string short_block = good;
  // Takes out two hex digits, which is one whole byte. What remains is still valid hex, so only a
  // check of the length can notice it.
  short_block.erase(short_block.find("hostblock ") + 10, 2);
  EXPECT_THROW(ParseKernelReport(short_block), std::runtime_error);
  EXPECT_THROW(ParseKernelReport("linkinit-qemu 1\nbogus line\nend\n"), std::runtime_error);
  // A setup failure is a complete report even without blocks or functions: it parses, counts as
  // not called, and the rest of the how line becomes the detail.
  const KernelReport setup = ParseKernelReport(
      "linkinit-qemu 1\nhow setup 00000000 the HostBlock overlaps the kernel 0\nend\n");
  EXPECT_FALSE(setup.called);
  EXPECT_EQ("the HostBlock overlaps the kernel 0", setup.detail);
}

// Public: the table of changes below reaches the members through the base.
class QemuCompare : public ::testing::Test {
 public:
  void SetUp() override {
    s = Load();
    // Comes first because it writes the port into the scenario, and the report and the progress
    // bytes must both be made from the changed one.
    port = RouteProgressPort(s);
    report = ParseKernelReport(ReportOf(s));
    progress = ProgressOf(s);
  }
  // Works on the members as they stand, so a test changes report, progress or port first and then
  // calls this.
  QemuComparison Compare() {
    QemuComparison c;
    CompareWithHost(s, report, progress, port, c);
    return c;
  }
  static bool Mentions(const QemuComparison& c, const std::string& what) {
    for (const std::string& d : c.differences) {
      if (d.find(what) != std::string::npos) return true;
    }
    return false;
  }

  Scenario s;
  std::uint16_t port = 0;
  KernelReport report;
  std::vector<std::uint8_t> progress;
};

TEST_F(QemuCompare, IdenticalCallsMatch) {
  const QemuComparison c = Compare();
  EXPECT_TRUE(c.match) << (c.differences.empty() ? "" : c.differences[0]);
  EXPECT_EQ(progress.size(), c.progress_bytes);
}

TEST_F(QemuCompare, EveryKindOfDifferenceIsCaught) {
  // Each change touches one thing, and the message must name it. Byte 0x9D lies in the 32-bit
  // register 0x09C and device 20 is 14 in hex, hence "00:14.1 register 0x09C". The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(QemuCompare&);
    const char* mentions;
  } cases[] = {
      {"how", [](QemuCompare& t) { t.report.how = "halted"; }, "QEMU halted"},
      {"HostBlock byte", [](QemuCompare& t) { t.report.host_block[761] ^= 1; }, "outcome_flags"},
      {"function register", [](QemuCompare& t) { t.report.functions[0].bytes[0x9D] ^= 1; },
       "00:14.1 register 0x09C"},
      {"progress byte lost", [](QemuCompare& t) { t.progress.pop_back(); }, "progress byte"},
      {"progress byte changed", [](QemuCompare& t) { t.progress[0] ^= 1; }, "progress byte 0"},
      {"MSR 0x1B", [](QemuCompare& t) { t.report.msr_after ^= 0x800; }, "MSR 0x1B"},
      {"write not lost", [](QemuCompare& t) { --t.report.dropped_writes; }, "writes lost"},
      {"calling convention", [](QemuCompare& t) { t.report.abi = "BAD ebx=0"; }, "calling"},
      {"function missing", [](QemuCompare& t) { t.report.functions.pop_back(); }, "functions"},
      {"port the console does not hear", [](QemuCompare& t) { t.port = 0x85; }, "no QEMU console"},
      {"shadowed page touched",
       [](QemuCompare& t) { t.report.shadowed.emplace_back(0xE00A1000, 0xE00A1000); },
       "keeps its own memory"},
  };
  for (const Case& c : cases) {
    // Called by hand to rebuild all members; otherwise the change of one case would still be there
    // in the next and could hide a difference that goes unnoticed.
    SetUp();
    c.change(*this);
    const QemuComparison r = Compare();
    EXPECT_FALSE(r.match) << c.name;
    EXPECT_TRUE(Mentions(r, c.mentions))
        << c.name << ": " << (r.differences.empty() ? "" : r.differences[0]);
  }
}

TEST_F(QemuCompare, HostCallAnswersAsTheRealProcessorDid) {
  // The CPU under QEMU reported APIC ID 2 in the package bits: the host call
  // must see the same, and place the processor in socket 1.
  report = ParseKernelReport(ReportOf(s, 0x02000000));
  const QemuComparison c = Compare();
  EXPECT_TRUE(c.match) << (c.differences.empty() ? "" : c.differences[0]);
  // The comparison hands back the platform of its host call, so the state after the call can be
  // looked at here.
  EXPECT_EQ(0x02000000u, c.platform.processor().apic_id);
  EXPECT_EQ(1, c.platform.host_block().context.nodes[PROCESSOR_NODE].socket);
}

TEST_F(QemuCompare, ASetupFailureIsAMismatch) {
  // The report holds no block to compare, so the mismatch has to come from the how line itself.
  report = ParseKernelReport("linkinit-qemu 1\nhow setup 00000000 the stack overlaps 0\nend\n");
  const QemuComparison c = Compare();
  EXPECT_FALSE(c.match);
  EXPECT_TRUE(Mentions(c, "QEMU setup"));
}

}  // namespace
}  // namespace linkinit::model
