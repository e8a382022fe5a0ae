// Bad input at every door of the tool: one line on stderr naming the file and
// the key or offset at fault, exit status 2, and no output written (an output
// file that was there before is left as it was).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// How a verb is called with one input file and, where it writes one, an
// output file.
struct Verb {
  const char* name;
  bool writes;
  std::function<std::string(const std::string& in, const std::string& out)> args;
};

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

const Verb kRun{"run", true, [](const std::string& in, const std::string& out) {
                  return "run " + Quoted(in) + " --trace " + Quoted(out);
                }};
const Verb kHostBlockWrite{"hostblock write", true,
                           [](const std::string& in, const std::string& out) {
                             return "hostblock write " + Quoted(in) + " --out " + Quoted(out);
                           }};
const Verb kHostBlockCheck{"hostblock check", false, [](const std::string& in, const std::string&) {
                             return "hostblock check " + Quoted(in);
                           }};
const Verb kHostBlockDecode{"hostblock decode", true,
                            [](const std::string& in, const std::string& out) {
                              return "hostblock decode " + Quoted(in) + " --out " + Quoted(out);
                            }};

const Verb kSimulate{"simulate", true, [](const std::string& in, const std::string& out) {
                       return "simulate " + Quoted(in) + " --trace " + Quoted(out);
                     }};

// Refuses a bad scenario before QEMU starts or the folder it keeps is made.
const Verb kQemu{"qemu", false, [](const std::string& in, const std::string& out) {
                   return "qemu " + Quoted(in) + " --keep " + Quoted(out);
                 }};

const Verb kSweep{"sweep", true, [](const std::string& in, const std::string& out) {
                    return "sweep " + Quoted(in) + " --out " + Quoted(out + ".csv");
                  }};

// The verbs that read a scenario file.
const Verb* const kScenarioVerbs[] = {&kRun, &kSimulate, &kHostBlockWrite, &kHostBlockCheck,
                                      &kQemu};
// Every verb that reads a file.
const Verb* const kFileVerbs[] = {&kRun, &kHostBlockWrite, &kHostBlockCheck, &kHostBlockDecode};

struct Outcome {
  int status;
  std::string err;
};

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("linkinit-bad-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  Outcome Call(const Verb& verb, const std::string& in, const std::string& out) {
    const std::string err = (dir_ / "stderr").string();
    const std::string cmd =
        std::string(LINKINIT_TOOL_PATH) + " " + verb.args(in, out) + " >/dev/null 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    std::ifstream file(err);
    std::stringstream text;
    text << file.rdbuf();
    return Outcome{WEXITSTATUS(raw), text.str()};
  }

  // The answer every bad input must get; `names` must appear in the line.
  void ExpectRefused(const Verb& verb, const std::string& in, const std::string& out,
                     const std::string& names, const std::string& what) {
    const Outcome o = Call(verb, in, out);
    EXPECT_EQ(2, o.status) << verb.name << ": " << what << "\n" << o.err;
    EXPECT_EQ(1, std::count(o.err.begin(), o.err.end(), '\n')) << verb.name << ": " << o.err;
    EXPECT_NE(std::string::npos, o.err.find(names)) << verb.name << ": " << what << "\n" << o.err;
    // Nothing beside the output either: no temporary left over.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(std::string::npos, name.find(".tmp")) << verb.name << ": " << name;
    }
  }

  fs::path dir_;
};

TEST_F(BadInput, ScenarioContentNamesTheFileAndTheKey) {
  struct Case {
    const char* text;
    const char* names;  // the key, or file:line for a TOML syntax error
  };
  const std::string host_block_773 = "host_block = \"" + std::string(2 * 773, '0') + "\"\n";
  const Case cases[] = {
      // TOML that does not parse.
      {"a = [\n", "bad.toml:1"},
      {"a = 1\na = 2\n", "bad.toml:2"},
      {"\xff\xfe = 1\n", "bad.toml:1"},
      {"[host\n", "bad.toml:1"},
      {"a = n\n", "bad.toml:1"},
      // A control character in a key is shown escaped, the answer stays one line.
      {"\"a\\nb\" = 1\n", "'a\\x0ab'"},
      // Wrong types.
      {"host_block_address = 1.5\n", "'host_block_address'"},
      {"host_block = 5\n", "'host_block'"},
      {"processor = 1\n", "'processor'"},
      {"function = 3\n", "'function'"},
      {"[[function]]\nregisters = 5\n", "'function[0].registers'"},
      {"[host]\nprocessor_port0 = 1\n", "'host.processor_port0'"},
      {"[host.processor_port0]\nrate1 = 1\n", "'host.processor_port0.rate1'"},
      {"[host.hub_port1.rate3]\ntuning_c = 7\n", "'host.hub_port1.rate3.tuning_c'"},
      {"[host.hub_port1.rate3]\ntuning_c = [7]\n", "'host.hub_port1.rate3.tuning_c[0]'"},
      {"[host]\nstop_flags = true\n", "'host.stop_flags'"},
      {"simulation = 1\n", "'simulation'"},
      // Unknown keys, at every level.
      {"[processor]\napic_idd = 1\n", "'processor.apic_idd'"},
      {"[[function]]\nregister = {}\n", "'function[0].register'"},
      {"[host.processor_port1]\nrate4 = {}\n", "'host.processor_port1.rate4'"},
      {"[host.hub_port0.rate1]\nseq = 1\n", "'host.hub_port0.rate1.seq'"},
      {"[host]\nreserved17 = 1\n", "'host.reserved17'"},
      // Values out of range.
      {"[host]\nplatform_mode = 300\n", "'host.platform_mode'"},
      {"[host.hub_port1]\nblock_mode = 256\n", "'host.hub_port1.block_mode'"},
      {"[host.processor_port0.rate2]\nseq_value = 0x100000000\n",
       "'host.processor_port0.rate2.seq_value'"},
      {"[host.processor_port0.rate1]\ntuning_b = [[1, 300]]\n",
       "'host.processor_port0.rate1.tuning_b[0]'"},
      {"[host.processor_port0.rate1]\ntuning_b = [[1, 2], [1, 2], [1, 2], [1, 2]]\n",
       "'host.processor_port0.rate1.tuning_b'"},
      {"[host]\nprogress_port = 70000\n", "'host.progress_port'"},
      {"[host]\nwindow_base = -1\n", "'host.window_base'"},
      {"[processor]\napic_id = 0x100000000\n", "'processor.apic_id'"},
      {"[processor]\napic_base_msr = -1\n", "'processor.apic_base_msr'"},
      {"host_block_address = 0\n", "'host_block_address'"},
      {"host_block_address = 0xFFFFFE00\n", "'host_block_address'"},
      {"[[function]]\nbus = 256\n", "'function[0].bus'"},
      {"[[function]]\ndevice = 32\n", "'function[0].device'"},
      {"[[function]]\nfunction = 8\n", "'function[0].function'"},
      {"[[function]]\nregisters = { \"0x0\" = 0x100000000 }\n", "'function[0].registers.0x0'"},
      // Register offsets: past 0xFFC, not a dword, not a clean number, given twice.
      {"[[function]]\nregisters = { \"0x1000\" = 1 }\n", "'function[0].registers.0x1000'"},
      {"[[function]]\nregisters = { \"4094\" = 1 }\n", "'function[0].registers.4094'"},
      {"[[function]]\nregisters = { \"0x00E\" = 1 }\n", "'function[0].registers.0x00E'"},
      {"[[function]]\nregisters = { \"abc\" = 1 }\n", "'function[0].registers.abc'"},
      {"[[function]]\nregisters = { \" 8\" = 1 }\n", "'function[0].registers. 8'"},
      {"[[function]]\nregisters = { \"010\" = 1 }\n", "'function[0].registers.010'"},
      {"[[function]]\nregisters = { \"-4\" = 1 }\n", "'function[0].registers.-4'"},
      {"[[function]]\nregisters = { \"0x10\" = 1, \"16\" = 2 }\n", "'function[0].registers.16'"},
      {"[[function]]\ndevice = 3\n[[function]]\ndevice = 3\n", "'function[1]'"},
      // Raw HostBlock bytes.
      {host_block_773.c_str(), "'host_block'"},
      {"host_block = \"0g\"\n", "'host_block'"},
      {"host_block = \"012\"\n", "'host_block'"},
  };
  for (const Verb* verb : kScenarioVerbs) {
    for (const Case& c : cases) {
      const std::string in = Write("bad.toml", c.text);
      const std::string out = (dir_ / "out").string();
      ExpectRefused(*verb, in, out, c.names, c.text);
      EXPECT_NE(std::string::npos, Call(*verb, in, out).err.find(in)) << c.text;
      EXPECT_FALSE(fs::exists(out)) << verb->name << ": " << c.text;
    }
  }
}

TEST_F(BadInput, AnEarlierOutputSurvivesBadInput) {
  const std::string bad_scenario = Write("bad.toml", "[host]\nuncore_bus = 300\n");
  const std::string short_image = Write("short.img", std::string(771, '\0'));
  for (const Verb* verb : kFileVerbs) {
    if (!verb->writes) continue;
    const std::string out = Write("out", "earlier result\n");
    const bool image = verb == &kHostBlockDecode;
    ExpectRefused(*verb, image ? short_image : bad_scenario, out,
                  image ? "short.img" : "'host.uncore_bus'", "bad input");
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ("earlier result\n", text.str()) << verb->name;
  }
}

TEST_F(BadInput, FilesThatCannotBeReadOrWritten) {
  const std::string good_scenario =
      Write("good.toml", "[host]\nwindow_base = 0xE0000000\nuncore_bus = 0xFF\n");
  const std::string good_image = Write("good.img", std::string(772, '\0'));
  const std::string plain_file = Write("plain", "x");
  fs::create_directories(dir_ / "a-directory");
  for (const Verb* verb : kFileVerbs) {
    const std::string out = (dir_ / "out").string();
    ExpectRefused(*verb, (dir_ / "missing").string(), out, "missing", "missing input");
    ExpectRefused(*verb, (dir_ / "a-directory").string(), out, "a-directory: cannot be read",
                  "input is a directory");
    EXPECT_FALSE(fs::exists(out)) << verb->name;
    if (!verb->writes) continue;
    const std::string good = verb == &kHostBlockDecode ? good_image : good_scenario;
    ExpectRefused(*verb, good, (dir_ / "no-such-dir" / "out").string(), "no-such-dir/out",
                  "output directory missing");
    ExpectRefused(*verb, good, plain_file + "/out", "plain/out", "output under a plain file");
    ExpectRefused(*verb, good, (dir_ / "a-directory").string(), "a-directory",
                  "output is a directory");
  }
}

TEST_F(BadInput, HostBlockImageOfTheWrongSize) {
  for (std::size_t size : {0, 1, 771, 773, 1544}) {
    const std::string image = Write("image.img", std::string(size, '\x5a'));
    const std::string out = (dir_ / "out").string();
    ExpectRefused(kHostBlockDecode, image, out, image + ": " + std::to_string(size) + " bytes",
                  std::to_string(size) + " bytes");
    EXPECT_FALSE(fs::exists(out)) << size;
  }
}

// The tables that only the bring-up reads, and the trace folder it writes.
TEST_F(BadInput, SimulationTablesAndTraceFolder) {
  struct Case {
    const char* text;
    const char* names;
  };
  const Case cases[] = {
      {"[simulation]\nboot_limit = 0\n", "'simulation.boot_limit'"},
      {"[simulation]\nprocessor_bus = 256\n", "'simulation.processor_bus'"},
      {"[simulation]\nlinks = [{ processor_port = 2, hub_port = 0 }]\n",
       "'simulation.links[0].processor_port'"},
      {"[simulation]\nlinks = [{ hub_port = 0 }]\n", "'simulation.links[0].processor_port'"},
      {"[simulation]\nlinks = [{ processor_port = 0, hub_port = 0, speed = 1 }]\n",
       "'simulation.links[0].speed'"},
      {"[simulation]\nabsent = [\"cpu\"]\n", "'simulation.absent[0]'"},
      {"[simulation]\nabsent = [\"a\\nb\"]\n", "'simulation.absent[0]'"},
      {"[simulation]\nhub_rate = 4\n", "'simulation.hub_rate'"},
      {"[simulation]\nsweep_lock = 0x15\n", "'simulation.sweep_lock'"},
      {"[simulation]\nwhatever = 1\n", "'simulation.whatever'"},
      {"[expect]\nboots = 0\n", "'expect.boots'"},
      {"[expect]\nexits = [\"0xE7\"]\n", "'expect.exits[0]'"},
      {"[expect]\nend = \"down\"\n", "'expect.end'"},
      {"[expect]\nboots = 2\nexits = [\"halted\"]\n", "'expect.exits'"},
  };
  const std::string out = (dir_ / "traces").string();
  for (const Case& c : cases) {
    const std::string in = Write("bad.toml", c.text);
    ExpectRefused(kSimulate, in, out, c.names, c.text);
    EXPECT_NE(std::string::npos, Call(kSimulate, in, out).err.find(in)) << c.text;
    EXPECT_FALSE(fs::exists(out)) << c.text;
    // `run` calls a scenario with a [simulation] table on its first boot's platform.
    if (std::string(c.text).rfind("[simulation]", 0) == 0) {
      ExpectRefused(kRun, in, out, c.names, c.text);
      EXPECT_FALSE(fs::exists(out)) << c.text;
    }
  }

  const std::string good =
      Write("good.toml", "[host]\nwindow_base = 0xE0000000\nuncore_bus = 0xFF\n");
  const std::string plain_file = Write("plain", "x");
  ExpectRefused(kSimulate, good, plain_file, "plain: cannot be created", "trace folder is a file");
  ExpectRefused(kSimulate, good, plain_file + "/traces", "plain/traces: cannot be created",
                "trace folder under a file");
  fs::create_directories(dir_ / "no-scenarios");
  ExpectRefused(kSimulate, (dir_ / "no-scenarios").string(), out, "no-scenarios: no scenario",
                "empty folder");
  ExpectRefused(kSimulate, (dir_ / "missing.toml").string(), out, "missing.toml: cannot be read",
                "missing scenario");
}

// A board's capture that is no clean dump: the file and line at fault, from
// every verb that reads a capture.
TEST_F(BadInput, CapturesNameTheFileAndLine) {
  const Verb kImport{"import", true, [](const std::string& in, const std::string& out) {
                       return "import " + Quoted(in) + " --out " + Quoted(out);
                     }};
  const Verb kSimulateReport{"simulate --report", true,
                             [](const std::string& in, const std::string& out) {
                               return "simulate " + Quoted(in) + " --report " + Quoted(out);
                             }};
  auto row = [](unsigned offset, const std::string& bytes) {
    char head[8];
    std::snprintf(head, sizeof head, "%02x:", offset);
    return head + bytes + "\n";
  };
  const std::string zeros = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  const std::string header = "ff:00.0 Unclassified device [0000]: Device [7e57:2c41] (rev 02)\n";
  std::string full = header;
  for (unsigned o = 0; o < 4096; o += 16) full += row(o, zeros);
  struct Case {
    std::string text;
    const char* names;
  };
  const Case cases[] = {
      {header + row(0, " 57 7e zz 2c 00 00 00 00 02 00 00 00 00 00 00 00"),
       "board.txt:2: row 0x00: malformed hex"},
      {header + row(0, " 57 7e 4 2c 00 00 00 00 02 00 00 00 00 00 00 00"),
       "board.txt:2: row 0x00: malformed hex"},
      {header + row(0, zeros) + row(0x20, zeros), "board.txt:3: row 0x20 out of order"},
      {header + row(0x10, zeros), "board.txt:2: row 0x10 out of order"},
      {header + row(0, " 57 7e 41 2c"), "board.txt:2: row 0x00: short row of 4 bytes"},
      {header + row(0, zeros + " 00"), "board.txt:2: row 0x00: long row of 17 bytes"},
      {header + row(0, "  57 7e 41 2c 00 00 00 00 02 00 00 00 00 00 00 00"),
       "board.txt:2: row 0x00"},
      {header + row(0, zeros) + "\tCapabilities: [40] Power Management\n",
       "board.txt:3: not part of"},
      {header + row(0, zeros) + "Kernel driver in use: none\n", "board.txt:3: not part of"},
      {full + row(0x1000, zeros), "board.txt:258: row 0x1000 lies beyond"},
      {header + "\n" + header + row(0, zeros), "board.txt:1: function ff:00.0 has no rows"},
  };
  for (const Verb* verb : {&kImport, &kRun, &kSimulateReport}) {
    for (const Case& c : cases) {
      const std::string in = Write("board.txt", c.text);
      const std::string out = (dir_ / "out").string();
      ExpectRefused(*verb, in, out, c.names, c.names);
      EXPECT_FALSE(fs::exists(out)) << verb->name << ": " << c.names;
    }
  }
  // Rows before any header are no capture to `run` and `simulate` (they read
  // the file as a scenario); both answers name the line.
  const std::string out = (dir_ / "out").string();
  ExpectRefused(kImport, Write("board.txt", row(0, zeros)), out, "board.txt:1: a row of bytes",
                "row first");
  ExpectRefused(kImport, Write("empty.txt", "\n\n"), out, "empty.txt: no function", "empty");
  // Binary captures: a size no configuration space has, a folder entry
  // without its config file.
  for (const Verb* verb : {&kImport, &kRun, &kSimulateReport}) {
    const std::string binary = Write("0000:ff:02.1", std::string(100, '\0'));
    ExpectRefused(*verb, binary, out, "0000:ff:02.1: 100 bytes", "binary of 100 bytes");
    fs::create_directories(dir_ / "sysfs" / "0000:00:14.0");
    ExpectRefused(*verb, (dir_ / "sysfs").string(), out, "0000:00:14.0: no config file",
                  "folder entry without config");
    EXPECT_FALSE(fs::exists(out)) << verb->name;
    fs::remove_all(dir_ / "sysfs");
  }
  // --base is the inputs of a capture only.
  const std::string scenario = Write("good.toml", "[host]\nuncore_bus = 0xFF\n");
  ExpectRefused(kSimulateReport, scenario + "' --base '" + scenario, out,
                "--base applies to a board's capture", "--base without a capture");
  ExpectRefused(kImport, Write("board.txt", full) + "' --base '" + (dir_ / "missing.toml").string(),
                out, "missing.toml: cannot be read", "missing base");
  EXPECT_FALSE(fs::exists(out));
}

// A sweep file: its keys, its axes and their values, and its size.
TEST_F(BadInput, SweepFileNamesTheKeyAndPlaysNothing) {
  struct Case {
    const char* text;
    const char* names;
  };
  const Case cases[] = {
      {"[axes]\nhost.platform_mode = [\n", "bad.toml:2"},
      {"colour = 1\n[axes]\nhost.platform_mode = [0]\n", "'colour'"},
      {"base = \"other\"\n[axes]\nhost.platform_mode = [0]\n", "'base'"},
      {"scenario = \"missing.toml\"\n[axes]\nhost.platform_mode = [0]\n", "missing.toml"},
      {"max_points = 0\n[axes]\nhost.platform_mode = [0]\n", "'max_points'"},
      {"boot_limit = 1001\n[axes]\nhost.platform_mode = [0]\n", "'boot_limit'"},
      {"base = \"default\"\n", "'axes'"},
      // Unknown axes, at every level of the names.
      {"[axes]\nhost.colour = [0]\n", "'axes.host.colour': unknown axis"},
      {"[axes]\nhost.outcome_flags = [0]\n", "'axes.host.outcome_flags': unknown axis"},
      {"[axes]\nhost.hub_port2.block_mode = [0]\n", "'axes.host.hub_port2.block_mode'"},
      {"[axes]\nhost.hub_port0.rate4.seq_value = [0]\n", "'axes.host.hub_port0.rate4.seq_value'"},
      {"[axes]\nhost.hub_port0.rate1.tuning_a.3.value = [0]\n",
       "'axes.host.hub_port0.rate1.tuning_a.3.value'"},
      {"[axes]\nhub.colour = [0]\n", "'axes.hub.colour'"},
      {"[axes]\ncable.processor_port2 = [\"none\"]\n", "'axes.cable.processor_port2'"},
      {"[axes]\nabsent.cpu = [true]\n", "'axes.absent.cpu'"},
      {"[axes]\nhost.platform_mode = 1\n", "'axes.host.platform_mode'"},
      // Empty axes.
      {"[axes]\nhost.platform_mode = []\n", "'axes.host.platform_mode': empty axis"},
      {"[axes]\nhost.platform_mode = { from = 3, to = 1 }\n",
       "'axes.host.platform_mode': empty axis"},
      // Values out of their field's range, or of the wrong kind.
      {"[axes]\nhost.platform_mode = [0, 256]\n", "'axes.host.platform_mode[1]': value 256"},
      {"[axes]\nhost.progress_port = { from = 0, to = 65536 }\n", "'axes.host.progress_port.to'"},
      {"[axes]\nhost.window_base = [-1]\n", "'axes.host.window_base[0]'"},
      {"[axes]\nhost.hub_port0.rate3.seq_value = [0x100000000]\n",
       "'axes.host.hub_port0.rate3.seq_value[0]'"},
      {"[axes]\nhub.revision = [0x100]\n", "'axes.hub.revision[0]'"},
      {"[axes]\nprocessor.device = [0x10000]\n", "'axes.processor.device[0]'"},
      {"[axes]\nprocessor.bus = [0]\n", "'axes.processor.bus[0]': value 0 out of range 1..255"},
      {"[axes]\nsimulation.hub_rate = [4]\n", "'axes.simulation.hub_rate[0]'"},
      {"[axes]\ncable.processor_port1 = [\"hub_port2\"]\n", "'axes.cable.processor_port1[0]'"},
      {"[axes]\ntrains.processor_port0 = [1]\n", "'axes.trains.processor_port0[0]'"},
      {"[axes]\nhost.platform_mode = [1, 1]\n", "'axes.host.platform_mode': value 1 given twice"},
      {"[axes]\nhost.platform_mode = { from = 0, to = 3, step = 0 }\n",
       "'axes.host.platform_mode.step'"},
      {"[axes]\nhost.platform_mode = { from = 0, upto = 3 }\n", "'axes.host.platform_mode.upto'"},
      // Two processor ports on one hub port.
      {"[axes]\ncable.processor_port1 = [\"none\", \"hub_port0\"]\n",
       "'axes.cable.processor_port1': some points cable both processor ports to hub port 0"},
      // More points than the file allows, without a sample.
      {"max_points = 100\n[axes]\nhost.platform_mode = { from = 0, to = 255 }\n",
       "256 points, more than max_points 100: give --sample N"},
      {"[axes]\nhost.platform_mode = { from = 0, to = 255 }\nhost.uncore_bus = { from = 0, to "
       "= 255 }\nhost.stop_flags = [0, 1]\n",
       "131072 points, more than max_points 100000"},
  };
  for (const Case& c : cases) {
    const std::string in = Write("bad.toml", c.text);
    const std::string out = (dir_ / "results").string();
    ExpectRefused(kSweep, in, out, c.names, c.text);
    EXPECT_NE(std::string::npos, Call(kSweep, in, out).err.find(in)) << c.text;
    EXPECT_FALSE(fs::exists(out + ".csv")) << c.text;
  }
  const std::string good = Write("good.toml", "[axes]\nhost.platform_mode = [0, 1]\n");
  const Verb to_text{"sweep", true, [](const std::string& in, const std::string& out) {
                       return "sweep " + Quoted(in) + " --out " + Quoted(out + ".txt");
                     }};
  ExpectRefused(to_text, good, (dir_ / "results").string(), "must end in .csv or .json", ".txt");
  EXPECT_FALSE(fs::exists(dir_ / "results.txt"));
  const std::string big =
      Write("big.toml", "max_points = 10\n[axes]\nhost.platform_mode = { from = 0, to = 99 }\n");
  const Verb sampled{"sweep", true, [](const std::string& in, const std::string& out) {
                       return "sweep " + Quoted(in) + " --sample 11 --out " + Quoted(out + ".csv");
                     }};
  ExpectRefused(sampled, big, (dir_ / "results").string(), "--sample 11: more than max_points 10",
                "sample above the limit");
  EXPECT_FALSE(fs::exists(dir_ / "results.csv"));
}

// Options that are not files: the answer names the option and its value.
TEST_F(BadInput, OptionsNameThemselves) {
  const std::string image = Write("good.img", std::string(772, '\0'));
  struct Case {
    std::string args;
    std::string names;
  };
  const Case cases[] = {
      {"decode --progress 300", "--progress '300'"},
      {"decode --progress ' 5'", "--progress ' 5'"},
      {"decode --mailbox zz", "--mailbox 'zz'"},
      {"decode --fatal -1", "--fatal '-1'"},
      {"decode --outcome-flags 0x100000000", "--outcome-flags '0x100000000'"},
      {"decode --reset-kind 256", "--reset-kind '256'"},
      {"decode", "--progress"},
      {"hostblock decode " + Quoted(image) + " --address 0xFFFFFFFF", "--address '0xFFFFFFFF'"},
      {"hostblock decode " + Quoted(image) + " --address +8", "--address '+8'"},
      {"qemu " + Quoted((dir_ / "missing.toml").string()), "missing.toml: no such file"},
      {"no-such-verb", "no-such-verb"},
      {"run", "scenario"},
      {"run " + Quoted(image) + " --trace", "--trace"},
      {"hostblock", "subcommand"},
      {"sweep", "sweep"},
      {"sweep " + Quoted(image) + " --jobs 0", "--jobs"},
      {"sweep " + Quoted(image) + " --sample 0", "--sample"},
  };
  for (const Case& c : cases) {
    const Verb verb{"", false, [&](const std::string&, const std::string&) { return c.args; }};
    ExpectRefused(verb, "", "", c.names, c.args);
  }
}

}  // namespace
