/*
 * Reads the codes that boots left on the progress port, works out how the module's run in each
 * boot ended, and sets those runs beside a simulated bring-up. ReadBoots cuts one run out of each
 * logged boot with FindModuleRun; Classify then picks the possible endings from the run's last
 * code and, for the last boot, from register readings. PlayModel runs the simulator and gathers
 * the codes of its boots. SetBeside needs both results: it pairs boots by position, finds the
 * first differing code and asks Causes what on the board could explain it. FirstParting and
 * PartingText reduce that to one answer.
 */
#include "model/post_codes.h"

#include <algorithm>
#include <cstring>

#include "ground/codes.h"
#include "ground/progress_order.h"
#include "model/board_words.h"
#include "model/code_words.h"
#include "model/diagnosis.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

std::string Hex2(unsigned v) {
  return Hex(v, 2);
}

// "0xA7 (link rate selected)": the code and what is done when it is written.
std::string Named(std::uint8_t code) {
  const std::string done = ProgressCodeWords(code);
  return Hex2(code) + " (" + (done.empty() ? "not a code the module writes" : done) + ")";
}

// What runs under a code until the module writes the next one.
std::string RunsUnder(std::uint8_t code) {
  const std::string runs = ProgressCodeRuns(code);
  return runs.empty() ? "the step after it" : runs;
}

// Only the fatal and hung endings use `last`, so a caller without a run can pass any value for the
// others.
std::string EndingSentence(Ending e, std::uint8_t last) {
  switch (e) {
    case Ending::kComplete:
      return "complete: every phase ran (0xEA); reset_kind may still ask for a reset after a "
             "port mode change";
    case Ending::kResetAfterTuning:
      return "returned asking for a reset after hub tuning (0xE9): hub link tuning left a change "
             "that a reset applies";
    case Ending::kStopAfterTuning:
      return "returned at the caller's stop point after hub tuning (0xEC, stop_flags bit 0); a "
             "reset may also be pending";
    case Ending::kRateChangeReset:
      return "returned asking for a rate-change reset (phase status 0xE8, not on the port)";
    case Ending::kStopAfterLinkParams:
      return "returned at the caller's stop point after link parameters (phase status 0xEB, not "
             "on the port; stop_flags bit 1)";
    case Ending::kLinkReset:
      return "the one-time link reset: the link reset request found the links short of the good "
             "state, "
             "wrote the reset setting and reset the platform";
    case Ending::kFatal:
      return "stopped for good: " + Named(last) +
             "; the module loops until the board is reset from outside, and the sub-code is kept "
             "in the fatal history (00:14.1 register 0xA0), not on the port";
    case Ending::kHung:
      return "the module never stops at " + Hex2(last) +
             ": it hung, or the board was reset under it, before this finished: " + RunsUnder(last);
    case Ending::kNoRun:
      return "no run of the module: no " + Named(PROGRESS_FIRST) + " among the boot's codes";
  }
  return "";
}

// Needs r.module_codes filled; sets r.endings and appends to r.notes. Two endings mean that the
// codes and readings leave the question open. `readings` is null for a boot that is not the last
// of the log.
void Classify(BootReading& r, bool next_boot_follows, bool link_reset_before,
              const BoardReadings* readings) {
  if (r.module_codes.empty()) {
    r.endings = {Ending::kNoRun};
    return;
  }
  const std::uint8_t last = r.module_codes.back();
  const ProgressStep* step = FindProgressStep(last);
  // Empty both when there are no readings at all and when this register was not read, so the tests
  // below check only the optional.
  const std::optional<std::uint32_t> mailbox = readings ? readings->mailbox : std::nullopt;
  const std::optional<std::uint32_t> fatal = readings ? readings->fatal_history : std::nullopt;
  // Byte n counts from the low end: for 0xA4060000, byte 3 is 0xA4 and byte 2 is 0x06.
  const auto byte = [](std::uint32_t v, int n) { return static_cast<std::uint8_t>(v >> (8 * n)); };
  // Registers read now belong to the last boot; an earlier boot's were read right after it.
  const std::string when_mailbox = readings ? " (--mailbox)" : ", read right after that boot,";
  const std::string when_fatal = readings ? " (--fatal-history)" : ", read right after that boot,";
  switch (step->ends) {
    case ENDS_RETURN:
      // The last code alone settles a normal return; a returning code other than the two named
      // here counts as the stop after tuning.
      r.endings = {last == EXIT_COMPLETE    ? Ending::kComplete
                   : last == EXIT_HUB_RESET ? Ending::kResetAfterTuning
                                            : Ending::kStopAfterTuning};
      break;
    case ENDS_PHASE_STATUS:
      // Both exits leave the same last code on the port, so both stay possible until the mailbox
      // decides.
      r.endings = {Ending::kRateChangeReset, Ending::kStopAfterLinkParams};
      // The mailbox counts only if byte 3 repeats the run's last code and byte 2 is one of the two
      // exit statuses. With last code 0xA5, 0xA5E80000 selects the rate-change reset and
      // 0xA5EB0000 the stop point.
      if (mailbox && byte(*mailbox, 3) == last &&
          (byte(*mailbox, 2) == EXIT_RATE_CHANGE || byte(*mailbox, 2) == EXIT_STOP_LINK_PARAMS)) {
        const bool rate = byte(*mailbox, 2) == EXIT_RATE_CHANGE;
        r.endings = {rate ? Ending::kRateChangeReset : Ending::kStopAfterLinkParams};
        r.notes.push_back("the status mailbox " + Hex(*mailbox, 8) + " holds phase status " +
                          Hex2(byte(*mailbox, 2)) + ": " +
                          (rate ? "the rate-change reset" : "the stop point"));
      } else if (mailbox) {
        r.notes.push_back("the status mailbox " + Hex(*mailbox, 8) +
                          " shows no exit after 0xA5 (byte 3 0xA5 with byte 2 0xE8 or 0xEB): it "
                          "was not read right after this boot");
      } else {
        r.notes.push_back("only the status mailbox tells them apart: 00:14.1 register 0x9C" +
                          when_mailbox +
                          " holds byte 3 0xA5 with byte 2 0xE8 for the rate-change reset, with "
                          "byte 2 0xEB for the stop point");
      }
      break;
    case ENDS_LINK_RESET:
      // A further boot in the log is taken as proof that the reset happened, so this case is
      // settled without the mailbox.
      if (next_boot_follows) {
        r.endings = {Ending::kLinkReset};
        if (link_reset_before) {
          r.notes.push_back(
              "a second link reset: processor node register 0xC0 (bb:00.0 on the processor's bus) "
              "did not keep the reset setting in bits 14:8 over the first one");
        }
        break;
      }
      // With no later boot, a finished link reset and a hang in this step look alike on the port.
      r.endings = {Ending::kLinkReset, Ending::kHung};
      // A matching last code with another status than discovery done means the run never got as
      // far as the link reset, which leaves only the hang.
      if (mailbox && byte(*mailbox, 3) == last && byte(*mailbox, 2) != DISCOVER_DONE) {
        r.endings = {Ending::kHung};
        r.notes.push_back("port discovery did not finish; the status mailbox says where:");
        for (const std::string& l : DescribeMailbox(*mailbox)) r.notes.push_back("  " + l);
        break;
      }
      // Finished discovery does not separate the two endings, since the run can still hang between
      // discovery and the reset. Both endings stay and the advice below is still added.
      if (mailbox && byte(*mailbox, 3) == last) {
        r.notes.push_back("the status mailbox " + Hex(*mailbox, 8) +
                          " shows port discovery finished");
      }
      r.notes.push_back(
          "no next boot is recorded: read processor node register 0xC0 (bb:00.0 on the "
          "processor's bus; bits 14:8 hold the reset setting and bit 15 is set once the link reset "
          "wrote it)" +
          std::string(mailbox ? ""
                              : " and the status mailbox 00:14.1 register 0x9C (0xA4060000 once "
                                "port discovery finished; --mailbox)"));
      break;
    case ENDS_FATAL: {
      r.endings = {Ending::kFatal};
      // One fatal code can be raised with several sub-codes, so every row of the table with this
      // code is collected.
      std::vector<const FatalText*> pairs;
      for (const FatalText& f : FATAL_TEXTS) {
        if (f.code == last) pairs.push_back(&f);
      }
      // The history is believed only when its byte 3 holds the same fatal code. It is tested
      // before the table because it names the sub-code that was really raised.
      if (fatal && byte(*fatal, 3) == last) {
        for (const std::string& l : DescribeFatalHistory(*fatal, mailbox)) r.notes.push_back(l);
      } else if (fatal) {
        r.notes.push_back("the fatal history " + Hex(*fatal, 8) + " does not hold " + Hex2(last) +
                          " as its last code: it was not read after this stop");
      } else if (pairs.size() == 1) {
        r.notes.push_back(Hex2(last) + "/" + Hex2(pairs[0]->sub_code) + " from " +
                          InBoardWords(pairs[0]->raised_by) + ": " + InBoardWords(pairs[0]->cause));
      } else {
        // Several sub-codes remain, so the note lists each with its cause, parted by semicolons,
        // for the reader to match against byte 2 of the register.
        std::string list;
        for (const FatalText* f : pairs) {
          list += std::string(list.empty() ? "" : "; ") + Hex2(f->sub_code) + " " +
                  InBoardWords(f->cause);
        }
        r.notes.push_back("the fatal history 00:14.1 register 0xA0" + when_fatal +
                          " holds the sub-code in byte 2: " + list);
      }
      break;
    }
    // The remaining kinds of step are ones the module does not end at, so a run whose last code is
    // such a step is read as hung.
    default:
      r.endings = {Ending::kHung};
      if (mailbox && byte(*mailbox, 3) == last) {
        r.notes.push_back("the status mailbox says where it stopped:");
        for (const std::string& l : DescribeMailbox(*mailbox)) r.notes.push_back("  " + l);
      } else if (mailbox) {
        r.notes.push_back("the status mailbox " + Hex(*mailbox, 8) + " does not hold " +
                          Hex2(last) + " in byte 3: it was not read after this boot");
      } else {
        r.notes.push_back("the status mailbox 00:14.1 register 0x9C" + when_mailbox +
                          " names the phase step");
      }
      break;
  }
}

// The board faults that would make the board write `log` after `prev`
// where the model writes `model` (none: the run ends there).
std::vector<std::string> Causes(std::uint8_t prev, std::optional<std::uint8_t> log,
                                std::optional<std::uint8_t> model, unsigned processor_bus) {
  // False for a run that has ended, so a test with `is` never holds together with a `!log` test on
  // the same side. `prev` is the last code both sides share, and within each case the narrower
  // tests come before the general ones.
  const auto is = [](std::optional<std::uint8_t> c, std::uint8_t v) { return c && *c == v; };
  const std::string node = Bdf(processor_bus, 0, 0);
  switch (prev) {
    case PROGRESS_CONTEXT_PUBLISHED:
      return {is(log, PROGRESS_HUB_ONLY_LINK)
                  ? "the board's processor node did not answer (node detection probes " + node +
                        ", on the caller's uncore_bus): the processor on another bus, or "
                        "not fitted"
                  : "the board's processor node answered (" + node +
                        ") where the model's does not: the processor on the bus the inputs "
                        "name after all"};
    case PROGRESS_HUB_ONLY_LINK:
      return {
          "the hub's link status register 00:14.2 0xD4 differs: bit 11 (a link on hub "
          "port 0) decides between the fatal stop and the hub alone"};
    case PROGRESS_PORT_LAYOUT_DONE:
      // Tested before `!log`, so that a board run ending where the model reports a discovery
      // failure is explained by discovery and not by the link reset.
      if (is(log, FATAL_DISCOVERY) || is(model, FATAL_DISCOVERY)) {
        return {
            "port discovery failed on one side only: a port that does not answer, or a hub "
            "port whose peer map (block 1 registers 0xD4 and 0xD8) differs"};
      }
      if (!log) {
        return {
            "the board made the one-time link reset (or stopped in port discovery) where "
            "the model goes on: its links were not in the good state where the model's are, "
            "or processor node register 0xC0 (" +
            node + ") lost the reset setting (bits 14:8) over the reset that the model keeps"};
      }
      // Reached only when the board wrote a further code other than the discovery failure.
      return {
          "the board went on where the model makes the one-time link reset: processor node "
          "register 0xC0 (" +
          node +
          ") bits 14:8 already held a reset setting (left by an earlier bring-up), or the "
          "board's links were in the good state from power-on"};
    case PROGRESS_LINK_PARAMS:
      if (is(log, PROGRESS_RATE_DONE) && is(model, PROGRESS_HUB_TUNING)) {
        return {
            "the board found its link short of the good state where the model has it "
            "trained: a link that did not train after the reset that applied its parameters "
            "(link status bit 26: processor ports " +
            Bdf(processor_bus, 2, 1) + " and " + Bdf(processor_bus, 2, 5) +
            " register 0x80, hub ports " + Bdf(0, 13, 0) + " and " + Bdf(0, 13, 1) +
            " register 0x840), or port "
            "registers that lost the programmed values over that reset"};
      }
      if (is(log, PROGRESS_HUB_TUNING) && is(model, PROGRESS_RATE_DONE)) {
        return {
            "the board found its links in the good state where the model does not: links "
            "that trained from power-on, or another number of link ends in the good state "
            "(the link-state summary expects two with the hub present)"};
      }
      // Must stay ahead of the plain `!log` test below, which would also match and would lose the
      // explanation for a model whose links are good.
      if (!log && is(model, PROGRESS_HUB_TUNING)) {
        return {
            "the board returned after link parameter programming (a rate-change reset, "
            "phase status 0xE8, or the stop point after link parameters, 0xEB) where the "
            "model finds its links in the good state: the board's links were short of it and "
            "the hub's rate (00:14.2 register 0xD0 bits 1:0) not the wanted one, or the "
            "board's caller sets stop_flags bit 1"};
      }
      if (!log) {
        return {
            "the board returned after link parameter programming (a rate-change reset, "
            "phase status 0xE8, or the stop point after link parameters, 0xEB) where the "
            "model goes on: the hub's rate (00:14.2 register 0xD0 bits 1:0) did not follow "
            "the rate-change reset, or lost it; or the board's caller sets stop_flags bit 1"};
      }
      // The board has a next code here, and the two pairings of rate done with hub tuning are
      // already handled above.
      return {
          "the board went on where the model asks for a rate change or stops: the hub "
          "already ran at the wanted rate (00:14.2 register 0xD0), a processor port with "
          "other rates (register 0x50), or other stop_flags"};
    case PROGRESS_HUB_TUNING:
      if (is(log, EXIT_STOP_TUNING) || is(model, EXIT_STOP_TUNING)) {
        return {
            "the board's caller and the inputs differ in stop_flags bit 0 (the stop point "
            "after hub tuning)"};
      }
      if (is(log, EXIT_HUB_RESET)) {
        return {
            "hub link tuning on the board still found registers off their targets where the "
            "model has them set: a hub register that lost its value over the reset (hub "
            "parameter register 0xF8, the link option registers, port mode register 0xFE4), "
            "or another hub revision (00:14.0 register 0x08) whose settings differ"};
      }
      if (is(model, EXIT_HUB_RESET)) {
        return {
            "the board's hub already held what hub link tuning writes: values left by an "
            "earlier bring-up, or another hub revision (00:14.0 register 0x08)"};
      }
      // No tuning exit on either side explains the difference, so the general test after the
      // switch gets its turn.
      break;
    default:
      break;
  }
  const ProgressStep* step = FindProgressStep(prev);
  // Covers codes without a case of their own: if the board's run ended at a step that never ends a
  // run, the cause is a hang or an outside reset during that step.
  if (!log && step != nullptr && step->ends == ENDS_NEVER) {
    return {"the module never stops at " + Hex2(prev) +
            ": on the board it hung, or the board was reset under it, in: " + RunsUnder(prev)};
  }
  // An empty list means no known cause; SetBeside then reports only the two differing codes.
  return {};
}

std::string EndWords(const ModelRun& model) {
  return std::to_string(model.boots.size()) + (model.boots.size() == 1 ? " boot, " : " boots, ") +
         EndStateName(model.end);
}

}  // namespace

// Gives short fixed names, where EndingSentence gives the full explanation. A new Ending needs a
// case in both, or it comes out as an empty string.
const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kComplete:
      return "complete";
    case Ending::kResetAfterTuning:
      return "reset_after_tuning";
    case Ending::kStopAfterTuning:
      return "stop_after_tuning";
    case Ending::kRateChangeReset:
      return "rate_change_reset";
    case Ending::kStopAfterLinkParams:
      return "stop_after_link_params";
    case Ending::kLinkReset:
      return "link_reset";
    case Ending::kFatal:
      return "fatal";
    case Ending::kHung:
      return "hung";
    case Ending::kNoRun:
      return "no_run";
  }
  return "";
}

// Searches from the back, so if the first code occurs more than once in a boot, the last
// occurrence starts the run and earlier ones are ignored. Without any occurrence the default
// ModuleRun is returned.
ModuleRun FindModuleRun(const std::vector<std::uint8_t>& codes) {
  ModuleRun run;
  const auto first = std::find(codes.rbegin(), codes.rend(), PROGRESS_FIRST);
  if (first == codes.rend()) return run;
  // Turns the reverse iterator into a forward index. With 5 codes and the match at index 2, rend
  // minus first is 3, and less 1 gives 2.
  run.start = static_cast<std::size_t>(codes.rend() - first) - 1;
  run.length = 1;
  // The bounds test must come first, as the second test reads the next code. Each code is checked
  // against its neighbour, so the run ends before the first code that may not follow, such as one
  // written by other firmware.
  while (run.start + run.length < codes.size() &&
         ProgressMayFollow(codes[run.start + run.length - 1], codes[run.start + run.length])) {
    ++run.length;
  }
  return run;
}

// Returns one reading per logged boot, in log order. `readings` is applied to the last boot only.
std::vector<BootReading> ReadBoots(const PostLog& log, const BoardReadings& readings) {
  std::vector<BootReading> out;
  bool link_reset_before = false;
  for (std::size_t i = 0; i < log.boots.size(); ++i) {
    const LogBoot& b = log.boots[i];
    BootReading r;
    r.boot = b.number;
    r.codes = b.codes;
    r.run = FindModuleRun(b.codes);
    // Copies the half-open range from start to start plus length: start 2 and length 3 take the
    // codes at indexes 2, 3 and 4.
    r.module_codes.assign(
        b.codes.begin() + static_cast<std::ptrdiff_t>(r.run.start),
        b.codes.begin() + static_cast<std::ptrdiff_t>(r.run.start + r.run.length));
    for (std::uint8_t c : r.module_codes) r.code_words.push_back(Named(c));
    const bool last = i + 1 == log.boots.size();
    Classify(r, !last, link_reset_before, last ? &readings : nullptr);
    for (Ending e : r.endings) {
      // An empty run has no last code; 0 can stand in because its only ending, kNoRun, does not
      // use it.
      r.ended.push_back(EndingSentence(e, r.module_codes.empty() ? 0 : r.module_codes.back()));
    }
    // Set only when the link reset is the sole ending, not when a hang is still possible. It is
    // rewritten on each pass, so Classify learns about the boot just before, and it must be read
    // before r is moved away.
    link_reset_before = r.endings == std::vector<Ending>{Ending::kLinkReset};
    out.push_back(std::move(r));
  }
  return out;
}

// Plays the scenario and returns its boots, end state and reason. `min_boots` can raise the
// scenario's boot limit but not lower it: a limit of 2 with min_boots 4 allows 4 boots.
ModelRun PlayModel(const Scenario& s, unsigned min_boots) {
  const SimulationRules rules = ReadSimulationRules(s);
  ModelRun model;
  model.scenario = s.path;
  HostBlock host;
  // Copies the raw bytes into a typed block so that its fields can be read by name; the scenario's
  // block must hold at least sizeof host bytes.
  std::memcpy(&host, s.host_block.data(), sizeof host);
  // The port in the block counts only when the override flag is set; otherwise the default port is
  // used, whatever the field holds.
  model.progress_port =
      host.progress_port_override != 0 ? host.progress_port : DEFAULT_PROGRESS_PORT;
  BringupOptions options;
  options.boot_limit = std::max(rules.boot_limit, min_boots);
  // Holds a reference to the local `model`, so it may only be called while PlayModel is running.
  // It adds one ModelBoot per call, which keeps the boots in the order they were simulated.
  options.after_boot = [&model](const BootRecord& b, const Platform& p) {
    ModelBoot boot;
    boot.number = b.number;
    boot.exit = b.exit;
    for (const Access& a : p.trace()) {
      // Filters on the default port and not on model.progress_port, because the log it is compared
      // with records only that port. Inputs that send the codes elsewhere therefore give a boot
      // without codes, which SetBeside explains.
      if (a.op == Op::kIoWrite && a.address == DEFAULT_PROGRESS_PORT) {
        boot.codes.push_back(static_cast<std::uint8_t>(a.value));
      }
    }
    model.boots.push_back(std::move(boot));
  };
  const BringupResult r = Simulate(s, options);
  model.end = r.end;
  model.why = r.why;
  model.processor_bus = r.processor_bus;
  return model;
}

// Pairs boots by position in the two lists, not by boot number. The result has one entry per
// logged boot, so model boots beyond the end of the log are not reported.
std::vector<BootBeside> SetBeside(const std::vector<BootReading>& log, const ModelRun& model) {
  std::vector<BootBeside> out;
  for (std::size_t i = 0; i < log.size(); ++i) {
    BootBeside b;
    b.log_boot = log[i].boot;
    b.log_codes = log[i].module_codes;
    // Past the model's last boot, model_boot stays unset and model_codes empty, which the tests
    // below rely on.
    if (i < model.boots.size()) {
      b.model_boot = model.boots[i].number;
      b.model_codes = model.boots[i].codes;
    }
    const std::vector<std::uint8_t>& l = b.log_codes;
    const std::vector<std::uint8_t>& m = b.model_codes;
    // Stops at the first unequal pair or at the end of the shorter run, so k is the number of
    // leading codes both share. Runs of 3 codes that differ only in the third give 2, and so does
    // a run of 2 against a longer one that begins with it.
    const auto parted = std::mismatch(l.begin(), l.end(), m.begin(), m.end());
    const auto k = static_cast<std::size_t>(parted.first - l.begin());
    // The whole runs are compared because k alone cannot tell equal runs from one that is the
    // beginning of the other.
    if (l != m) b.first_difference = k;
    const std::string port_note =
        model.progress_port != DEFAULT_PROGRESS_PORT
            ? "the inputs send the module's codes to port " + Hex(model.progress_port, 2) +
                  " (progress_port_override), not to port 0x80 that the log records"
            : "";
    if (!b.model_boot) {
      // The model's codes are empty here, so a difference means that the board's run has codes.
      if (b.first_difference) {
        b.why.push_back("the model's bring-up ends after " + EndWords(model) + " (" + model.why +
                        "); the board booted again and the module ran");
      }
    } else if (!b.first_difference) {
      // Equal runs normally need no reason, but two empty ones are explained when the inputs use
      // another port.
      if (l.empty() && !port_note.empty()) b.why.push_back(port_note + ": no code is expected");
    } else if (k == 0) {
      if (l.empty()) {
        b.why.push_back("no run of the module on the board, where the model writes " +
                        std::to_string(m.size()) +
                        " codes: the module was not called, or the board's caller named another "
                        "progress port (progress_port_override)");
      } else if (m.empty() && !port_note.empty()) {
        b.why.push_back(port_note +
                        ", yet the board's codes reached port 0x80: the board's "
                        "caller does not set progress_port_override as the inputs do");
      } else {
        b.why.push_back("the model writes no code to port 0x80 in this boot");
      }
    } else {
      // From here k is at least 1, so l[k - 1] exists and equals m[k - 1]. An empty optional means
      // that side's run ended; both cannot be empty, as the runs differ, so the last branch below
      // can read *lc.
      const std::optional<std::uint8_t> lc =
          k < l.size() ? std::optional<std::uint8_t>(l[k]) : std::nullopt;
      const std::optional<std::uint8_t> mc =
          k < m.size() ? std::optional<std::uint8_t>(m[k]) : std::nullopt;
      // k counts from 0 and the text from 1: with k = 2 it says code 3 and names the code at index
      // 1 as the one before it.
      const std::string at =
          "at code " + std::to_string(k + 1) + " of the run, after " + Hex2(l[k - 1]) + ", ";
      if (lc && mc) {
        b.why.push_back(at + "the board wrote " + Named(*lc) + " where the model writes " +
                        Named(*mc));
      } else if (mc) {
        b.why.push_back(at + "the board's run ends where the model writes " + Named(*mc));
      } else {
        b.why.push_back(at + "the board wrote " + Named(*lc) + " where the model's run ends (" +
                        model.boots[i].exit + ")");
      }
      // Causes go in after the plain description, since PartingText quotes only the first entry.
      for (const std::string& c : Causes(l[k - 1], lc, mc, model.processor_bus)) b.why.push_back(c);
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Returns a pointer into the caller's vector, valid only while that vector lives and is not
// changed, or null when no boot differs.
const BootBeside* FirstParting(const std::vector<BootBeside>& beside) {
  for (const BootBeside& b : beside) {
    if (b.first_difference) return &b;
  }
  return nullptr;
}

std::string PartingText(const std::vector<BootBeside>& beside) {
  const BootBeside* parting = FirstParting(beside);
  if (parting == nullptr) return "the board went as the model says on every boot of the log";
  // FirstParting returns only entries with first_difference set, so reading it is valid. It is
  // used, counted from 1, when no reason was recorded.
  return "the board parts from the model at boot " + std::to_string(parting->log_boot) + ": " +
         (parting->why.empty() ? "code " + std::to_string(*parting->first_difference + 1)
                               : parting->why.front());
}

}  // namespace linkinit::model
