/*
 * Puts in words what a simulated bring-up did: how it ended, why, and which input change would
 * help. Diagnose switches on the end state and hands a fatal stop to ExplainFatal and a reached
 * boot limit to ExplainLimit, which weigh the scenario's HostBlock against the platform facts and
 * boot records and add causes and fixes to one Diagnosis. The functions after it turn parts of a
 * BootRecord or a register change into text for reports. A per-thread cache of reason texts is the
 * one state kept between calls.
 */
#include "model/diagnosis.h"

#include <algorithm>
#include <map>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/board_words.h"
#include "model/code_words.h"
#include "model/input_checks.h"
#include "model/register_names.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

std::string BootName(unsigned n) {
  std::string name;
  Append(name, "boot ", Decimal(n));
  return name;
}

// The hub's rate field counts from 0 and rate codes count from 1: field 0 is code 1 and field 2 is
// code 3. A larger field value gives 0.
unsigned RateCodeOfField(unsigned field) {
  return field <= 2 ? field + 1 : 0;
}

void AppendLinkName(std::string& out, const LinkSpec& l) {
  Append(out, "processor port ", Decimal(l.processor_port), " - hub port ", Decimal(l.hub_port));
}

std::string LinkName(const LinkSpec& l) {
  std::string name;
  AppendLinkName(name, l);
  return name;
}

// The reasons of a reset by their words in the module's outcome table, each
// set of them put in words once per thread.
const std::string& ReasonList(std::uint32_t flags) {
  thread_local std::map<std::uint32_t, std::string> known;
  // The key is masked first, so flags that differ in other bits share one entry. The returned
  // reference stays valid as the cache grows, because a std::map does not move its elements when
  // others are added.
  const auto it = known.find(flags & kReasonFlags);
  if (it != known.end()) return it->second;
  std::string out;
  for (const OutcomeFlagText& f : OUTCOME_FLAG_TEXTS) {
    if ((flags & f.mask & kReasonFlags) == 0) continue;
    std::string text = InBoardWords(f.text);
    // Drops the eight characters of the prefix, so that "reason: X" and "reason: Y" join to "X, Y"
    // inside the caller's brackets.
    if (text.rfind("reason: ", 0) == 0) text = text.substr(8);
    out += (out.empty() ? "" : ", ") + text;
  }
  return known.emplace(flags & kReasonFlags, std::move(out)).first->second;
}

bool Silent(const BootRecord& b, unsigned bus, unsigned device, unsigned function) {
  // The list must be sorted by FunctionKey, since a binary search can miss entries of an unsorted
  // one.
  return std::binary_search(b.silent.begin(), b.silent.end(), FunctionKey(bus, device, function));
}

std::string FatalWords(const BootRecord& b) {
  for (const FatalText& t : FATAL_TEXTS) {
    if (b.fatal_pair && t.code == b.fatal_code && t.sub_code == b.fatal_sub_code) {
      // All ones from the hub's link status is no link, whatever the code's words assume.
      const bool no_link = t.code == FATAL_TOPOLOGY && Silent(b, 0, 20, 2);
      return Hex(t.code, 2) + " " + Hex(t.sub_code, 2) + " from " + InBoardWords(t.raised_by) +
             ", raised when " + InBoardWords(t.cause) +
             (no_link ? "; here the link status 00:14.2 register 0xD4 read all ones: nothing "
                        "answered, so it is no link"
                      : "");
    }
  }
  // Reached when no row fits: a pair that is not in the table is shown as bare numbers, and a stop
  // without a pair says so.
  return b.fatal_pair ? Hex(b.fatal_code, 2) + " " + Hex(b.fatal_sub_code, 2) : "without a pair";
}

const HostBlock& InputsOf(const Scenario& s) {
  // The scenario keeps the block as raw bytes, and this views them in place without a copy. The
  // bytes must hold a whole HostBlock, and the reference must not outlive s.
  return *reinterpret_cast<const HostBlock*>(s.host_block.data());
}

// Nothing answers where the module reads: the window, the processor's bus.
void ExplainSilence(const Scenario& s, const PlatformFacts& facts, const BootRecord& b,
                    Diagnosis& d) {
  const HostBlock& host = InputsOf(s);
  const bool processor_silent = Silent(b, host.uncore_bus, 0, 0);
  const bool hub_silent = Silent(b, 0, 20, 0) || Silent(b, 0, 20, 2);
  // Checked first, since a wrong window makes the hub and the processor look silent too. The tests
  // below would then blame parts that may be in order, so this branch returns once the window is
  // named.
  if (facts.window_base != host.window_base) {
    d.causes.push_back("nothing answers in the window at " + Hex(host.window_base, 8) +
                       ": every read of " + BootName(b.number) +
                       " gave all ones; the platform's configuration window is at " +
                       Hex(facts.window_base, 8) +
                       (b.fatal_pair && b.fatal_code == FATAL_TOPOLOGY
                            ? "; the \"link on hub port 0\" is the all ones of the hub's link "
                              "status, not a link"
                            : ""));
    d.fixes.push_back({"host.window_base", Hex(host.window_base, 8), Hex(facts.window_base, 8),
                       "the platform's configuration window is there"});
    return;
  }
  // Comes before the processor's own test: with both silent at once the cause is likely shared, so
  // one text covers the two. No fix is added here, as no single input value follows from it.
  if (hub_silent) {
    std::string text =
        "the hub does not answer: its identity 00:14.0 and link status 00:14.2 "
        "register 0xD4 read all ones";
    if (processor_silent) {
      Append(text, ", and nor does the processor at ", Bdf(host.uncore_bus, 0, 0),
             "; a read of all ones is what a wrong window base (HostBlock window_base ",
             Hex(host.window_base, 8), ") or a board whose hub is not fitted or not powered gives");
    }
    if (!facts.hub_fitted) text += "; the platform has no hub fitted";
    if (b.fatal_pair && b.fatal_code == FATAL_TOPOLOGY) {
      text += "; the \"link on hub port 0\" is those all ones, not a link";
    }
    d.causes.push_back(std::move(text));
    return;
  }
  if (processor_silent) {
    std::string text;
    Append(text, "the processor does not answer on bus ", Hex(host.uncore_bus, 2),
           " (HostBlock uncore_bus): ", Bdf(host.uncore_bus, 0, 0), " reads all ones");
    // Another bus is proposed only when the platform facts name one and it differs from the input;
    // otherwise the cause stands without a fix.
    if (facts.processor_fitted && facts.processor_found_bus &&
        *facts.processor_found_bus != host.uncore_bus) {
      Append(text, "; the platform's processor is on bus ", Hex(*facts.processor_found_bus, 2));
      d.fixes.push_back({"host.uncore_bus", Hex(host.uncore_bus, 2),
                         Hex(*facts.processor_found_bus, 2),
                         "the platform's processor answers on that bus"});
    } else if (!facts.processor_fitted) {
      text += "; the platform has no processor fitted there";
    }
    d.causes.push_back(std::move(text));
  }
}

void ExplainFatal(const Scenario& s, const PlatformFacts& facts, const BootRecord& b,
                  Diagnosis& d) {
  // Must run first, because the test on d.causes below uses it to see whether silence has already
  // explained the stop.
  ExplainSilence(s, facts, b, d);
  // Where the hub gave all ones, the condition the code stands for did not hold.
  const bool hub_silent = Silent(b, 0, 20, 2) || facts.window_base != InputsOf(s).window_base;
  // With the hub silent, the table's words for a topology stop would claim a link that was not
  // seen, so the bare code pair is shown in their place.
  d.end = BootName(b.number) + " stopped for good in the fatal loop (" +
          (hub_silent && b.fatal_pair && b.fatal_code == FATAL_TOPOLOGY
               ? Hex(b.fatal_code, 2) + " " + Hex(b.fatal_sub_code, 2) + " from node detection"
               : FatalWords(b)) +
          ")";
  // Past this line the stop is a topology stop for which ExplainSilence found no silent part to
  // name.
  if (!b.fatal_pair || b.fatal_code != FATAL_TOPOLOGY || !d.causes.empty()) return;
  d.causes.push_back("the processor node did not answer on bus " + Hex(InputsOf(s).uncore_bus, 2) +
                     " while the hub's link status shows a link on hub port 0");
}

bool EverUp(const BringupResult& r, const LinkState& l) {
  for (const BootRecord& b : r.boots) {
    for (const LinkState& x : b.links) {
      // A cable is recognised by its processor port alone; the hub port is not compared.
      if (x.cable.processor_port == l.cable.processor_port && x.up) return true;
    }
  }
  return false;
}

// What the last boot asked and that the limit came before the caller did it.
std::string LimitSentence(const BringupResult& r) {
  const BootRecord& last = r.boots.back();
  // Walks back over boots that ended in the same way, so that repeats are told once. With five
  // boots of which the last three agree, first stops at index 2, and records numbered from 1 read
  // as "boots 3 to 5 each".
  std::size_t first = r.boots.size() - 1;
  while (first > 0 && r.boots[first - 1].exit == last.exit &&
         (r.boots[first - 1].outcome_flags & kReasonFlags) == (last.outcome_flags & kReasonFlags) &&
         r.boots[first - 1].module_reset == last.module_reset) {
    --first;
  }
  std::string text;
  text.reserve(192);
  Append(text, "not up within ", Decimal(r.boot_limit), r.boot_limit == 1 ? " boot: " : " boots: ");
  if (first + 1 == r.boots.size()) {
    Append(text, "boot ", Decimal(last.number), " ");
  } else {
    Append(text, "boots ", Decimal(r.boots[first].number), " to ", Decimal(last.number), " each ");
  }
  // Here the module did the reset itself and asked nothing of the caller, so the wording about a
  // request further down does not fit.
  if (last.how == CallEnd::kHalted && last.module_reset) {
    Append(text, "started a platform reset itself (the link reset request, then the halt)",
           "; the boot limit came before the next boot");
    return text;
  }
  Append(text, "ended ", last.exit, " and asked for ");
  if (last.next == CallerStep::kRateChangeReset) {
    Append(text, "a reset for a link-rate change to rate code ", Decimal(last.new_link_rate));
  } else {
    text += "a reset";
  }
  const std::string& reasons = ReasonList(last.outcome_flags);
  if (!reasons.empty()) Append(text, " (", reasons, ")");
  text += "; the boot limit came before the caller carried it out";
  return text;
}

void ExplainLimit(const Scenario& s, const PlatformFacts& facts, const BringupResult& r,
                  Diagnosis& d) {
  d.end = LimitSentence(r);
  const HostBlock& host = InputsOf(s);
  // A rate-change reset carried out, and the hub still at the old rate.
  for (std::size_t k = 0; k + 1 < r.boots.size(); ++k) {
    const BootRecord& asked = r.boots[k];
    const BootRecord& next = r.boots[k + 1];
    if (asked.next != CallerStep::kRateChangeReset) continue;
    const unsigned now = RateCodeOfField(next.hub_rate_field);
    // If rate code 3 was asked for and the next boot shows rate field 0, now is 1; the two differ,
    // so the change did not take hold.
    if (now == asked.new_link_rate) continue;
    d.causes.push_back(
        "the hub does not follow the rate change: after the rate-change reset "
        "to rate code " +
        std::to_string(asked.new_link_rate) + " at the end of " + BootName(asked.number) +
        ", the hub still ran at rate code " + std::to_string(now) + " in " + BootName(next.number));
    // Proposes the rate the hub really runs at, so that request and hub agree. The break below
    // leaves it at the first change that failed.
    d.fixes.push_back({"host.link_rate_request", std::to_string(host.link_rate_request),
                       std::to_string(now), "the hub stays at rate code " + std::to_string(now)});
    break;
  }
  // Port parameters programmed, the reset carried out, and a link still short.
  for (std::size_t k = 0; k + 1 < r.boots.size(); ++k) {
    const BootRecord& programmed = r.boots[k];
    // Looks for the first boot that programmed parameters and judges the links by the boot after
    // it. The break at the end of the body leaves later rounds out, but each short link of that
    // one boot gets its own cause.
    if ((programmed.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) == 0) continue;
    const BootRecord& next = r.boots[k + 1];
    for (const LinkState& l : next.links) {
      // A link that no boot saw up is left to the last loop of this function; without this test it
      // would be reported twice.
      if (l.good || !EverUp(r, l)) continue;
      std::string text = "link ";
      AppendLinkName(text, l.cable);
      Append(text, l.up ? " was up but not in the good state" : " was down", " in boot ",
             Decimal(next.number), ", after boot ", Decimal(programmed.number),
             " programmed the port parameters and the platform was reset");
      if (l.up && !l.cable.trains) text += " (it does not train)";
      d.causes.push_back(std::move(text));
    }
    break;
  }
  const BootRecord& last = r.boots.back();
  const NodeRecord& processor = last.host_after.context.nodes[PROCESSOR_NODE];
  unsigned parameter_boots = 0;
  for (const BootRecord& b : r.boots) {
    if ((b.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) != 0) ++parameter_boots;
  }
  // One boot that programs the parameters is not taken as a sign of trouble; it needs a second to
  // show that the summary keeps failing. The node's present field is read from the HostBlock as
  // the last boot left it.
  if (processor.present == 0 && parameter_boots >= 2) {
    Append(d.causes.emplace_back(),
           "without the processor node the link-state summary never holds, so every boot takes "
           "the parameter path (",
           Decimal(parameter_boots), " boots programmed the port parameters)");
    ExplainSilence(s, facts, last, d);
  } else if ((last.outcome_flags & OUTCOME_FLAG_PORT_PARAMS) != 0) {
    // Too many good ends are as bad as too few: three active ports with link_flag 1 sum to 3 and
    // miss the expected 2. A sum below 2 gets no cause at this place.
    const unsigned good = GoodLinkEnds(last.host_after);
    if (good > 2) {
      Append(d.causes.emplace_back(), "the link-state summary found ", Decimal(good),
             " link ends in the good state where it expects 2, so it never holds");
    }
  }
  // Picks up the links that the parameter loop passed over because they were down throughout.
  for (const LinkState& l : last.links) {
    if (EverUp(r, l)) continue;
    std::string& text = d.causes.emplace_back("link ");
    AppendLinkName(text, l.cable);
    text += " was down in every boot";
  }
}

}  // namespace

unsigned GoodLinkEnds(const HostBlock& host) {
  // Adds up link_flag over the active ports of the nodes that are present. port_count is data from
  // the block, so the bound on PORTS_PER_NODE keeps the index inside the array when the count is
  // too large.
  unsigned sum = 0;
  for (const NodeRecord& node : host.context.nodes) {
    if (node.present == 0) continue;
    for (unsigned i = 0; i < node.port_count && i < PORTS_PER_NODE; ++i) {
      if (node.ports[i].active != 0) sum += node.ports[i].link_flag;
    }
  }
  return sum;
}

Diagnosis Diagnose(const Scenario& s, const BringupResult& r) {
  return Diagnose(s, ReadSimulationRules(s), r);
}

Diagnosis Diagnose(const Scenario& s, const SimulationRules& rules, const BringupResult& r) {
  Diagnosis d;
  // A result without boots gives an empty diagnosis, as back() below needs at least one.
  if (r.boots.empty()) return d;
  const BootRecord& last = r.boots.back();
  const std::string n = BootName(last.number);
  switch (r.end) {
    case EndState::kUp:
      Append(d.end, "the platform is up: ", n, " ran every phase (0xEA) and asked for no reset");
      break;
    case EndState::kStopped:
      // These two exit codes come from the caller's own stop_flags, so the way to a full run is to
      // set that input to 0. For other codes no fix is offered, and an exit code of 0 stands for
      // none.
      if (last.exit_code == EXIT_STOP_TUNING || last.exit_code == EXIT_STOP_LINK_PARAMS) {
        const HostBlock& host = InputsOf(s);
        d.end = n + " ended " + last.exit + " at the caller's stop point (HostBlock stop_flags " +
                std::to_string(host.stop_flags) +
                ") and asked for no reset; the later phases did not run";
        d.fixes.push_back({"host.stop_flags", std::to_string(host.stop_flags), "0",
                           "every phase runs only without a stop point"});
      } else if (last.exit_code != 0) {
        d.end = n + " ended " + last.exit + " and asked for no reset";
      } else {
        d.end = n + " returned without an exit code and asked for no reset";
      }
      break;
    case EndState::kFatal:
      ExplainFatal(s, FactsOf(s, rules), last, d);
      break;
    case EndState::kHung:
      d.end = last.how == CallEnd::kHalted ? n + " halted without asking for a reset"
                                           : n + " ran past the access limit without ending";
      break;
    case EndState::kBootLimit:
      ExplainLimit(s, FactsOf(s, rules), r, d);
      break;
  }
  return d;
}

std::string FixText(const InputFix& f) {
  // Takes the part after the last dot, so host.window_base shows as window_base. A key without a
  // dot is shown whole, because npos + 1 wraps round to 0.
  return "change HostBlock " + f.key.substr(f.key.rfind('.') + 1) + " (" + f.key + ") from " +
         f.value + " to " + f.wanted + ": " + f.because;
}

std::string DiagnosisText(const Diagnosis& d) {
  std::string text;
  DiagnosisText(d, text);
  return text;
}

void DiagnosisText(const Diagnosis& d, std::string& text) {
  // Whatever text held before is replaced, so a caller can pass the same string for one result
  // after another.
  text.assign(d.end);
  for (const std::string& c : d.causes) Append(text, "; ", c);
  for (const InputFix& f : d.fixes) Append(text, "; ", FixText(f));
}

std::string LinkText(const LinkState& l) {
  return LinkName(l.cable) + ": " +
         (!l.up    ? "down"
          : l.good ? "up, in the good state"
                   : "up, not in the good state") +
         (l.cable.trains ? "" : " (does not train)");
}

std::string LinksText(const BootRecord& b) {
  std::string text;
  for (const LinkState& l : b.links) text += (text.empty() ? "" : "; ") + LinkText(l);
  if (text.empty()) text = "none cabled";
  return text + "; hub at rate code " + std::to_string(RateCodeOfField(b.hub_rate_field));
}

std::string ExitText(const BootRecord& b) {
  switch (b.how) {
    case CallEnd::kHalted:
      return b.module_reset ? "halted on the reset path: the module started the platform reset "
                              "itself (hub reset control 00:14.2 register 0xCC bit 10 cleared, "
                              "then set)"
                            : "halted without starting a reset";
    case CallEnd::kFatal:
      return b.fatal_pair ? "fatal stop " + FatalWords(b) : "stopped in the fatal loop";
    case CallEnd::kAccessLimit:
      return "ran past the access limit (an endless loop?)";
    case CallEnd::kReturned:
      break;
  }
  if (b.exit_code == 0) return "returned without an exit code";
  std::string meaning;
  for (const ProgressText& t : PROGRESS_TEXTS) {
    // The exit code belongs to one of two sets of numbers, and phase_status tells which. Without
    // it the progress table applies; with it the next loop takes the general status rows, those
    // with progress 0.
    if (!b.phase_status && t.code == b.exit_code) meaning = InBoardWords(t.done);
  }
  for (const PhaseStatusText& t : PHASE_STATUS_TEXTS) {
    if (b.phase_status && t.progress == 0 && t.status == *b.phase_status)
      meaning = InBoardWords(t.text);
  }
  // Each prefix is tried on what the one before it left, so "exit: call returned, X" ends up as
  // "X". That is why "exit: " has to come first.
  for (const char* prefix : {"exit: ", "call returned: ", "call returned, ", "call returned "}) {
    if (meaning.rfind(prefix, 0) == 0) meaning = meaning.substr(std::string(prefix).size());
  }
  return "returned " + Hex(b.exit_code, 2) + (b.phase_status ? " (phase status)" : "") + ": " +
         InBoardWords(meaning);
}

std::string AskedText(const BootRecord& b) {
  std::string text;
  // Must be tested before reset_kind, which is 0 in this case too and would read as no reset at
  // all.
  if (b.how == CallEnd::kHalted && b.module_reset) {
    text = "nothing: it reset the platform itself (reset_kind 0)";
  } else {
    switch (b.reset_kind) {
      case RESET_KIND_NONE:
        text = "no reset (reset_kind 0)";
        break;
      case RESET_KIND_RESET:
        text = "a reset (reset_kind 1)";
        break;
      case RESET_KIND_RATE_CHANGE:
        text = "a reset for a link-rate change (reset_kind 2), new_link_rate " +
               DescribeRateCode(b.new_link_rate);
        break;
      default:
        text = "reset_kind " + std::to_string(b.reset_kind);
    }
  }
  // The current rate is reported just for a call whose complete bit is set; otherwise the text
  // ends with what was asked.
  if ((b.outcome_flags & OUTCOME_FLAG_COMPLETE) != 0) {
    text += "; current_link_rate " + DescribeRateCode(b.current_link_rate);
  }
  return text;
}

std::string AskedShort(const BootRecord& b) {
  if (b.how == CallEnd::kHalted && b.module_reset) return "reset the platform itself";
  switch (b.reset_kind) {
    case RESET_KIND_NONE:
      return "nothing";
    case RESET_KIND_RESET:
      return "reset";
    case RESET_KIND_RATE_CHANGE:
      return "rate-change reset to " + std::to_string(b.new_link_rate);
    default:
      return "reset_kind " + std::to_string(b.reset_kind);
  }
}

std::string CallerText(const BootRecord& b, const BringupResult& r) {
  // Compares addresses, so b must be an element of r.boots. A copy of the last boot would be
  // described as if another boot followed.
  const bool last = &b == &r.boots.back();
  switch (b.next) {
    case CallerStep::kReset:
      // After such a halt the reset is already under way, so the text speaks of booting again and
      // not of the caller resetting the platform.
      if (b.how == CallEnd::kHalted) {
        return last ? "would boot again after the module's reset, but the boot limit is reached"
                    : "boots again after the module's reset";
      }
      return last ? "would reset the platform, but the boot limit is reached"
                  : "resets the platform";
    case CallerStep::kRateChangeReset:
      return last ? "would reset the platform for the rate change, but the boot limit is reached"
                  : "resets the platform; the links come back at rate code " +
                        DescribeRateCode(b.new_link_rate);
    case CallerStep::kUp:
      return "goes on booting: the platform is up";
    case CallerStep::kStopped:
      return "stops: nothing asked of it";
    case CallerStep::kFatal:
      return "cannot go on: the platform must be reset from outside";
    case CallerStep::kHung:
      return "cannot go on: the processor does not come back";
  }
  return "";
}

std::string PlatformText(const BringupResult& r) {
  std::string text = r.processor.answers ? "processor " + Hex(r.processor.device_id, 4) +
                                               " revision " + std::to_string(r.processor.revision)
                                         : "no processor node answers";
  text += " on bus " + Hex(r.processor_bus, 2);
  text += r.hub.answers
              ? ", hub " + Hex(r.hub.device_id, 4) + " revision " + std::to_string(r.hub.revision)
              : ", no hub answers";
  // The cabling is taken from the first boot, so r must hold at least one.
  const auto& links = r.boots.front().links;
  text += links.empty() ? "; no link cabled" : "; cabled:";
  for (std::size_t i = 0; i < links.size(); ++i) {
    text += std::string(i == 0 ? " " : ", ") + LinkName(links[i].cable);
  }
  return text;
}

std::string ProgressCodeWords(std::uint8_t code) {
  for (const ProgressText& t : PROGRESS_TEXTS) {
    if (t.code == code) return InBoardWords(t.done);
  }
  // Empty for an unknown code; ProgressWords tests for this and then prints the number alone.
  return "";
}

std::string ProgressCodeRuns(std::uint8_t code) {
  for (const ProgressText& t : PROGRESS_TEXTS) {
    if (t.code == code) return InBoardWords(t.runs);
  }
  return "";
}

std::vector<std::string> ProgressWords(const BootRecord& b) {
  std::vector<std::string> out;
  for (std::uint8_t code : b.progress) {
    const std::string words = ProgressCodeWords(code);
    out.push_back(Hex(code, 2) + (words.empty() ? "" : " " + words));
  }
  return out;
}

namespace {

// The bit numbers hi and lo are both included in the field. A register can have several rows, as
// the mailbox does with one for each of its four bytes.
struct KnownField {
  bool processor;  // on the processor's bus, else bus 0
  unsigned device, function, reg, hi, lo;
  const char* name;  // what the field holds, where the register is read by its fields
};

// Fields wider than a bit whose value the bring-up turns on.
constexpr KnownField kFields[] = {
    {true, 0, 0, 0xC0, 14, 8, nullptr},  // reset setting
    {true, 2, 1, 0x50, 7, 0, nullptr},
    {true, 2, 5, 0x50, 7, 0, nullptr},  // current ratio
    {true, 2, 1, 0x54, 6, 0, nullptr},
    {true, 2, 5, 0x54, 6, 0, nullptr},  // next rate
    {true, 2, 1, 0x9C, 23, 16, nullptr},
    {true, 2, 5, 0x9C, 23, 16, nullptr},  // swept setting
    {false, 20, 2, 0xD0, 1, 0, nullptr},  // hub rate
    {false, 20, 1, 0x9C, 31, 24, "progress"},
    {false, 20, 1, 0x9C, 23, 16, "phase status"},
    {false, 20, 1, 0x9C, 15, 8, "sub-step"},
    {false, 20, 1, 0x9C, 7, 0, "sub-step"},
    {false, 20, 1, 0xA0, 31, 24, "last fatal code"},
    {false, 20, 1, 0xA0, 23, 16, "last sub-code"},
    {false, 20, 1, 0xA0, 15, 8, "earlier fatal code"},
    {false, 20, 1, 0xA0, 7, 0, "earlier sub-code"},
};

std::uint32_t FieldOf(std::uint32_t v, unsigned hi, unsigned lo) {
  const unsigned width = hi - lo + 1;
  // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask. For bits
  // 23:16 of 0x00800101 the width is 8, the mask 0xFF and the result 0x80.
  const std::uint32_t mask = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  return (v >> lo) & mask;
}

std::string FieldText(std::uint32_t before, std::uint32_t after, unsigned hi, unsigned lo) {
  // For a single bit the new value is enough, because ChangedFields passes in fields that have
  // changed.
  if (hi == lo) {
    return "bit " + std::to_string(lo) + (((after >> lo) & 1) != 0 ? " set" : " cleared");
  }
  // One hex digit for each started group of four bits: bits 14:8 are seven wide and get 6 / 4 + 1
  // = 2 digits.
  const int digits = static_cast<int>((hi - lo) / 4 + 1);
  return "bits " + std::to_string(hi) + ":" + std::to_string(lo) + " " +
         Hex(FieldOf(before, hi, lo), digits) + " -> " + Hex(FieldOf(after, hi, lo), digits);
}

}  // namespace

std::vector<std::string> ChangedFields(const RegisterChange& c, unsigned processor_bus) {
  std::vector<std::pair<unsigned, std::string>> fields;  // low bit, text
  // Holds a one for each bit that differs. A known field clears its bits here once it is reported,
  // so the run search below sees what is left over.
  std::uint32_t left = c.before ^ c.after;
  for (const KnownField& f : kFields) {
    const unsigned bus = f.processor ? processor_bus : 0;
    if (bus != c.bus || f.device != c.device || f.function != c.function || f.reg != c.reg) {
      continue;
    }
    // For bits 31:24 FieldOf gives 0xFF and the shift makes it 0xFF000000. A field without a
    // changed bit is skipped; with one, the whole field is shown.
    const std::uint32_t mask = FieldOf(0xFFFFFFFFu, f.hi, f.lo) << f.lo;
    if ((left & mask) == 0) continue;
    fields.emplace_back(f.lo, (f.name != nullptr ? std::string(f.name) + " " : "") +
                                  FieldText(c.before, c.after, f.hi, f.lo));
    left &= ~mask;
  }
  // Elsewhere: each run of changed bits, runs less than a hex digit apart taken as one.
  for (unsigned bit = 0; bit < 32;) {
    if (((left >> bit) & 1) == 0) {
      ++bit;
      continue;
    }
    unsigned hi = bit;
    // The limit moves up with hi, so a run goes on while at most three unchanged bits lie between
    // changed ones. With bits 5 and 8 changed, hi ends at 8; lo then rounds down to 4 and hi up to
    // 11, which gives bits 11:4.
    for (unsigned next = bit + 1; next < 32 && next <= hi + 4; ++next) {
      if (((left >> next) & 1) != 0) hi = next;
    }
    // A run wider than a bit reads best as whole hex digits.
    const unsigned lo = hi == bit ? bit : bit & ~3u;
    if (hi != bit) hi |= 3u;
    fields.emplace_back(lo, FieldText(c.before, c.after, hi, lo));
    // Jumping past the rounded end loses nothing, since a changed bit up to hi + 4 would have
    // joined the run.
    bit = hi + 1;
  }
  // High bits first, as a register is written.
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (auto& f : fields) out.push_back(std::move(f.second));
  return out;
}

std::vector<const RegisterChange*> ChangesByPart(const BootRecord& b, unsigned processor_bus) {
  std::vector<const RegisterChange*> order;
  order.reserve(b.changes.size());
  for (const RegisterChange& c : b.changes) order.push_back(&c);
  // The sort has to be stable so that the changes of one part keep the order they have in the
  // record. The pointers lead into b.changes and hold while that vector is left unchanged.
  std::stable_sort(order.begin(), order.end(),
                   [&](const RegisterChange* x, const RegisterChange* y) {
                     return OwnerOf(processor_bus, x->bus, x->device, x->function).rank <
                            OwnerOf(processor_bus, y->bus, y->device, y->function).rank;
                   });
  return order;
}

std::string ExpectationText(const BringupResult& r, const Expectation& e) {
  std::string mismatch;
  // The condition is evaluated first, so mismatch can be filled before the second branch reads it.
  return MeetsExpectation(r, e, &mismatch) ? "expectation met" : "expectation NOT met: " + mismatch;
}

bool SameBoot(const BootRecord& a, const BootRecord& b) {
  // The change counts must be equal before the loop below indexes both lists together. Boot
  // numbers are not compared, so a later boot can equal an earlier one.
  if (a.exit != b.exit || a.progress != b.progress || a.outcome_flags != b.outcome_flags ||
      a.reset_kind != b.reset_kind || a.new_link_rate != b.new_link_rate ||
      a.changes.size() != b.changes.size() || a.next != b.next) {
    return false;
  }
  for (std::size_t i = 0; i < a.changes.size(); ++i) {
    const RegisterChange& x = a.changes[i];
    const RegisterChange& y = b.changes[i];
    if (x.bus != y.bus || x.device != y.device || x.function != y.function || x.reg != y.reg ||
        x.before != y.before || x.after != y.after) {
      return false;
    }
  }
  // Runs over the shorter list without reading past it; a difference in length is caught by the
  // return below.
  for (std::size_t i = 0; i < a.links.size() && i < b.links.size(); ++i) {
    if (a.links[i].up != b.links[i].up || a.links[i].good != b.links[i].good) return false;
  }
  return a.links.size() == b.links.size() && a.hub_rate_field == b.hub_rate_field;
}

}  // namespace linkinit::model
