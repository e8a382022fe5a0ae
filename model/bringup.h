// A whole bring-up, boot after boot: a platform that behaves across resets
// (what a reset keeps, what link training does, how the hub answers the
// link setting sweep) and a caller that builds a fresh HostBlock from the
// scenario's inputs on every boot and carries out the reset each call asks
// for. docs/simulation.md states the rules.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ground/records.h"
#include "model/platform_model.h"
#include "model/scenario.h"

namespace linkinit::model {

// One cabled link between a processor port and a hub port.
struct LinkSpec {
  unsigned processor_port = 0;
  unsigned hub_port = 0;
  bool trains = true;  // false: the link comes up but never reaches the good state
};

// The rules of a scenario's [simulation] table.
struct SimulationRules {
  unsigned boot_limit = 16;
  std::optional<unsigned> processor_bus;     // where the processor's functions are; else uncore_bus
  std::optional<std::uint32_t> window_base;  // where the platform's window is; else window_base
  bool links_given = false;                  // else derived from the power-on link status
  std::vector<LinkSpec> links;
  std::vector<std::string> absent;   // parts not fitted: "processor", "hub_port1", ...
  std::optional<unsigned> hub_rate;  // power-on rate code 1..3, or 0 for field value 3
  bool hub_follows_rate_change = true;
  bool sweep_locks = true;
  unsigned sweep_setting = 0x80;  // where the hub locks, or the centre of its near-lock window
};

// Throws ScenarioError naming the file and the key.
SimulationRules ReadSimulationRules(const Scenario& s);

// The end a scenario declares in its [expect] table.
struct Expectation {
  bool declared = false;
  std::optional<unsigned> boots;
  std::optional<std::vector<std::string>> exits;  // normalised exit tokens, one per boot
  std::optional<std::string> end;                 // an EndState name
};

Expectation ReadExpectation(const Scenario& s);

enum class EndState { kUp, kStopped, kFatal, kBootLimit, kHung };
const char* EndStateName(EndState end);  // "up", "stopped", "fatal", "boot_limit", "hung"

// What the caller does after a boot.
enum class CallerStep { kReset, kRateChangeReset, kUp, kStopped, kFatal, kHung };

struct LinkState {
  LinkSpec cable;
  bool up = false;
  bool good = false;
};

struct RegisterChange {
  std::uint8_t bus, device, function;
  std::uint16_t reg;  // dword offset
  std::uint32_t before, after;
};

struct BootRecord {
  unsigned number = 0;
  std::vector<LinkState> links;  // as link training left them for this boot
  unsigned hub_rate_field = 0;   // 00:14.2 register 0xD0 bits 1:0 at the start of the boot
  CallEnd how = CallEnd::kReturned;
  // "halted", "0xE8" .. "0xEC", "fatal 0xE0 0x00", "fatal", "returned" (no
  // exit code) or "access_limit".
  std::string exit;
  std::uint8_t exit_code = 0;  // 0xE8 .. 0xEC when the call returned with one
  bool module_reset = false;   // the call toggled the hub's reset control bit 10
  bool fatal_pair = false;
  std::uint8_t fatal_code = 0, fatal_sub_code = 0;
  std::vector<std::uint8_t> progress;        // bytes written to the progress port, in order
  std::optional<std::uint8_t> phase_status;  // mailbox byte 2 at the end, for 0xE8 and 0xEB
  std::uint32_t outcome_flags = 0;
  std::uint8_t reset_kind = 0, new_link_rate = 0, current_link_rate = 0;
  std::vector<RegisterChange> changes;  // registers the call wrote whose value changed
  std::vector<std::uint16_t> silent;    // FunctionKeys the call read where nothing answered
  HostBlock host_after{};  // of the last boot only, where the bring-up notes (set_noting)
  CallerStep next = CallerStep::kStopped;
};

// A node's identity as its configuration space shows it at power-on.
struct NodeIdentity {
  bool answers = false;
  std::uint16_t device_id = 0;
  std::uint8_t revision = 0;
};

struct BringupResult {
  unsigned processor_bus = 0;
  NodeIdentity processor;  // bus processor_bus, device 0, function 0
  NodeIdentity hub;        // bus 0, device 20, function 0
  std::vector<BootRecord> boots;
  unsigned boot_limit = 16;
  EndState end = EndState::kStopped;
  std::string why;  // one sentence: how it ended, and why when it did not come up
};

using FunctionBytes = std::array<std::uint8_t, kFunctionSize>;

// What the store hook noted of a call that traced no stores.
struct CallNotes {
  std::uint32_t last_mailbox = 0, last_fatal = 0;
  bool have_mailbox = false, have_fatal = false;
  bool reset_bit_cleared = false, module_reset = false;
};

// The bytes of every function of a platform, in its order, before a call.
std::vector<FunctionBytes> SnapshotFunctions(const Platform& p);

// What one call on `p` did, from its trace and the HostBlock after it: how
// it ended, its progress codes and exit, what it asked of the caller, and
// the registers it changed since `before`. The caller fills in the boot's
// number, links and hub rate.
BootRecord RecordCall(const Platform& p, CallEnd how, const std::vector<FunctionBytes>& before,
                      std::bitset<65536>* written_functions = nullptr,
                      const CallNotes* notes = nullptr);

// The platform of a bring-up: functions that keep their state from boot to
// boot, the resets the caller carries out, and the hub's answers.
class Bringup {
 public:
  Bringup(const Scenario& s, const SimulationRules& rules);
  Bringup(const Bringup&) = delete;
  Bringup& operator=(const Bringup&) = delete;

  // The platform of another scenario with the same functions, at its power-on,
  // put back from what the boots so far changed rather than laid out afresh.
  // Only while noting (see set_noting); false, and nothing done, otherwise or
  // when the functions or the window differ.
  bool Reload(const Scenario& s, const SimulationRules& rules);

  // One boot: a fresh HostBlock from the scenario, one call, and the
  // caller's next step. The platform keeps the call's trace until the next boot.
  BootRecord Boot();
  // The same into `rec`, whose vectors keep their storage.
  void Boot(BootRecord& rec);
  // The resets the caller carries out; link training follows each.
  void Reset();
  void RateChangeReset(std::uint8_t rate_code);

  // Off: boots leave `changes` empty, which costs that much less; a reset
  // then puts back only the functions the calls wrote. The reads stay in the
  // trace: they tell where nothing answered.
  void set_record_changes(bool on) {
    record_changes_ = on;
    platform_.set_trace_answered_reads(on);
  }

  // On (for a bring-up that records no changes): the boots trace no loads
  // or stores. Every store to a function a reset puts back reaches the store
  // hook, which notes the registers written (the reset puts back only those)
  // and the stores to the fatal history and the reset control. The stores
  // to 00:14.1 below the fatal history do not: a reset puts those registers
  // back whole. Nor do the mailbox's, past the boots that needed them (see
  // MailboxUnknown). Boot `traced_boot` keeps its reads all the same where
  // the processor 0.0 or the hub 00:14.0 is not fitted, as they tell whether
  // the module read where nothing answers. Only where the platform's window
  // is the HostBlock's and the hub's 00:14.1 and 00:14.2 are fitted;
  // elsewhere it stays off.
  void set_noting(bool on, unsigned traced_boot);
  // Noting, whether the last boot returned without an exit code of its
  // progress, so that its end rests on the mailbox's last four-byte store,
  // and the mailbox was not noted in it. The bring-up is then played again
  // with the mailbox noted through that boot (NoteMailboxThroughLastBoot).
  bool MailboxUnknown() const { return mailbox_unknown_; }
  // From then on, for every bring-up this platform plays: the boots that
  // needed the mailbox once mostly need it again on the next points.
  void NoteMailboxThroughLastBoot() { mailbox_through_ = std::max(mailbox_through_, boots_); }
  // Whether the last boot knows where nothing answered, and whether the
  // notes held for every boot; else the bring-up is played again traced.
  bool SilenceKnown() const { return !noting_ || !silence_matters_ || last_boot_traced_; }
  bool NotesHeld() const { return notes_held_; }

  Platform& platform() { return platform_; }
  const SimulationRules& rules() const { return rules_; }
  const std::vector<LinkState>& links() const { return link_states_; }
  unsigned processor_bus() const { return processor_bus_; }
  unsigned HubRateField() const;

 private:
  struct Parts {
    bool processor = false, hub = false;
    bool processor_port[2] = {false, false}, hub_port[2] = {false, false};
    bool any = false;
  };
  static Parts AbsentParts(const SimulationRules& rules);
  static bool Absent(const FunctionSpec& f, const Parts& parts, unsigned processor_bus);
  void Settle();
  void ApplyResetKeeping();
  void PutBackScratch();
  // While noting, the spans whose stores the platform passes unlisted.
  void PutBackPassed();
  std::array<Function*, 4> passed_{};  // by span; nullptr where not fitted
  bool IsLinkPort(const Function& f) const;
  bool Kept(std::uint16_t key, unsigned reg) const;
  void TrainLinks();
  [[gnu::noinline]] void OnStore(Function& f, unsigned reg, unsigned width);
  // True when the store needs nothing more of the hook.
  bool Note(const Function& f, unsigned reg, unsigned width);
  bool InvertedStepping() const;
  void BoundLinkPort(std::size_t i);
  Function* Find(unsigned bus, unsigned device, unsigned function);
  std::size_t IndexOf(std::uint16_t key) const;
  static std::uint32_t Read(const FunctionBytes& bytes, unsigned reg);
  static std::uint32_t Read(const Function& f, unsigned reg) { return Read(f.bytes, reg); }
  static void Write(FunctionBytes& bytes, unsigned reg, std::uint32_t value);
  static void Write(Function& f, unsigned reg, std::uint32_t value) { Write(f.bytes, reg, value); }

  // What every boot starts from: the caller's HostBlock, the processor.
  std::array<std::uint8_t, HOST_BLOCK_SIZE> host_block_;
  ProcessorState processor_;
  SimulationRules rules_;
  Platform platform_;
  unsigned processor_bus_ = 0;
  unsigned boots_ = 0;
  bool record_changes_ = true;
  std::bitset<65536> written_since_reset_;  // by FunctionKey, without the changes
  bool noting_ = false;
  bool silence_matters_ = false;
  bool last_boot_traced_ = true;
  bool notes_held_ = true;
  unsigned traced_boot_ = 0;
  unsigned mailbox_through_ = 0;
  bool mailbox_unknown_ = false;
  Function* scratch_ = nullptr;  // 00:14.1 while noting
  int hooks_noting_ = -1;        // whether the hook ranges are set for noting; -1: not set
  // Found once: a Reload keeps the same functions on the same buses. Block 0
  // of each processor port, the hub's link functions 00:13.0 and 00:13.1,
  // the processor's 0.0 and the hub's 00:14.2; nullptr where not fitted.
  Function* processor_port_[2] = {nullptr, nullptr};
  Function* hub_port_[2] = {nullptr, nullptr};
  Function* processor_node_ = nullptr;
  Function* hub_control_ = nullptr;
  std::size_t hub_control_index_ = 0;
  CallNotes notes_;
  // While noting, the platform lists the registers written since the reset
  // (Platform::ListStores); once its list is full the reset puts back whole
  // functions.
  void PutBackListed();
  std::vector<LinkState> link_states_;
  // By function index, in the order of platform().functions(): its key,
  // whether it is a link port, its bytes at power-on (one allocation for all
  // of them) and the registers its scenario gave it.
  std::vector<std::uint16_t> keys_;
  std::vector<std::uint8_t> link_port_;  // bytes: read for every function of a reload
  std::vector<FunctionBytes> power_on_;
  // Of a link port but the hub's 00:0d.x: whether its registers from the
  // low ones up reach the store hook while noting, and where its bytes may
  // differ from its power-on (below this; kFunctionSize for anywhere). A
  // store the hook sees there gives that up for the rest of the bring-up.
  std::vector<std::uint8_t> bounded_;
  std::vector<std::uint16_t> clean_from_;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> given_registers_;
  bool reloadable_ = true;
  Parts parts_;  // those rules_.absent names
  std::vector<const FunctionSpec*> fitted_;
};

struct BringupOptions {
  std::optional<unsigned> boot_limit;  // overrides the scenario's

  bool record_changes = true;
  // Off: the result's `why` is left empty, for a caller that puts the end
  // in words itself (Diagnose, DiagnosisText) and may already know them.
  bool diagnose = true;
  // Called after each boot, while the platform still holds that call's trace.
  std::function<void(const BootRecord&, const Platform&)> after_boot;
};

// Plays the whole bring-up. Throws ScenarioError for a bad [simulation] table.
BringupResult Simulate(const Scenario& s, const BringupOptions& options = {});
// The same with the rules given rather than read from the scenario's table.
BringupResult Simulate(const Scenario& s, const SimulationRules& rules,
                       const BringupOptions& options = {});
// The same on a bring-up made or reloaded from `s` and `rules`, into `r`,
// whose boot records keep their storage from one bring-up to the next.
void Simulate(Bringup& bringup, const Scenario& s, const SimulationRules& rules,
              const BringupOptions& options, BringupResult& r);

// Whether a result is the one the scenario declares; `mismatch` says how not.
bool MeetsExpectation(const BringupResult& r, const Expectation& e, std::string* mismatch);

// The exits of a result as one line: "halted 0xE8 0xE9 0xEA".
std::string ExitSummary(const BringupResult& r);

}  // namespace linkinit::model
