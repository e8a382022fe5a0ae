#include "model/bringup.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/diagnosis.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

constexpr unsigned kHubBus = 0;
constexpr unsigned kHubControlDevice = 20;
constexpr unsigned kMailboxReg = 0x9C;
constexpr unsigned kFatalHistoryReg = 0xA0;
constexpr unsigned kScratchSetupReg = 0xA8;
constexpr unsigned kResetControlReg = 0xCC;   // 00:14.2, bit 10
constexpr unsigned kHubRateReg = 0xD0;        // 00:14.2, bits 1:0
constexpr unsigned kHubLinkStatusReg = 0xD4;  // 00:14.2, bits 24, 11, 10
constexpr unsigned kResetSettingReg = 0xC0;   // processor 0.0
// The registers a reset keeps, each in one function (Bringup::Kept).
constexpr unsigned kKeptRegs[] = {kResetSettingReg, kHubRateReg, kMailboxReg, kFatalHistoryReg,
                                  kScratchSetupReg};
// Registers the module programs that nothing here answers, and that a
// reset puts back or keeps: while noting, their stores skip the list, and
// every reset and reload puts the span back whole (a kept register is
// written again after it).
struct PassedSpan {
  bool on_processor_bus;
  unsigned device, function, first, last;
};
constexpr PassedSpan kPassedSpans[] = {
    {false, 20, 2, 0x1C0, 0x2BF},  // the hub's 00:14.2
    {false, 20, 1, 0xA8, 0xAB},    // the scratch setup, which a reset keeps
    {false, 16, 1, 0x40, 0xFF},
    {true, 0, 0, 0xD0, 0xFF},
};
static_assert(kResetControlReg < 0x1C0 && kHubRateReg < 0x1C0 && kHubLinkStatusReg < 0x1C0 &&
              kResetSettingReg < 0xD0);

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

// The registers of the processor's link ports and of the hub's second
// port blocks (00:10.0, 00:11.0) that the module writes, and that link
// training and the resets write, lie below this; a reload puts back only
// these bytes while the stores above reach the hook.
constexpr unsigned kLowLinkRegs = 0x100;
static_assert(kProcessorLinkStatus + 4 <= kLowLinkRegs &&
              kProcessorLinkControl + 4 <= kLowLinkRegs && kRatios + 4 <= kLowLinkRegs &&
              kNextRate + 4 <= kLowLinkRegs);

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

}  // namespace

// Parts that are not fitted leave no function behind.
Bringup::Parts Bringup::AbsentParts(const SimulationRules& rules) {
  Parts parts;
  // Compared with the names as they stand: a sweep reloads for every point.
  static constexpr const char* kProcessorPorts[] = {"processor_port0", "processor_port1"};
  static constexpr const char* kHubPorts[] = {"hub_port0", "hub_port1"};
  for (const std::string& part : rules.absent) {
    parts.processor = parts.processor || part == "processor";
    parts.hub = parts.hub || part == "hub";
    for (unsigned p = 0; p < 2; ++p) {
      parts.processor_port[p] = parts.processor_port[p] || part == kProcessorPorts[p];
      parts.hub_port[p] = parts.hub_port[p] || part == kHubPorts[p];
    }
  }
  parts.any = !rules.absent.empty();
  return parts;
}

bool Bringup::Absent(const FunctionSpec& f, const Parts& parts, unsigned processor_bus) {
  if (!parts.any) return false;
  if (parts.processor && f.bus == processor_bus) return true;
  if (parts.hub && f.bus == kHubBus) return true;
  for (unsigned p = 0; p < 2; ++p) {
    if (parts.processor_port[p] && f.bus == processor_bus && f.device == 2 &&
        (f.function == ProcessorBlock0Function(p) || f.function == ProcessorBlock1Function(p))) {
      return true;
    }
    if (parts.hub_port[p] && f.bus == kHubBus &&
        ((f.device == 13 && f.function == p) ||
         (f.device == HubBlock1Device(p) && f.function == 0))) {
      return true;
    }
  }
  return false;
}

Bringup::Bringup(const Scenario& s, const SimulationRules& rules)
    : host_block_(s.host_block), processor_(s.processor), rules_(rules) {
  const HostBlock* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  processor_bus_ = rules.processor_bus.value_or(host->uncore_bus);
  const Parts absent = AbsentParts(rules);
  parts_ = absent;
  ApplyScenario(s, platform_,
                [&](const FunctionSpec& f) { return !Absent(f, absent, processor_bus_); });
  if (rules.window_base) platform_.set_window(*rules.window_base);

  if (rules.hub_rate) {
    if (Function* f = Find(kHubBus, kHubControlDevice, 2)) {
      Write(*f, kHubRateReg, (Read(*f, kHubRateReg) & ~3u) | RateField(*rules.hub_rate));
    }
  }

  for (unsigned p = 0; p < 2; ++p) {
    processor_port_[p] = Find(processor_bus_, 2, ProcessorBlock0Function(p));
    hub_port_[p] = Find(kHubBus, 13, p);
  }
  processor_node_ = Find(processor_bus_, 0, 0);
  hub_control_ = Find(kHubBus, kHubControlDevice, 2);

  const std::size_t n = platform_.functions().size();
  keys_.reserve(n);
  link_port_.assign(n, 0);
  bounded_.assign(n, 0);
  clean_from_.assign(n, kFunctionSize);
  power_on_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Function& f = *platform_.functions()[i];
    keys_.push_back(f.key);
    power_on_.push_back(f.bytes);
    const bool hub_port = (f.key & ~1u) == FunctionKey(kHubBus, 13, 0);
    link_port_[i] = IsLinkPort(f) ? 1 : 0;
    bounded_[i] = link_port_[i] != 0 && !hub_port ? 1 : 0;
  }
  // A Reload compares the registers each function's scenario gives it; a
  // function named twice takes the bring-up out of reloading.
  given_registers_.resize(n);
  std::vector<bool> named(n, false);
  for (const FunctionSpec& f : s.functions) {
    if (Absent(f, absent, processor_bus_)) continue;
    const std::size_t i = IndexOf(FunctionKey(f.bus, f.device, f.function));
    if (named[i]) reloadable_ = false;
    named[i] = true;
    given_registers_[i] = f.registers;
  }
  hub_control_index_ = hub_control_ != nullptr ? hub_control_->index : 0;
  Settle();

  platform_.set_tracing(true);
  platform_.set_store_hook(
      [this](Function& f, unsigned reg, unsigned width) { OnStore(f, reg, width); });
  // OnStore answers only stores to the link control register of the hub's
  // link functions.
  platform_.WatchStores(kHubBus, 13, 0, kHubLinkControl, kHubLinkControl);
  platform_.WatchStores(kHubBus, 13, 1, kHubLinkControl, kHubLinkControl);
}

// The links of the rules, and link training from power-on.
void Bringup::Settle() {
  link_states_.clear();
  auto add = [&](const LinkSpec& l) { link_states_.push_back(LinkState{l, false, false}); };
  for (const LinkSpec& l : rules_.links) add(l);
  if (!rules_.links_given) {
    // Without a cabling, a processor port and the hub port of the same
    // number are linked when both report their link up at power-on.
    for (unsigned p = 0; p < 2; ++p) {
      const Function* pf = processor_port_[p];
      const Function* hf = hub_port_[p];
      if (pf != nullptr && hf != nullptr && (Read(*pf, kProcessorLinkStatus) & kLinkUp) != 0 &&
          (Read(*hf, kHubLinkStatus) & kLinkUp) != 0) {
        add(LinkSpec{p, p, true});
      }
    }
  }
  TrainLinks();
}

bool Bringup::Reload(const Scenario& s, const SimulationRules& rules) {
  if (!noting_ || platform_.listed_full() || !reloadable_ ||
      rules.window_base != rules_.window_base) {
    return false;
  }
  const HostBlock* host = reinterpret_cast<const HostBlock*>(s.host_block.data());
  const unsigned bus = rules.processor_bus.value_or(host->uncore_bus);
  if (bus != processor_bus_) return false;
  fitted_.clear();
  // Points of a sweep mostly leave out the same parts as the one before.
  const Parts absent = rules.absent == rules_.absent ? parts_ : AbsentParts(rules);
  for (const FunctionSpec& f : s.functions) {
    if (absent.any && Absent(f, absent, bus)) continue;
    const std::size_t i = fitted_.size();
    if (i == keys_.size() || keys_[i] != FunctionKey(f.bus, f.device, f.function)) return false;
    fitted_.push_back(&f);
  }
  if (fitted_.size() != keys_.size()) return false;

  // Each function differs from its power-on only in the registers a reset
  // keeps, the registers written since the last reset, what link training
  // wrote of the hub's 00:14.2, and whatever was written of the link ports.
  const std::uint16_t hub_control = FunctionKey(kHubBus, kHubControlDevice, 2);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    Function& f = *platform_.functions()[i];
    const FunctionSpec& given = *fitted_[i];
    FunctionBytes& power_on = power_on_[i];
    const bool hub_rate_moved = keys_[i] == hub_control && rules.hub_rate != rules_.hub_rate;
    const auto& was = given_registers_[i];
    // Pairs of two dwords: equal bytes are equal registers.
    const bool regs_moved = given.registers.size() != was.size() ||
                            (!was.empty() && std::memcmp(given.registers.data(), was.data(),
                                                         was.size() * sizeof(was[0])) != 0);
    if (regs_moved && !hub_rate_moved && !link_port_[i] && keys_[i] != hub_control &&
        std::equal(given.registers.begin(), given.registers.end(), given_registers_[i].begin(),
                   given_registers_[i].end(),
                   [](const auto& a, const auto& b) { return a.first == b.first; })) {
      // The same registers given new values (an identity swept): laid over
      // in the same order, they give the bytes a page laid out afresh
      // would, and only they differ from the last power-on.
      given_registers_[i] = given.registers;
      for (const auto& [offset, value] : given.registers) {
        std::memcpy(&power_on[offset], &value, 4);
        std::memcpy(&f.bytes[offset], &value, 4);
      }
      for (unsigned reg : kKeptRegs) Write(f, reg, Read(power_on, reg));
    } else if (hub_rate_moved || regs_moved) {
      given_registers_[i] = given.registers;
      power_on.fill(0);
      for (const auto& [offset, value] : given.registers) std::memcpy(&power_on[offset], &value, 4);
      if (keys_[i] == hub_control && rules.hub_rate) {
        Write(power_on, kHubRateReg,
              (Read(power_on, kHubRateReg) & ~3u) | RateField(*rules.hub_rate));
      }
      f.bytes = power_on;
    } else if (link_port_[i]) {
      std::memcpy(f.bytes.data(), power_on.data(), clean_from_[i]);
    } else {
      // Of the hub's 00:14.2 the hook notes the module's stores; link
      // training writes its link status, the resets its rate (kept below).
      if (keys_[i] == hub_control) {
        Write(f, kHubLinkStatusReg, Read(power_on, kHubLinkStatusReg));
      }
    }
  }
  // The registers a reset keeps hold what the stores wrote; the others were
  // listed, or lie below 00:14.1's mailbox.
  const auto put_back = [&](Function* f, unsigned reg) {
    if (f != nullptr) Write(*f, reg, Read(power_on_[f->index], reg));
  };
  put_back(processor_node_, kResetSettingReg);
  put_back(hub_control_, kHubRateReg);
  for (unsigned reg : {kMailboxReg, kFatalHistoryReg, kScratchSetupReg}) put_back(scratch_, reg);
  PutBackListed();
  PutBackScratch();
  PutBackPassed();
  for (std::size_t i = 0; i < keys_.size(); ++i) BoundLinkPort(i);

  host_block_ = s.host_block;
  processor_ = s.processor;
  rules_ = rules;
  parts_ = absent;
  processor_bus_ = bus;
  platform_.processor() = s.processor;
  platform_.set_host_block_address(s.host_block_address);
  std::memcpy(&platform_.host_block(), s.host_block.data(), HOST_BLOCK_SIZE);
  boots_ = 0;
  last_boot_traced_ = true;
  notes_held_ = true;
  Settle();
  return true;
}

// A link port just put back: from now on its stores above the low
// registers reach the hook, while the bring-up notes.
void Bringup::BoundLinkPort(std::size_t i) {
  if (bounded_[i] == 0) {
    clean_from_[i] = kFunctionSize;
    return;
  }
  clean_from_[i] = kLowLinkRegs;
  Function& f = *platform_.functions()[i];
  if (f.hook_first != kLowLinkRegs || f.hook_last != kFunctionSize - 1) {
    platform_.HookStores(f, kLowLinkRegs, kFunctionSize - 1);
  }
}

// The registers listed since the reset go back to power-on; the list
// empties. A reset keeps some of them: Reload puts those back anyway.
void Bringup::PutBackListed() {
  for (const Platform::ListedStore& w : platform_.listed_stores()) {
    std::memcpy(&platform_.functions()[w.index]->bytes[w.reg], &power_on_[w.index][w.reg], 4);
  }
  platform_.ClearListedStores();
}

// The registers of 00:14.1 below the mailbox go back to power-on whether
// the stores to them were noted or not: a reset keeps none of them.
void Bringup::PutBackScratch() {
  if (scratch_ == nullptr) return;
  std::memcpy(scratch_->bytes.data(), power_on_[scratch_->index].data(), kMailboxReg);
}

namespace {

// Of a size known here, so that the copy is a few moves and no call.
template <std::size_t kSpan>
void PutBackSpan(Function* f, const std::vector<FunctionBytes>& power_on) {
  constexpr PassedSpan span = kPassedSpans[kSpan];
  if (f == nullptr) return;
  std::memcpy(&f->bytes[span.first], &power_on[f->index][span.first], span.last + 1 - span.first);
}

}  // namespace

// The spans whose stores were not listed go back to power-on.
void Bringup::PutBackPassed() {
  static_assert(std::size(kPassedSpans) == 4 && std::size(decltype(passed_){}) == 4);
  PutBackSpan<0>(passed_[0], power_on_);
  PutBackSpan<1>(passed_[1], power_on_);
  PutBackSpan<2>(passed_[2], power_on_);
  PutBackSpan<3>(passed_[3], power_on_);
}

std::size_t Bringup::IndexOf(std::uint16_t key) const {
  return static_cast<std::size_t>(std::find(keys_.begin(), keys_.end(), key) - keys_.begin());
}

Function* Bringup::Find(unsigned bus, unsigned device, unsigned function) {
  return platform_.FindFunction(bus, device, function);
}

std::uint32_t Bringup::Read(const FunctionBytes& bytes, unsigned reg) {
  std::uint32_t v;
  std::memcpy(&v, &bytes[reg & 0xFFC], 4);
  return v;
}

void Bringup::Write(FunctionBytes& bytes, unsigned reg, std::uint32_t value) {
  std::memcpy(&bytes[reg & 0xFFC], &value, 4);
}

unsigned Bringup::HubRateField() const {
  return hub_control_ == nullptr ? 3 : Read(*hub_control_, kHubRateReg) & 3;
}

bool Bringup::InvertedStepping() const {
  const Function* f = processor_node_;
  if (f == nullptr) return false;
  const unsigned device_id = f->bytes[2] | f->bytes[3] << 8;
  return (device_id & DEVICE_FAMILY_MASK) == 0x2C40 && f->bytes[8] == 0;
}

bool Bringup::Kept(std::uint16_t key, unsigned reg) const {
  if (key == FunctionKey(kHubBus, kHubControlDevice, 1)) {
    return reg == kMailboxReg || reg == kFatalHistoryReg || reg == kScratchSetupReg;
  }
  if (key == FunctionKey(kHubBus, kHubControlDevice, 2)) return reg == kHubRateReg;
  return key == FunctionKey(processor_bus_, 0, 0) && reg == kResetSettingReg;
}

void Bringup::ApplyResetKeeping() {
  const std::uint16_t hub_control = FunctionKey(kHubBus, kHubControlDevice, 2);
  if (noting_ && !platform_.listed_full()) {
    // The registers written since the reset go back to power-on but those
    // the reset keeps; link training starts again from the hub's link
    // status at power-on.
    Function* const processor = processor_node_;
    Function* const control = hub_control_;
    const std::uint32_t kept[] = {
        processor != nullptr ? Read(*processor, kResetSettingReg) : 0,
        Read(*control, kHubRateReg),
        Read(*scratch_, kMailboxReg),
        Read(*scratch_, kFatalHistoryReg),
        Read(*scratch_, kScratchSetupReg),
    };
    PutBackListed();
    PutBackPassed();
    if (processor != nullptr) Write(*processor, kResetSettingReg, kept[0]);
    Write(*control, kHubRateReg, kept[1]);
    Write(*scratch_, kMailboxReg, kept[2]);
    Write(*scratch_, kFatalHistoryReg, kept[3]);
    Write(*scratch_, kScratchSetupReg, kept[4]);
    Write(*control, kHubLinkStatusReg, Read(power_on_[hub_control_index_], kHubLinkStatusReg));
    PutBackScratch();
  } else {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      Function& f = *platform_.functions()[i];
      // The link ports keep their registers: the reset applies what was programmed.
      if (link_port_[i]) continue;
      // Without the changes recorded, the boots' traces name the functions
      // written since the last reset; the others hold what a reset would put
      // back. Link training writes the hub's link status (0:20.2).
      if (!record_changes_ && !noting_ && f.key != hub_control && !written_since_reset_[f.key]) {
        continue;
      }
      written_since_reset_.reset(f.key);
      std::uint32_t keep[std::size(kKeptRegs)];
      for (std::size_t k = 0; k < std::size(kKeptRegs); ++k) keep[k] = Read(f, kKeptRegs[k]);
      f.bytes = power_on_[i];
      for (std::size_t k = 0; k < std::size(kKeptRegs); ++k) {
        if (Kept(f.key, kKeptRegs[k])) Write(f, kKeptRegs[k], keep[k]);
      }
    }
    platform_.ClearListedStores();
  }
  // The next-rate register names the ratio a port runs at after the reset.
  for (unsigned p = 0; p < 2; ++p) {
    if (Function* pf = processor_port_[p]) {
      const std::uint32_t next = Read(*pf, kNextRate) & 0x7F;
      if (next != 0) Write(*pf, kRatios, (Read(*pf, kRatios) & ~0xFFu) | next);
    }
  }
  platform_.processor() = processor_;
}

bool Bringup::IsLinkPort(const Function& f) const {
  const auto [bus, device, function] = UnpackFunctionKey(f.key);
  const bool processor_port = bus == processor_bus_ && device == 2 &&
                              (function == 0 || function == 1 || function == 4 || function == 5);
  const bool hub_port = bus == kHubBus && ((device == 13 && function <= 1) ||
                                           ((device == 16 || device == 17) && function == 0));
  return processor_port || hub_port;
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
      if (Function* pf = processor_port_[p]) {
        Write(*pf, kRatios, (Read(*pf, kRatios) & ~0xFFu) | ratio);
      }
    }
    Function* hub = hub_control_;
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
    Function* pf = processor_port_[l.cable.processor_port];
    Function* hf = hub_port_[l.cable.hub_port];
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
        set_status(processor_port_[p], kProcessorLinkStatus, false, inverted);
      }
      if (!hub_linked[p]) set_status(hub_port_[p], kHubLinkStatus, false, false);
    }
  }
  // The hub's own view: bits 11 and 10 for its ports 0 and 1, bit 24 when
  // any of them has a link.
  Function* hub = hub_control_;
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
  if (noting_ && Note(f, reg, width)) return;
  const auto [bus, device, function] = UnpackFunctionKey(f.key);
  if (bus != kHubBus || device != 13 || function > 1) return;
  if (reg > kHubLinkControl || reg + width <= kHubLinkControl) return;
  if ((Read(f, kHubLinkControl) & 1) == 0) return;
  const LinkState* link = nullptr;
  for (const LinkState& l : link_states_) {
    if (l.cable.hub_port == function && l.up) link = &l;
  }
  if (link == nullptr) return;
  const Function* pf = processor_port_[link->cable.processor_port];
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

bool Bringup::Note(const Function& f, unsigned reg, unsigned width) {
  const std::uint16_t scratch = FunctionKey(kHubBus, kHubControlDevice, 1);
  const std::uint16_t hub_control = FunctionKey(kHubBus, kHubControlDevice, 2);
  // The mailbox's four-byte stores are the platform's to note (set_noting).
  if (f.key == scratch) {
    if (width == 4 && reg == kFatalHistoryReg) {
      notes_.last_fatal = Read(f, reg);
      notes_.have_fatal = true;
    }
  } else if (f.key == hub_control && width == 4 && reg == kResetControlReg) {
    if ((Read(f, reg) & (1u << 10)) == 0) {
      notes_.reset_bit_cleared = true;
    } else if (notes_.reset_bit_cleared) {
      notes_.module_reset = true;
    }
  }
  // The hub's link ports reach the hook for the sweep answer; a reset keeps them.
  if ((f.key & ~1u) == FunctionKey(kHubBus, 13, 0)) return false;
  if (link_port_[f.index] != 0) {
    // Above the low registers: the reload then puts back the whole page.
    // A reset keeps them.
    bounded_[f.index] = 0;
    clean_from_[f.index] = kFunctionSize;
  }
  return true;
}

void Bringup::set_noting(bool on, unsigned traced_boot) {
  const HostBlock* host = reinterpret_cast<const HostBlock*>(host_block_.data());
  noting_ = on && !record_changes_ && keys_.size() <= 0xFF &&
            (!rules_.window_base || *rules_.window_base == host->window_base) &&
            Find(kHubBus, kHubControlDevice, 1) != nullptr &&
            Find(kHubBus, kHubControlDevice, 2) != nullptr;
  platform_.set_trace_memory(!noting_);
  platform_.set_io_bytes_apart(noting_);
  // Most stores that reach the hook while noting are the mailbox's: the
  // platform notes them without calling it.
  scratch_ = noting_ ? Find(kHubBus, kHubControlDevice, 1) : nullptr;
  platform_.NoteStores(scratch_, kMailboxReg);
  traced_boot_ = traced_boot;
  mailbox_unknown_ = false;
  silence_matters_ =
      Find(host->uncore_bus, 0, 0) == nullptr || Find(kHubBus, kHubControlDevice, 0) == nullptr;
  platform_.ClearListedStores();
  // The ranges stay as the last bring-up left them when it noted as this one
  // does; a boot sets that of 00:14.1 for itself.
  if (hooks_noting_ == (noting_ ? 1 : 0)) return;
  hooks_noting_ = noting_ ? 1 : 0;
  // Of the stores listed, the hook needs only those to the fatal history
  // and the reset control.
  const std::uint16_t hub_control = FunctionKey(kHubBus, kHubControlDevice, 2);
  passed_ = {};
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    Function& f = *platform_.functions()[i];
    if (link_port_[i] != 0) {
      // Not noting, the stores above a link port's low registers stay off
      // the hook, and its bytes may then differ anywhere.
      if (!noting_ && clean_from_[i] != kFunctionSize) {
        clean_from_[i] = kFunctionSize;
        platform_.HookNoStores(f);
      }
      continue;
    }
    if (noting_) {
      platform_.HookStores(f, 0, kFunctionSize - 1);
      if (&f == scratch_) {
        platform_.ListStores(f, kFatalHistoryReg, kFatalHistoryReg + 3);
      } else if (f.key == hub_control) {
        platform_.ListStores(f, kResetControlReg, kResetControlReg + 3);
      } else {
        platform_.ListStores(f, 0xFFFF, 0);
      }
      for (std::size_t k = 0; k < std::size(kPassedSpans); ++k) {
        const PassedSpan& span = kPassedSpans[k];
        if (f.key != FunctionKey(span.on_processor_bus ? processor_bus_ : kHubBus, span.device,
                                 span.function)) {
          continue;
        }
        platform_.PassStores(f, span.first, span.last);
        passed_[k] = &f;
      }
    } else {
      platform_.HookNoStores(f);
      platform_.ListNoStores(f);
      platform_.PassNoStores(f);
    }
  }
}

namespace {

// What the trace shows of the call's own reports: the progress port, the
// last mailbox and fatal history writes, the module's reset, the reads
// where nothing answered, and the dwords written.
struct TraceFacts {
  std::uint32_t last_mailbox = 0, last_fatal = 0;
  bool have_mailbox = false, have_fatal = false;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> written;  // function key, dword
};

// With `written_functions`, the dwords are not listed: the functions
// written are marked there instead.
TraceFacts ReadTrace(const Platform& p, BootRecord& rec, std::bitset<65536>* written_functions,
                     const CallNotes* notes) {
  TraceFacts t;
  if (notes != nullptr) {
    t.last_mailbox = notes->last_mailbox;
    t.last_fatal = notes->last_fatal;
    t.have_mailbox = notes->have_mailbox;
    t.have_fatal = notes->have_fatal;
    rec.module_reset = notes->module_reset;
  }
  std::uint32_t last_written = 0x10000;
  const std::uint32_t window_base = p.host_block().window_base;
  auto address = [&](unsigned function, unsigned reg) {
    return window_base + (kHubControlDevice << 15) + (function << 12) + reg;
  };
  const std::uint32_t mailbox = address(1, kMailboxReg);
  const std::uint32_t fatal_history = address(1, kFatalHistoryReg);
  const std::uint32_t reset_control = address(2, kResetControlReg);
  bool reset_bit_cleared = false;
  if (p.io_bytes_apart()) rec.progress.assign(p.io_bytes().begin(), p.io_bytes().end());
  for (const Access& a : p.trace()) {
    if (a.op == Op::kRead && a.address - window_base < kWindowSize) {
      // Where the module reads, as it addresses it; nothing answers when the
      // platform's window is elsewhere or no function is fitted there.
      const auto key = static_cast<std::uint16_t>((a.address - window_base) >> 12);
      const FunctionAddress at = UnpackFunctionKey(key);
      const bool answers = p.window_base() == window_base &&
                           p.FindFunction(at.bus, at.device, at.function) != nullptr;
      if (!answers) rec.silent.push_back(key);
    }
    if (a.op == Op::kIoWrite) rec.progress.push_back(static_cast<std::uint8_t>(a.value));
    if (a.op != Op::kWrite) continue;
    const std::uint32_t value = static_cast<std::uint32_t>(a.value);
    if (a.width == 4 && a.address == mailbox) {
      t.last_mailbox = value;
      t.have_mailbox = true;
    } else if (a.width == 4 && a.address == fatal_history) {
      t.last_fatal = value;
      t.have_fatal = true;
    } else if (a.width == 4 && a.address == reset_control) {
      if ((value & (1u << 10)) == 0) {
        reset_bit_cleared = true;
      } else if (reset_bit_cleared) {
        rec.module_reset = true;
      }
    }
    const std::uint32_t offset = a.address - p.window_base();
    if (offset >= kWindowSize) continue;
    if (written_functions != nullptr) {
      // Runs of writes mostly stay in one function.
      for (std::uint32_t key : {offset >> 12, (offset + a.width - 1) >> 12}) {
        if (key != last_written) written_functions->set(key & 0xFFFF);
        last_written = key;
      }
      continue;
    }
    for (std::uint32_t o : {offset, offset + a.width - 1}) {
      const std::uint16_t key = static_cast<std::uint16_t>((o >> 12) & 0xFFFF);
      t.written.emplace_back(key, static_cast<std::uint16_t>(o & 0xFFC));
    }
  }
  std::sort(rec.silent.begin(), rec.silent.end());
  rec.silent.erase(std::unique(rec.silent.begin(), rec.silent.end()), rec.silent.end());
  std::sort(t.written.begin(), t.written.end());
  t.written.erase(std::unique(t.written.begin(), t.written.end()), t.written.end());
  return t;
}

// The dwords the call wrote whose value changed, in bus, device, function order.
void CollectChanges(const Platform& p, const std::vector<FunctionBytes>& before,
                    const TraceFacts& t, BootRecord& rec) {
  for (std::size_t i = 0; i < p.functions().size() && i < before.size(); ++i) {
    const Function& f = *p.functions()[i];
    for (auto it = std::lower_bound(t.written.begin(), t.written.end(),
                                    std::make_pair(f.key, std::uint16_t{0}));
         it != t.written.end() && it->first == f.key; ++it) {
      std::uint32_t was, now;
      std::memcpy(&was, &before[i][it->second], 4);
      std::memcpy(&now, &f.bytes[it->second], 4);
      if (was == now) continue;
      const FunctionAddress at = UnpackFunctionKey(f.key);
      rec.changes.push_back(RegisterChange{at.bus, at.device, at.function, it->second, was, now});
    }
  }
  std::sort(rec.changes.begin(), rec.changes.end(),
            [](const RegisterChange& a, const RegisterChange& b) {
              return std::tie(a.bus, a.device, a.function, a.reg) <
                     std::tie(b.bus, b.device, b.function, b.reg);
            });
}

// "0x00" .. "0xFF", made at compile time: a boot's exit names one.
using ByteNames = std::array<std::array<char, 4>, 256>;

constexpr ByteNames MakeByteNames() {
  constexpr const char* kDigits = "0123456789ABCDEF";
  ByteNames names{};
  for (std::size_t v = 0; v < names.size(); ++v) {
    names[v][0] = '0';
    names[v][1] = 'x';
    names[v][2] = kDigits[v >> 4];
    names[v][3] = kDigits[v & 0xF];
  }
  return names;
}

constexpr ByteNames kByteNames = MakeByteNames();

std::string_view ByteHex(std::uint8_t value) {
  return {kByteNames[value].data(), kByteNames[value].size()};
}

// A record kept from an earlier bring-up mostly held the same exit.
void SetExit(BootRecord& rec, std::string_view exit) {
  if (rec.exit.size() != exit.size() || rec.exit.compare(exit) != 0) rec.exit.assign(exit);
}

// How the call ended and what the caller does next.
void ReadEnd(const TraceFacts& t, BootRecord& rec) {
  switch (rec.how) {
    case CallEnd::kHalted:
      SetExit(rec, "halted");
      rec.next = rec.module_reset ? CallerStep::kReset : CallerStep::kHung;
      break;
    case CallEnd::kFatal:
      rec.fatal_pair = t.have_fatal;
      rec.fatal_code = static_cast<std::uint8_t>(t.last_fatal >> 24);
      rec.fatal_sub_code = static_cast<std::uint8_t>(t.last_fatal >> 16);
      if (t.have_fatal) {
        // "fatal 0xE0 0x00"
        std::array<char, 15> name{'f', 'a', 't', 'a', 'l', ' '};
        std::memcpy(&name[6], ByteHex(rec.fatal_code).data(), 4);
        name[10] = ' ';
        std::memcpy(&name[11], ByteHex(rec.fatal_sub_code).data(), 4);
        SetExit(rec, {name.data(), name.size()});
      } else {
        SetExit(rec, "fatal");
      }
      rec.next = CallerStep::kFatal;
      break;
    case CallEnd::kAccessLimit:
      SetExit(rec, "access_limit");
      rec.next = CallerStep::kHung;
      break;
    case CallEnd::kReturned: {
      const std::uint8_t last_progress = rec.progress.empty() ? 0 : rec.progress.back();
      const std::uint8_t status = static_cast<std::uint8_t>(t.last_mailbox >> 16);
      if (last_progress == EXIT_HUB_RESET || last_progress == EXIT_COMPLETE ||
          last_progress == EXIT_STOP_TUNING) {
        rec.exit_code = last_progress;
      } else if (t.have_mailbox && (t.last_mailbox & 0xFFFF) == 0 &&
                 (status == EXIT_RATE_CHANGE || status == EXIT_STOP_LINK_PARAMS)) {
        rec.exit_code = status;
        rec.phase_status = status;
      }
      SetExit(rec, rec.exit_code != 0 ? ByteHex(rec.exit_code) : "returned");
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
}

}  // namespace

std::vector<FunctionBytes> SnapshotFunctions(const Platform& p) {
  std::vector<FunctionBytes> bytes;
  for (const auto& f : p.functions()) bytes.push_back(f->bytes);
  return bytes;
}

namespace {

// What one call did into `rec`, whose vectors keep their storage.
void FillRecord(const Platform& p, CallEnd how, const std::vector<FunctionBytes>& before,
                std::bitset<65536>* written_functions, const CallNotes* notes, bool host_after,
                BootRecord& rec) {
  // Field by field: the vectors keep their storage, and the HostBlock is
  // copied once.
  rec.number = 0;
  rec.links.clear();
  rec.hub_rate_field = 0;
  rec.exit_code = 0;
  rec.module_reset = false;
  rec.fatal_pair = false;
  rec.fatal_code = 0;
  rec.fatal_sub_code = 0;
  rec.progress.clear();
  rec.phase_status.reset();
  rec.changes.clear();
  rec.silent.clear();
  rec.next = CallerStep::kStopped;
  rec.progress.reserve(32);
  rec.how = how;
  const HostBlock& host = p.host_block();
  rec.outcome_flags = host.outcome_flags;
  rec.reset_kind = host.reset_kind;
  rec.new_link_rate = host.new_link_rate;
  rec.current_link_rate = host.current_link_rate;
  if (host_after) rec.host_after = host;
  const TraceFacts t = ReadTrace(p, rec, written_functions, notes);
  CollectChanges(p, before, t, rec);
  ReadEnd(t, rec);
}

}  // namespace

BootRecord RecordCall(const Platform& p, CallEnd how, const std::vector<FunctionBytes>& before,
                      std::bitset<65536>* written_functions, const CallNotes* notes) {
  BootRecord rec;
  FillRecord(p, how, before, written_functions, notes, true, rec);
  return rec;
}

BootRecord Bringup::Boot() {
  BootRecord rec;
  Boot(rec);
  return rec;
}

void Bringup::Boot(BootRecord& rec) {
  const unsigned hub_rate_field = HubRateField();
  std::memcpy(&platform_.host_block(), host_block_.data(), HOST_BLOCK_SIZE);
  const std::vector<FunctionBytes> before =
      record_changes_ ? SnapshotFunctions(platform_) : std::vector<FunctionBytes>{};
  const bool traced = !noting_ || (silence_matters_ && boots_ + 1 == traced_boot_);
  // Past `mailbox_through_` the mailbox's stores, some fifty a call, stay
  // on the platform's own path, and so do those below it (a reset puts
  // them back whole).
  const bool mailbox_noted = !noting_ || boots_ + 1 <= mailbox_through_;
  mailbox_unknown_ = false;
  if (noting_) {
    notes_ = CallNotes{};
    platform_.store_note() = Platform::StoreNote{};
    platform_.set_trace_memory(traced);
    platform_.HookStores(*scratch_, mailbox_noted ? 0 : kFatalHistoryReg, kFunctionSize - 1);
  }
  last_boot_traced_ = traced;
  const CallEnd how = platform_.Call();
  if (noting_) {
    notes_.last_mailbox = platform_.store_note().last;
    notes_.have_mailbox = platform_.store_note().seen;
  }
  // The notes name the hub's registers where the HostBlock's window puts them.
  const HostBlock* host = reinterpret_cast<const HostBlock*>(host_block_.data());
  if (!traced && platform_.host_block().window_base != host->window_base) notes_held_ = false;
  // Noting, only the last boot's HostBlock is read: Play copies it at the end.
  FillRecord(platform_, how, before, record_changes_ ? nullptr : &written_since_reset_,
             traced ? nullptr : &notes_, !noting_, rec);
  rec.number = ++boots_;
  rec.links.assign(link_states_.begin(), link_states_.end());
  rec.hub_rate_field = hub_rate_field;
  if (!traced && !mailbox_noted && how == CallEnd::kReturned) {
    const std::uint8_t last = rec.progress.empty() ? 0 : rec.progress.back();
    mailbox_unknown_ = last != EXIT_HUB_RESET && last != EXIT_COMPLETE && last != EXIT_STOP_TUNING;
  }
}

namespace {

void Finish(const Scenario& s, const SimulationRules& rules, bool diagnose, EndState end,
            BringupResult& r) {
  r.end = end;
  if (diagnose) {
    DiagnosisText(Diagnose(s, rules, r), r.why);
  } else {
    r.why.clear();
  }
}

// Boot records past the end of a result, kept for the next one.
thread_local std::vector<BootRecord> g_spare_boots;

BootRecord& NextBoot(BringupResult& r) {
  if (g_spare_boots.empty()) return r.boots.emplace_back();
  r.boots.push_back(std::move(g_spare_boots.back()));
  g_spare_boots.pop_back();
  return r.boots.back();
}

void Play(const Scenario& s, Bringup& bringup, const BringupOptions& options, unsigned boot_limit,
          BringupResult& r) {
  std::size_t used = 0;
  auto next_boot = [&]() -> BootRecord& {
    if (used == r.boots.size()) NextBoot(r);
    return r.boots[used++];
  };
  // The records past the last boot wait for the next bring-up.
  auto finish = [&](EndState end) {
    while (r.boots.size() > used) {
      g_spare_boots.push_back(std::move(r.boots.back()));
      r.boots.pop_back();
    }
    // No reset has followed the last call: the platform still holds its HostBlock.
    r.boots.back().host_after = bringup.platform().host_block();
    Finish(s, bringup.rules(), options.diagnose, end, r);
  };
  r.boot_limit = boot_limit;
  r.boots.reserve(std::min(r.boot_limit, 64u));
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
    BootRecord& rec = next_boot();
    bringup.Boot(rec);
    if (bringup.MailboxUnknown()) return;  // played again
    if (options.after_boot) options.after_boot(rec, bringup.platform());
    switch (rec.next) {
      case CallerStep::kUp:
        return finish(EndState::kUp);
      case CallerStep::kStopped:
        return finish(EndState::kStopped);
      case CallerStep::kFatal:
        return finish(EndState::kFatal);
      case CallerStep::kHung:
        return finish(EndState::kHung);
      case CallerStep::kReset:
      case CallerStep::kRateChangeReset:
        if (used >= r.boot_limit) return finish(EndState::kBootLimit);
        if (rec.next == CallerStep::kRateChangeReset) {
          bringup.RateChangeReset(rec.new_link_rate);
        } else {
          bringup.Reset();
        }
        break;
    }
  }
}

}  // namespace

BringupResult Simulate(const Scenario& s, const BringupOptions& options) {
  return Simulate(s, ReadSimulationRules(s), options);
}

BringupResult Simulate(const Scenario& s, const SimulationRules& rules,
                       const BringupOptions& options) {
  Bringup bringup(s, rules);
  BringupResult r;
  Simulate(bringup, s, rules, options, r);
  return r;
}

void Simulate(Bringup& bringup, const Scenario& s, const SimulationRules& rules,
              const BringupOptions& options, BringupResult& r) {
  const unsigned boot_limit = options.boot_limit.value_or(rules.boot_limit);
  bringup.set_record_changes(options.record_changes);
  const bool noting = !options.record_changes && !options.after_boot;
  bringup.set_noting(noting, boot_limit);
  Play(s, bringup, options, boot_limit, r);
  // The play is the same every time: from power-on again, the mailbox noted
  // through the boot that needed it.
  bool replayed = true;
  while (bringup.MailboxUnknown() && replayed) {
    bringup.NoteMailboxThroughLastBoot();
    replayed = bringup.Reload(s, rules);
    if (replayed) {
      bringup.set_noting(noting, boot_limit);
      Play(s, bringup, options, boot_limit, r);
    }
  }
  // A fatal stop or the boot limit names where nothing answered; the play is
  // the same every time, so a second one with the reads traced tells it.
  const bool silence_needed = r.end == EndState::kFatal || r.end == EndState::kBootLimit;
  if (noting &&
      (!replayed || !bringup.NotesHeld() || (silence_needed && !bringup.SilenceKnown()))) {
    Bringup again(s, rules);
    again.set_record_changes(false);
    Play(s, again, options, boot_limit, r);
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
