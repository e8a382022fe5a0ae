#include "model/bringup.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "flow/codes.h"
#include "flow/outcome.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

constexpr unsigned kHubBus = 0;
constexpr unsigned kHubControlDevice = 20;
constexpr unsigned kMailboxReg = 0x9C;
constexpr unsigned kFatalHistoryReg = 0xA0;
constexpr unsigned kScratchSetupReg = 0xA8;
constexpr unsigned kResetControlReg = 0xCC;   // 0:20.2, bit 10
constexpr unsigned kHubRateReg = 0xD0;        // 0:20.2, bits 1:0
constexpr unsigned kHubLinkStatusReg = 0xD4;  // 0:20.2, bits 24, 11, 10
constexpr unsigned kResetSettingReg = 0xC0;   // processor 0.0

constexpr unsigned kProcessorLinkStatus = 0x80;
constexpr unsigned kHubLinkStatus = 0x840;
constexpr unsigned kProcessorLinkControl = 0x6C;
constexpr unsigned kHubLinkControl = 0x82C;
constexpr unsigned kRatios = 0x50;    // processor block 0: byte 0 the current ratio
constexpr unsigned kNextRate = 0x54;  // processor block 0: bits 6:0
constexpr unsigned kTuningC = 0x9C;   // processor block 0: bits 23:16 are swept
constexpr unsigned kHubPortState = 0x860;
constexpr unsigned kHubReadingA = 0xA10;
constexpr unsigned kHubReadingB = 0xA14;

constexpr std::uint32_t kLinkUp = 1u << 0;
constexpr std::uint32_t kProgrammed = 1u << 13;  // set by port parameter programming
constexpr std::uint32_t kGood = 1u << 26;

// Register blocks 0 and 1 of the ports, as the default port layout places them.
unsigned ProcessorBlock0Function(unsigned port) {
  return port == 0 ? 1 : 5;
}
unsigned ProcessorBlock1Function(unsigned port) {
  return port == 0 ? 0 : 4;
}
unsigned HubBlock1Device(unsigned port) {
  return 16 + port;
}

unsigned RateField(unsigned code) {
  return code >= 1 && code <= 3 ? code - 1 : 3;
}
unsigned RateCodeOfField(unsigned field) {
  return field <= 2 ? field + 1 : 0;
}

std::string Hex2(unsigned v) {
  return HexNumber(v & 0xFF, 2);
}

struct KeptRegister {
  unsigned bus, device, function, reg;
};

std::string LinkName(const LinkSpec& l) {
  return "processor port " + std::to_string(l.processor_port) + " - hub port " +
         std::to_string(l.hub_port);
}

std::string ReasonList(std::uint32_t flags) {
  static const std::pair<std::uint32_t, const char*> kReasons[] = {
      {OUTCOME_FLAG_RATE_CHANGE, "rate change"},
      {OUTCOME_FLAG_PORT_PARAMS, "port parameters programmed"},
      {OUTCOME_FLAG_HUB_PARAMS, "hub parameters rewritten"},
      {OUTCOME_FLAG_LINK_OPTIONS, "link options changed"},
      {OUTCOME_FLAG_PORT_MODE, "port mode changed"},
  };
  std::string out;
  for (const auto& [bit, name] : kReasons) {
    if ((flags & bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The link ends the module counted in the good state, from its own records.
unsigned GoodLinkEnds(const HostBlock& host) {
  unsigned sum = 0;
  for (const NodeRecord& node : host.context.nodes) {
    if (node.present == 0) continue;
    for (unsigned i = 0; i < node.port_count && i < PORTS_PER_NODE; ++i) {
      if (node.ports[i].active != 0) sum += node.ports[i].link_flag;
    }
  }
  return sum;
}

std::string ExplainBootLimit(const BringupResult& r, const std::vector<LinkState>& final_links) {
  const BootRecord& last = r.boots.back();
  const std::uint32_t reasons = OUTCOME_FLAG_HUB_PARAMS | OUTCOME_FLAG_LINK_OPTIONS |
                                OUTCOME_FLAG_PORT_PARAMS | OUTCOME_FLAG_RATE_CHANGE |
                                OUTCOME_FLAG_PORT_MODE;
  std::size_t first = r.boots.size() - 1;
  while (first > 0 && r.boots[first - 1].exit == last.exit &&
         (r.boots[first - 1].outcome_flags & reasons) == (last.outcome_flags & reasons)) {
    --first;
  }
  std::string why = "not up within " + std::to_string(r.boot_limit) + " boots: ";
  const std::string asked =
      last.exit + " asking for a reset" +
      (ReasonList(last.outcome_flags).empty() ? "" : " (" + ReasonList(last.outcome_flags) + ")");
  if (first + 1 == r.boots.size()) {
    why += "boot " + std::to_string(last.number) + " ended " + asked;
  } else {
    why += "boots " + std::to_string(r.boots[first].number) + " to " + std::to_string(last.number) +
           " each ended " + asked;
  }
  if ((last.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) != 0) {
    const NodeRecord& processor = last.host_after.context.nodes[PROCESSOR_NODE];
    if (processor.present == 0) {
      why +=
          "; without the processor node the link-state summary never holds, so every boot "
          "takes the parameter path";
    } else {
      why += "; the link-state summary found " + std::to_string(GoodLinkEnds(last.host_after)) +
             " link ends in the good state where it expects 2";
    }
  }
  if (last.exit == "0xE8") {
    const unsigned field = last.hub_rate_field;
    why += "; the hub still runs at rate code " + std::to_string(RateCodeOfField(field)) +
           " after each rate-change reset to rate code " + std::to_string(last.new_link_rate);
  }
  for (const LinkState& l : final_links) {
    bool ever_good = false;
    for (const BootRecord& b : r.boots) {
      for (const LinkState& s : b.links) {
        if (s.cable.processor_port == l.cable.processor_port && s.good) ever_good = true;
      }
    }
    if (ever_good) continue;
    why += "; link " + LinkName(l.cable) +
           (l.up ? " is up but never reached the good state" : " never came up");
    if (l.up && !l.cable.trains) why += " (it does not train)";
  }
  return why;
}

}  // namespace

Bringup::Bringup(const Scenario& s, const SimulationRules& rules) : scenario_(s), rules_(rules) {
  const HostBlock* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  processor_bus_ = rules.processor_bus.value_or(host->uncore_bus);

  // Parts that are not fitted leave no function behind.
  Scenario fitted = s;
  auto absent = [&](const FunctionSpec& f) {
    for (const std::string& part : rules.absent) {
      if (part == "processor" && f.bus == processor_bus_) return true;
      if (part == "hub" && f.bus == kHubBus) return true;
      for (unsigned p = 0; p < 2; ++p) {
        const std::string n = std::to_string(p);
        if (part == "processor_port" + n && f.bus == processor_bus_ && f.device == 2 &&
            (f.function == ProcessorBlock0Function(p) ||
             f.function == ProcessorBlock1Function(p))) {
          return true;
        }
        if (part == "hub_port" + n && f.bus == kHubBus &&
            ((f.device == 13 && f.function == p) ||
             (f.device == HubBlock1Device(p) && f.function == 0))) {
          return true;
        }
      }
    }
    return false;
  };
  fitted.functions.erase(std::remove_if(fitted.functions.begin(), fitted.functions.end(), absent),
                         fitted.functions.end());
  ApplyScenario(fitted, platform_);

  if (rules.hub_rate) {
    if (Function* f = Find(kHubBus, kHubControlDevice, 2)) {
      Write(*f, kHubRateReg, (Read(*f, kHubRateReg) & ~3u) | RateField(*rules.hub_rate));
    }
  }

  std::vector<LinkSpec> cabling = rules.links;
  if (!rules.links_given) {
    // Without a cabling, a processor port and the hub port of the same
    // number are linked when both report their link up at power-on.
    for (unsigned p = 0; p < 2; ++p) {
      const Function* pf = Find(processor_bus_, 2, ProcessorBlock0Function(p));
      const Function* hf = Find(kHubBus, 13, p);
      if (pf != nullptr && hf != nullptr && (Read(*pf, kProcessorLinkStatus) & kLinkUp) != 0 &&
          (Read(*hf, kHubLinkStatus) & kLinkUp) != 0) {
        cabling.push_back(LinkSpec{p, p, true});
      }
    }
  }
  for (const LinkSpec& l : cabling) link_states_.push_back(LinkState{l, false, false});

  for (const auto& f : platform_.functions()) power_on_[f->key] = f->bytes;
  TrainLinks();

  platform_.set_tracing(true);
  platform_.set_store_hook(
      [this](Function& f, unsigned reg, unsigned width) { OnStore(f, reg, width); });
  // OnStore answers only stores to the link control register of the hub's
  // link functions.
  platform_.WatchStores(kHubBus, 13, 0, kHubLinkControl, kHubLinkControl);
  platform_.WatchStores(kHubBus, 13, 1, kHubLinkControl, kHubLinkControl);
}

Function* Bringup::Find(unsigned bus, unsigned device, unsigned function) {
  return platform_.FindFunction(bus, device, function);
}

std::uint32_t Bringup::Read(const Function& f, unsigned reg) const {
  std::uint32_t v;
  std::memcpy(&v, &f.bytes[reg & 0xFFC], 4);
  return v;
}

void Bringup::Write(Function& f, unsigned reg, std::uint32_t value) {
  std::memcpy(&f.bytes[reg & 0xFFC], &value, 4);
}

unsigned Bringup::HubRateField() const {
  const Function* f = platform_.FindFunction(kHubBus, kHubControlDevice, 2);
  return f == nullptr ? 3 : Read(*f, kHubRateReg) & 3;
}

bool Bringup::InvertedStepping() const {
  const Function* f = platform_.FindFunction(processor_bus_, 0, 0);
  if (f == nullptr) return false;
  const unsigned device_id = f->bytes[2] | f->bytes[3] << 8;
  return (device_id & DEVICE_FAMILY_MASK) == 0x2C40 && f->bytes[8] == 0;
}

void Bringup::ApplyResetKeeping() {
  const KeptRegister kept[] = {
      {processor_bus_, 0, 0, kResetSettingReg},
      {kHubBus, kHubControlDevice, 2, kHubRateReg},
      {kHubBus, kHubControlDevice, 1, kMailboxReg},
      {kHubBus, kHubControlDevice, 1, kFatalHistoryReg},
      {kHubBus, kHubControlDevice, 1, kScratchSetupReg},
  };
  for (const auto& f : platform_.functions()) {
    const unsigned bus = f->key >> 8, device = (f->key >> 3) & 0x1F, function = f->key & 7;
    // The link ports keep their registers: the reset applies what was programmed.
    const bool processor_port = bus == processor_bus_ && device == 2 &&
                                (function == 0 || function == 1 || function == 4 || function == 5);
    const bool hub_port = bus == kHubBus && ((device == 13 && function <= 1) ||
                                             ((device == 16 || device == 17) && function == 0));
    if (processor_port || hub_port) continue;
    std::vector<std::pair<unsigned, std::uint32_t>> keep;
    for (const KeptRegister& k : kept) {
      if (k.bus == bus && k.device == device && k.function == function) {
        keep.emplace_back(k.reg, Read(*f, k.reg));
      }
    }
    f->bytes = power_on_.at(f->key);
    for (const auto& [reg, value] : keep) Write(*f, reg, value);
  }
  // The next-rate register names the ratio a port runs at after the reset.
  for (unsigned p = 0; p < 2; ++p) {
    if (Function* pf = Find(processor_bus_, 2, ProcessorBlock0Function(p))) {
      const std::uint32_t next = Read(*pf, kNextRate) & 0x7F;
      if (next != 0) Write(*pf, kRatios, (Read(*pf, kRatios) & ~0xFFu) | next);
    }
  }
  platform_.processor() = scenario_.processor;
}

void Bringup::Reset() {
  ApplyResetKeeping();
  TrainLinks();
}

void Bringup::RateChangeReset(std::uint8_t rate_code) {
  ApplyResetKeeping();
  const std::uint8_t ratio = RateRatio(rate_code);
  if (ratio != 0) {
    for (unsigned p = 0; p < 2; ++p) {
      if (Function* pf = Find(processor_bus_, 2, ProcessorBlock0Function(p))) {
        Write(*pf, kRatios, (Read(*pf, kRatios) & ~0xFFu) | ratio);
      }
    }
    Function* hub = Find(kHubBus, kHubControlDevice, 2);
    if (hub != nullptr && rules_.hub_follows_rate_change) {
      Write(*hub, kHubRateReg, (Read(*hub, kHubRateReg) & ~3u) | RateField(rate_code));
    }
  }
  TrainLinks();
}

void Bringup::TrainLinks() {
  const bool inverted = InvertedStepping();
  const std::uint32_t hub_ratio = RateRatio(static_cast<u8>(RateCodeOfField(HubRateField())));
  auto answers = [](const Function* f) {
    if (f == nullptr) return false;
    const unsigned vendor = f->bytes[0] | f->bytes[1] << 8;
    return vendor != 0xFFFF && vendor != 0x0000;
  };
  auto set_status = [&](Function* f, unsigned reg, bool up, bool good_bit) {
    if (f == nullptr) return;
    std::uint32_t v = Read(*f, reg) & ~(kLinkUp | kGood);
    if (up) v |= kLinkUp;
    if (good_bit) v |= kGood;
    Write(*f, reg, v);
  };

  bool processor_linked[2] = {false, false};
  bool hub_linked[2] = {false, false};
  bool hub_up[2] = {false, false};
  for (LinkState& l : link_states_) {
    Function* pf = Find(processor_bus_, 2, ProcessorBlock0Function(l.cable.processor_port));
    Function* hf = Find(kHubBus, 13, l.cable.hub_port);
    const bool up = answers(pf) && answers(hf);
    bool good = false;
    if (up && l.cable.trains) {
      // A link keeps the good state once both ends report it; it reaches it
      // when both ends were programmed and run at one rate.
      const bool programmed = (Read(*pf, kProcessorLinkControl) & kProgrammed) != 0 &&
                              (Read(*hf, kHubLinkControl) & kProgrammed) != 0;
      const bool same_rate = hub_ratio != 0 && (Read(*pf, kRatios) & 0x7F) == hub_ratio;
      const bool was_good = ((Read(*pf, kProcessorLinkStatus) & kGood) != 0) != inverted &&
                            (Read(*hf, kHubLinkStatus) & kGood) != 0;
      good = was_good || (programmed && same_rate);
    }
    set_status(pf, kProcessorLinkStatus, up, good != inverted);
    set_status(hf, kHubLinkStatus, up, good);
    l.up = up;
    l.good = good;
    processor_linked[l.cable.processor_port] = true;
    hub_linked[l.cable.hub_port] = true;
    hub_up[l.cable.hub_port] = up;
  }
  if (rules_.links_given) {
    // With a cabling given, a port that ends no link reports its link down.
    for (unsigned p = 0; p < 2; ++p) {
      if (!processor_linked[p]) {
        set_status(Find(processor_bus_, 2, ProcessorBlock0Function(p)), kProcessorLinkStatus, false,
                   inverted);
      }
      if (!hub_linked[p]) set_status(Find(kHubBus, 13, p), kHubLinkStatus, false, false);
    }
  }
  // The hub's own view: bits 11 and 10 for its ports 0 and 1, bit 24 when
  // any of them has a link.
  Function* hub = Find(kHubBus, kHubControlDevice, 2);
  if (hub != nullptr && (rules_.links_given || hub_linked[0] || hub_linked[1])) {
    std::uint32_t v = Read(*hub, kHubLinkStatusReg);
    for (unsigned h = 0; h < 2; ++h) {
      if (!rules_.links_given && !hub_linked[h]) continue;
      const std::uint32_t bit = 1u << (11 - h);
      v = hub_up[h] ? v | bit : v & ~bit;
    }
    v = (v & ((1u << 11) | (1u << 10))) != 0 ? v | (1u << 24) : v & ~(1u << 24);
    Write(*hub, kHubLinkStatusReg, v);
  }
}

// The hub's answer to the link setting sweep: each time bit 0 of a hub
// port's link control register is written set, the port reports how close
// the linked processor port's setting (tuning register C bits 23:16) is to
// the one the link wants.
void Bringup::OnStore(Function& f, unsigned reg, unsigned width) {
  const unsigned bus = f.key >> 8, device = (f.key >> 3) & 0x1F, function = f.key & 7;
  if (bus != kHubBus || device != 13 || function > 1) return;
  if (reg > kHubLinkControl || reg + width <= kHubLinkControl) return;
  if ((Read(f, kHubLinkControl) & 1) == 0) return;
  const LinkState* link = nullptr;
  for (const LinkState& l : link_states_) {
    if (l.cable.hub_port == function && l.up) link = &l;
  }
  if (link == nullptr) return;
  const Function* pf = Find(processor_bus_, 2, ProcessorBlock0Function(link->cable.processor_port));
  if (pf == nullptr) return;
  const unsigned setting = (Read(*pf, kTuningC) >> 16) & 0xFF;
  const unsigned target = rules_.sweep_setting;
  const unsigned steps = (setting > target ? setting - target : target - setting) / 0x10;
  std::uint32_t state = 0x20;
  if (rules_.sweep_locks && setting == target) {
    state = 0x40;
  } else if (steps <= 1) {
    state = 0x50;
  } else if (steps == 2) {
    state = 0x30;
  }
  Write(f, kHubPortState, (Read(f, kHubPortState) & 0x00FFFFFF) | state << 24);
  Write(f, kHubReadingA, steps);
  Write(f, kHubReadingB, 0);
}

BootRecord Bringup::Boot() {
  BootRecord rec;
  rec.number = ++boots_;
  rec.links = link_states_;
  rec.hub_rate_field = HubRateField();
  std::memcpy(&platform_.host_block(), scenario_.host_block.data(), HOST_BLOCK_SIZE);

  std::vector<std::array<std::uint8_t, kFunctionSize>> before;
  for (const auto& f : platform_.functions()) before.push_back(f->bytes);

  rec.how = platform_.Call();

  const HostBlock& host = platform_.host_block();
  const std::uint32_t window_base = host.window_base;
  auto address = [&](unsigned function, unsigned reg) {
    return window_base + (kHubControlDevice << 15) + (function << 12) + reg;
  };
  const std::uint32_t mailbox = address(1, kMailboxReg);
  const std::uint32_t fatal_history = address(1, kFatalHistoryReg);
  const std::uint32_t reset_control = address(2, kResetControlReg);
  std::uint32_t last_mailbox = 0, last_fatal = 0;
  bool have_mailbox = false, have_fatal = false, reset_bit_cleared = false;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> written;  // function key, dword
  for (const Access& a : platform_.trace()) {
    if (a.op == Op::kIoWrite) rec.progress.push_back(static_cast<std::uint8_t>(a.value));
    if (a.op != Op::kWrite) continue;
    const std::uint32_t value = static_cast<std::uint32_t>(a.value);
    if (a.width == 4 && a.address == mailbox) {
      last_mailbox = value;
      have_mailbox = true;
    } else if (a.width == 4 && a.address == fatal_history) {
      last_fatal = value;
      have_fatal = true;
    } else if (a.width == 4 && a.address == reset_control) {
      if ((value & (1u << 10)) == 0) {
        reset_bit_cleared = true;
      } else if (reset_bit_cleared) {
        rec.module_reset = true;
      }
    }
    const std::uint32_t offset = a.address - window_base;
    if (offset >= kWindowSize) continue;
    for (std::uint32_t o : {offset, offset + a.width - 1}) {
      const std::uint16_t key = static_cast<std::uint16_t>((o >> 12) & 0xFFFF);
      written.emplace_back(key, static_cast<std::uint16_t>(o & 0xFFC));
    }
  }
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  for (std::size_t i = 0; i < platform_.functions().size(); ++i) {
    const Function& f = *platform_.functions()[i];
    for (auto it = std::lower_bound(written.begin(), written.end(),
                                    std::make_pair(f.key, std::uint16_t{0}));
         it != written.end() && it->first == f.key; ++it) {
      std::uint32_t was, now;
      std::memcpy(&was, &before[i][it->second], 4);
      std::memcpy(&now, &f.bytes[it->second], 4);
      if (was == now) continue;
      rec.changes.push_back(RegisterChange{
          static_cast<std::uint8_t>(f.key >> 8), static_cast<std::uint8_t>((f.key >> 3) & 0x1F),
          static_cast<std::uint8_t>(f.key & 7), it->second, was, now});
    }
  }
  std::sort(rec.changes.begin(), rec.changes.end(),
            [](const RegisterChange& a, const RegisterChange& b) {
              return std::tie(a.bus, a.device, a.function, a.reg) <
                     std::tie(b.bus, b.device, b.function, b.reg);
            });

  rec.outcome_flags = host.outcome_flags;
  rec.reset_kind = host.reset_kind;
  rec.new_link_rate = host.new_link_rate;
  rec.current_link_rate = host.current_link_rate;
  rec.host_after = host;

  switch (rec.how) {
    case CallEnd::kHalted:
      rec.exit = "halted";
      rec.next = rec.module_reset ? CallerStep::kReset : CallerStep::kHung;
      break;
    case CallEnd::kFatal:
      rec.fatal_pair = have_fatal;
      rec.fatal_code = static_cast<std::uint8_t>(last_fatal >> 24);
      rec.fatal_sub_code = static_cast<std::uint8_t>(last_fatal >> 16);
      rec.exit =
          have_fatal ? "fatal " + Hex2(rec.fatal_code) + " " + Hex2(rec.fatal_sub_code) : "fatal";
      rec.next = CallerStep::kFatal;
      break;
    case CallEnd::kAccessLimit:
      rec.exit = "access_limit";
      rec.next = CallerStep::kHung;
      break;
    case CallEnd::kReturned: {
      const std::uint8_t last_progress = rec.progress.empty() ? 0 : rec.progress.back();
      const std::uint8_t status = static_cast<std::uint8_t>(last_mailbox >> 16);
      if (last_progress == EXIT_HUB_RESET || last_progress == EXIT_COMPLETE ||
          last_progress == EXIT_STOP_TUNING) {
        rec.exit_code = last_progress;
      } else if (have_mailbox && (last_mailbox & 0xFFFF) == 0 &&
                 (status == EXIT_RATE_CHANGE || status == EXIT_STOP_LINK_PARAMS)) {
        rec.exit_code = status;
        rec.phase_status = status;
      }
      rec.exit = rec.exit_code != 0 ? Hex2(rec.exit_code) : "returned";
      if (rec.reset_kind == RESET_KIND_RATE_CHANGE) {
        rec.next = CallerStep::kRateChangeReset;
      } else if (rec.reset_kind != RESET_KIND_NONE) {
        rec.next = CallerStep::kReset;
      } else {
        rec.next = rec.exit_code == EXIT_COMPLETE ? CallerStep::kUp : CallerStep::kStopped;
      }
      break;
    }
  }
  return rec;
}

BringupResult Simulate(const Scenario& s, const BringupOptions& options) {
  const SimulationRules rules = ReadSimulationRules(s);
  BringupResult r;
  r.boot_limit = options.boot_limit.value_or(rules.boot_limit);
  Bringup bringup(s, rules);
  r.processor_bus = bringup.processor_bus();
  auto identity = [&](unsigned bus, unsigned device) {
    NodeIdentity id;
    if (const Function* f = bringup.platform().FindFunction(bus, device, 0)) {
      const unsigned vendor = f->bytes[0] | f->bytes[1] << 8;
      id.answers = vendor != 0xFFFF && vendor != 0x0000;
      id.device_id = static_cast<std::uint16_t>(f->bytes[2] | f->bytes[3] << 8);
      id.revision = f->bytes[8];
    }
    return id;
  };
  r.processor = identity(r.processor_bus, 0);
  r.hub = identity(kHubBus, kHubControlDevice);
  for (;;) {
    r.boots.push_back(bringup.Boot());
    const BootRecord& rec = r.boots.back();
    if (options.after_boot) options.after_boot(rec, bringup.platform());
    const std::string n = std::to_string(rec.number);
    switch (rec.next) {
      case CallerStep::kUp:
        r.end = EndState::kUp;
        r.why = "the platform is up: boot " + n + " ran every phase (0xEA) and asked for no reset";
        return r;
      case CallerStep::kStopped:
        r.end = EndState::kStopped;
        r.why = rec.exit_code != 0
                    ? "boot " + n + " ended " + rec.exit +
                          " at the caller's stop point and asked for no reset; the later phases "
                          "did not run"
                    : "boot " + n + " returned without an exit code and asked for no reset";
        return r;
      case CallerStep::kFatal:
        r.end = EndState::kFatal;
        r.why = "boot " + n + " stopped for good in the fatal loop";
        for (const FatalText& t : FATAL_TEXTS) {
          if (rec.fatal_pair && t.code == rec.fatal_code && t.sub_code == rec.fatal_sub_code) {
            r.why += " (" + rec.exit.substr(6) + " from " + t.raised_by + ": " + t.cause + ")";
          }
        }
        return r;
      case CallerStep::kHung:
        r.end = EndState::kHung;
        r.why = rec.how == CallEnd::kHalted
                    ? "boot " + n + " halted without asking for a reset"
                    : "boot " + n + " ran past the access limit without ending";
        return r;
      case CallerStep::kReset:
      case CallerStep::kRateChangeReset:
        if (r.boots.size() >= r.boot_limit) {
          r.end = EndState::kBootLimit;
          r.why = ExplainBootLimit(r, bringup.links());
          return r;
        }
        if (rec.next == CallerStep::kRateChangeReset) {
          bringup.RateChangeReset(rec.new_link_rate);
        } else {
          bringup.Reset();
        }
        break;
    }
  }
}

std::string ExitSummary(const BringupResult& r) {
  std::string out;
  for (const BootRecord& b : r.boots) {
    if (!out.empty()) out += ' ';
    out += b.exit.find(' ') == std::string::npos ? b.exit : "\"" + b.exit + "\"";
  }
  return out;
}

bool MeetsExpectation(const BringupResult& r, const Expectation& e, std::string* mismatch) {
  std::string why;
  if (e.boots && *e.boots != r.boots.size()) {
    why = "expected " + std::to_string(*e.boots) + " boots, took " + std::to_string(r.boots.size());
  } else if (e.exits) {
    std::vector<std::string> got;
    for (const BootRecord& b : r.boots) got.push_back(b.exit);
    if (got != *e.exits) {
      std::string want;
      for (const std::string& x : *e.exits) want += (want.empty() ? "" : " ") + x;
      why = "expected exits " + want + ", got " + ExitSummary(r);
    }
  }
  if (why.empty() && e.end && *e.end != EndStateName(r.end)) {
    why = std::string("expected end ") + *e.end + ", got " + EndStateName(r.end);
  }
  if (mismatch != nullptr) *mismatch = why;
  return why.empty();
}

}  // namespace linkinit::model
