// linkinit simulate [SCENARIO | FOLDER] [--boot-limit N] [--trace DIR]: a
// whole bring-up, boot after boot, told boot by boot; or every scenario of
// a folder, one line each.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include "ground/codes.h"
#include "ground/outcome.h"
#include "model/bringup.h"
#include "model/code_words.h"
#include "model/default_platform.h"
#include "model/input_checks.h"
#include "model/register_names.h"
#include "model/scenario.h"
#include "model/text_format.h"
#include "model/trace_json.h"
#include "tool/commands.h"

namespace linkinit::tool {
namespace {

namespace fs = std::filesystem;

std::string Hex(unsigned v, int digits) {
  return model::HexNumber(v, digits);
}

std::string LinkText(const model::LinkState& l) {
  return "processor port " + std::to_string(l.cable.processor_port) + " - hub port " +
         std::to_string(l.cable.hub_port) + ": " +
         (!l.up    ? "down"
          : l.good ? "up, in the good state"
                   : "up, not in the good state") +
         (l.cable.trains ? "" : " (does not train)");
}

std::string OutcomeFlagNames(std::uint32_t flags) {
  static const std::pair<std::uint32_t, const char*> kNames[] = {
      {OUTCOME_FLAG_COMPLETE, "complete"},
      {OUTCOME_FLAG_RESET_A | OUTCOME_FLAG_RESET_B, "reset requested"},
      {OUTCOME_FLAG_LINKS_GOOD, "links good"},
      {OUTCOME_FLAG_HUB_PARAMS, "hub parameters"},
      {OUTCOME_FLAG_LINK_OPTIONS, "link options"},
      {OUTCOME_FLAG_PORT_PARAMS, "port parameters"},
      {OUTCOME_FLAG_RATE_CHANGE, "rate change"},
      {OUTCOME_FLAG_PORT_MODE, "port mode"},
  };
  std::string out;
  std::uint32_t named = 0;
  for (const auto& [bits, name] : kNames) {
    if ((flags & bits) == 0) continue;
    named |= bits;
    out += (out.empty() ? "" : ", ") + std::string(name);
  }
  if ((flags & ~named) != 0) out += (out.empty() ? "" : ", ") + std::string("other bits");
  return out.empty() ? "none" : out;
}

std::string ExitText(const model::BootRecord& b) {
  switch (b.how) {
    case model::CallEnd::kHalted:
      return b.module_reset ? "halted on the reset path: the module started the platform reset "
                              "itself (hub reset control 00:14.2 0xCC bit 10 cleared, then set)"
                            : "halted without starting a reset";
    case model::CallEnd::kFatal: {
      if (!b.fatal_pair) return "stopped in the fatal loop";
      std::string text = "fatal stop " + Hex(b.fatal_code, 2) + " " + Hex(b.fatal_sub_code, 2);
      for (const FatalText& t : FATAL_TEXTS) {
        if (t.code == b.fatal_code && t.sub_code == b.fatal_sub_code) {
          text += " from " + std::string(t.raised_by) + ": " + t.cause;
        }
      }
      return text;
    }
    case model::CallEnd::kAccessLimit:
      return "ran past the access limit (an endless loop?)";
    case model::CallEnd::kReturned:
      break;
  }
  if (b.exit_code == 0) return "returned without an exit code";
  std::string meaning;
  for (const ProgressText& t : PROGRESS_TEXTS) {
    if (!b.phase_status && t.code == b.exit_code) meaning = t.done;
  }
  for (const PhaseStatusText& t : PHASE_STATUS_TEXTS) {
    if (b.phase_status && t.progress == 0 && t.status == *b.phase_status) meaning = t.text;
  }
  for (const char* prefix : {"exit: ", "call returned: ", "call returned, ", "call returned "}) {
    if (meaning.rfind(prefix, 0) == 0) meaning = meaning.substr(std::string(prefix).size());
  }
  return "returned " + Hex(b.exit_code, 2) + (b.phase_status ? " (phase status)" : "") + ": " +
         meaning;
}

std::string AskedText(const model::BootRecord& b) {
  std::string text;
  switch (b.reset_kind) {
    case RESET_KIND_NONE:
      text = "no reset (reset_kind 0)";
      break;
    case RESET_KIND_RESET:
      text = "a reset (reset_kind 1)";
      break;
    case RESET_KIND_RATE_CHANGE:
      text = "a reset for a link-rate change (reset_kind 2), new_link_rate " +
             model::DescribeRateCode(b.new_link_rate);
      break;
    default:
      text = "reset_kind " + std::to_string(b.reset_kind);
  }
  if ((b.outcome_flags & OUTCOME_FLAG_COMPLETE) != 0) {
    text += "; current_link_rate " + model::DescribeRateCode(b.current_link_rate);
  }
  return text;
}

std::string CallerText(const model::BootRecord& b, const model::BringupResult& r) {
  const bool last = &b == &r.boots.back();
  switch (b.next) {
    case model::CallerStep::kReset:
      return last ? "would reset the platform, but the boot limit is reached"
                  : "resets the platform";
    case model::CallerStep::kRateChangeReset:
      return last ? "would reset the platform for the rate change, but the boot limit is reached"
                  : "resets the platform; the links come back at rate code " +
                        model::DescribeRateCode(b.new_link_rate);
    case model::CallerStep::kUp:
      return "goes on booting: the platform is up";
    case model::CallerStep::kStopped:
      return "stops: nothing asked of it";
    case model::CallerStep::kFatal:
      return "cannot go on: the platform must be reset from outside";
    case model::CallerStep::kHung:
      return "cannot go on: the processor does not come back";
  }
  return "";
}

void PrintChanges(std::ostream& out, const model::BootRecord& b, unsigned processor_bus) {
  if (b.changes.empty()) {
    out << "  changed   nothing\n";
    return;
  }
  std::vector<const model::RegisterChange*> order;
  for (const model::RegisterChange& c : b.changes) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(), [&](auto* x, auto* y) {
    return model::OwnerOf(processor_bus, x->bus, x->device, x->function).rank <
           model::OwnerOf(processor_bus, y->bus, y->device, y->function).rank;
  });
  std::string owner;
  bool first = true;
  for (const model::RegisterChange* c : order) {
    const std::string o = model::OwnerOf(processor_bus, c->bus, c->device, c->function).name;
    if (o != owner) {
      out << (first ? "  changed   " : "            ") << o << "\n";
      owner = o;
      first = false;
    }
    const std::string line =
        model::Format("              %02x:%02x.%x 0x%03X %-24s 0x%08X -> 0x%08X\n", c->bus,
                      c->device, c->function, c->reg,
                      model::RegisterName(processor_bus, c->bus, c->device, c->function, c->reg),
                      c->before, c->after);
    out << line;
  }
}

std::string PlatformText(const model::BringupResult& r) {
  std::string text = r.processor.answers ? "processor " + Hex(r.processor.device_id, 4) +
                                               " revision " + std::to_string(r.processor.revision)
                                         : "no processor node answers";
  text += " on bus " + Hex(r.processor_bus, 2);
  text += r.hub.answers
              ? ", hub " + Hex(r.hub.device_id, 4) + " revision " + std::to_string(r.hub.revision)
              : ", no hub answers";
  const auto& links = r.boots.front().links;
  text += links.empty() ? "; no link cabled" : "; cabled:";
  for (std::size_t i = 0; i < links.size(); ++i) {
    text += std::string(i == 0 ? " " : ", ") + "processor port " +
            std::to_string(links[i].cable.processor_port) + " - hub port " +
            std::to_string(links[i].cable.hub_port);
  }
  return text;
}

void PrintBringup(std::ostream& out, const model::Scenario& s, const model::BringupResult& r,
                  const model::Expectation& e) {
  const unsigned processor_bus = r.processor_bus;
  out << s.path << ": " << PlatformText(r) << "\n";
  for (const model::BootRecord& b : r.boots) {
    out << "\nboot " << b.number << "\n";
    out << "  links     ";
    if (b.links.empty()) out << "none cabled";
    for (std::size_t i = 0; i < b.links.size(); ++i) {
      out << (i == 0 ? "" : "; ") << LinkText(b.links[i]);
    }
    out << "; hub at rate code " << (b.hub_rate_field <= 2 ? b.hub_rate_field + 1 : 0) << "\n";
    out << "  progress  ";
    for (std::size_t i = 0; i < b.progress.size(); ++i) {
      out << (i == 0 ? "" : " ") << Hex(b.progress[i], 2);
    }
    if (b.progress.empty()) out << "none";
    if (b.phase_status) out << "; phase status " << Hex(*b.phase_status, 2);
    out << "\n";
    out << "  ended     " << ExitText(b) << "\n";
    out << "  asked     " << AskedText(b) << "\n";
    out << "  outcome   " << Hex(b.outcome_flags, 8) << ": " << OutcomeFlagNames(b.outcome_flags)
        << "\n";
    PrintChanges(out, b, processor_bus);
    out << "  caller    " << CallerText(b, r) << "\n";
  }
  out << "\n"
      << r.boots.size() << (r.boots.size() == 1 ? " boot" : " boots") << ", end state "
      << model::EndStateName(r.end) << ": " << r.why << "\n";
  if (e.declared) {
    std::string mismatch;
    out << (model::MeetsExpectation(r, e, &mismatch) ? "expectation met"
                                                     : "expectation NOT met: " + mismatch)
        << "\n";
  }
}

model::BringupOptions Options(std::optional<unsigned> boot_limit, const std::string& trace_dir) {
  model::BringupOptions options;
  options.boot_limit = boot_limit;
  if (!trace_dir.empty()) {
    std::error_code ec;
    fs::create_directories(trace_dir, ec);
    if (ec || !fs::is_directory(trace_dir)) throw UsageError(trace_dir + ": cannot be created");
    options.after_boot = [trace_dir](const model::BootRecord& b, const model::Platform& p) {
      const std::string name = model::Format("boot-%02u.jsonl", b.number);
      std::ostringstream text;
      model::WriteTrace(text, p, b.how);
      WriteFileAtomically((fs::path(trace_dir) / name).string(), text.str());
    };
  }
  return options;
}

model::Scenario Load(const std::string& path) {
  try {
    return model::LoadScenario(path);
  } catch (const model::ScenarioError& e) {
    throw UsageError(e.what());
  }
}

int SimulateOne(const model::Scenario& s, std::optional<unsigned> boot_limit,
                const std::string& trace_dir) {
  model::BringupResult r;
  model::Expectation e;
  try {
    e = model::ReadExpectation(s);
    model::ReadSimulationRules(s);
  } catch (const model::ScenarioError& err) {
    throw UsageError(err.what());
  }
  // The caller's inputs, checked before the first boot.
  for (const std::string& w : model::CheckInputs(s)) std::cout << "warning: " << w << "\n";
  r = model::Simulate(s, Options(boot_limit, trace_dir));
  PrintBringup(std::cout, s, r, e);
  return r.end == model::EndState::kUp ? 0 : 1;
}

int SimulateFolder(const std::string& folder, std::optional<unsigned> boot_limit,
                   const std::string& trace_dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".toml") {
      files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) throw UsageError(folder + ": no scenario (*.toml) in it");
  unsigned met = 0, missed = 0, undeclared = 0, invalid = 0;
  for (const std::string& file : files) {
    try {
      const model::Scenario s = model::LoadScenario(file);
      const model::Expectation e = model::ReadExpectation(s);
      const std::string dir =
          trace_dir.empty() ? "" : (fs::path(trace_dir) / fs::path(file).stem()).string();
      const model::BringupResult r = model::Simulate(s, Options(boot_limit, dir));
      const std::size_t warnings = model::CheckInputs(s).size();
      std::cout << file << ": " << model::EndStateName(r.end) << " after " << r.boots.size()
                << (r.boots.size() == 1 ? " boot" : " boots") << " (" << model::ExitSummary(r)
                << ")";
      if (warnings != 0) {
        std::cout << ", " << warnings << (warnings == 1 ? " input warning" : " input warnings");
      }
      std::string mismatch;
      if (!e.declared) {
        ++undeclared;
        std::cout << ", no expectation declared\n";
      } else if (model::MeetsExpectation(r, e, &mismatch)) {
        ++met;
        std::cout << ", as expected\n";
      } else {
        ++missed;
        std::cout << ", NOT as expected: " << mismatch << "\n";
      }
    } catch (const model::ScenarioError& err) {
      ++invalid;
      std::cout << err.what() << "\n";
    }
    std::cout.flush();
  }
  std::cout << files.size() << " scenarios: " << met << " as expected, " << missed
            << " not as expected, " << undeclared << " without an expectation, " << invalid
            << " invalid\n";
  if (invalid != 0) return 2;
  return missed != 0 ? 1 : 0;
}

}  // namespace

void AddSimulateCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("simulate",
                                 "Play a whole bring-up, boot after boot, on a modelled platform");
  static std::string scenario_path;
  static std::string trace_dir;
  static unsigned boot_limit = 0;
  cmd->add_option("scenario", scenario_path,
                  "scenario file (TOML), or a folder of them; default: the built-in platform");
  cmd->add_option("--boot-limit", boot_limit, "boots before the caller gives up (default 16)")
      ->check(CLI::Range(1, 1000));
  cmd->add_option("--trace", trace_dir, "folder for each boot's trace (boot-01.jsonl, ...)");
  cmd->callback([] {
    const std::optional<unsigned> limit =
        boot_limit == 0 ? std::nullopt : std::optional<unsigned>(boot_limit);
    int status;
    if (scenario_path.empty()) {
      status = SimulateOne(model::DefaultPlatform(), limit, trace_dir);
    } else if (fs::is_directory(scenario_path)) {
      status = SimulateFolder(scenario_path, limit, trace_dir);
    } else {
      status = SimulateOne(Load(scenario_path), limit, trace_dir);
    }
    if (status != 0) throw ExitStatus{status};
  });
}

}  // namespace linkinit::tool
