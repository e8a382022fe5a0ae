/*
 * Turns a finished bring-up into one JSON document. BringupJson builds the outer object, has
 * BootJson write each boot in the order the result holds them, and passes what Diagnose concludes
 * to DiagnosisJson. The builders read their arguments and share no state. Keys appear in the order
 * the assignments run, because the type is ordered_json, so moving a line changes the output.
 */
#include "model/bringup_json.h"

#include "model/code_words.h"
#include "model/register_names.h"
#include "model/text_format.h"

namespace linkinit::model {

using Json = nlohmann::ordered_json;

namespace {

Json NodeJson(const NodeIdentity& id, unsigned bus) {
  Json j;
  j["answers"] = id.answers;
  j["bus"] = bus;
  // A node that does not answer gets no device_id or revision key, so a reader of the JSON must
  // test `answers` first.
  if (id.answers) {
    j["device_id"] = id.device_id;
    j["revision"] = id.revision;
  }
  return j;
}

Json LinkJson(const LinkState& l) {
  Json j;
  j["processor_port"] = l.cable.processor_port;
  j["hub_port"] = l.cable.hub_port;
  j["trains"] = l.cable.trains;
  j["up"] = l.up;
  j["good"] = l.good;
  return j;
}

}  // namespace

const char* CallerStepName(CallerStep step) {
  switch (step) {
    case CallerStep::kReset:
      return "reset";
    case CallerStep::kRateChangeReset:
      return "rate_change_reset";
    case CallerStep::kUp:
      return "up";
    case CallerStep::kStopped:
      return "stopped";
    case CallerStep::kFatal:
      return "fatal";
    case CallerStep::kHung:
      return "hung";
  }
  // Reached only for a value outside the enumerators. With no default case, a compiler can warn
  // when a new step lacks a name.
  return "";
}

Json BootJson(const BootRecord& b, const BringupResult& r) {
  Json j;
  j["number"] = b.number;
  // Starting from an explicit array makes a boot without links print [] where an untouched Json
  // value would print null. The same holds for the other lists here.
  j["links"] = Json::array();
  for (const LinkState& l : b.links) j["links"].push_back(LinkJson(l));
  // Field values 0, 1 and 2 become codes 1, 2 and 3; a larger field gives 0.
  j["hub_rate_code"] = b.hub_rate_field <= 2 ? b.hub_rate_field + 1 : 0;
  j["progress"] = b.progress;
  j["progress_words"] = ProgressWords(b);
  // The key is missing, not null, when the boot has no phase status; `fatal` below follows the
  // same rule.
  if (b.phase_status) j["phase_status"] = *b.phase_status;
  j["how"] = CallEndName(b.how);
  j["exit"] = b.exit;
  j["ended"] = ExitText(b);
  j["module_reset"] = b.module_reset;
  if (b.fatal_pair) j["fatal"] = {{"code", b.fatal_code}, {"sub_code", b.fatal_sub_code}};
  j["reset_kind"] = b.reset_kind;
  j["new_link_rate"] = b.new_link_rate;
  j["current_link_rate"] = b.current_link_rate;
  j["asked"] = AskedText(b);
  j["outcome_flags"] = b.outcome_flags;
  j["outcome_names"] = OutcomeFlagNames(b.outcome_flags);
  j["changes"] = Json::array();
  for (const RegisterChange& c : b.changes) {
    Json cj;
    cj["bdf"] = Bdf(c.bus, c.device, c.function);
    cj["reg"] = c.reg;
    // Owner and register name depend on which bus is the processor's, which is why BootJson needs
    // the whole result besides the boot.
    cj["owner"] = OwnerOf(r.processor_bus, c.bus, c.device, c.function).name;
    cj["name"] = RegisterName(r.processor_bus, c.bus, c.device, c.function, c.reg);
    cj["before"] = c.before;
    cj["after"] = c.after;
    cj["fields"] = ChangedFields(c, r.processor_bus);
    j["changes"].push_back(cj);
  }
  j["silent"] = Json::array();
  for (std::uint16_t key : b.silent) {
    const FunctionAddress at = UnpackFunctionKey(key);
    j["silent"].push_back(Bdf(at.bus, at.device, at.function));
  }
  j["caller"] = CallerStepName(b.next);
  j["caller_words"] = CallerText(b, r);
  return j;
}

Json DiagnosisJson(const Diagnosis& d) {
  Json j;
  j["summary"] = d.end;
  j["causes"] = d.causes;
  j["fixes"] = Json::array();
  for (const InputFix& f : d.fixes) {
    j["fixes"].push_back(
        {{"key", f.key}, {"value", f.value}, {"wanted", f.wanted}, {"because", f.because}});
  }
  return j;
}

Json BringupJson(const Scenario& s, const BringupResult& r,
                 const std::vector<std::string>& warnings) {
  Json j;
  j["scenario"] = s.path;
  j["processor"] = NodeJson(r.processor, r.processor_bus);
  j["hub"] = NodeJson(r.hub, 0);
  j["warnings"] = warnings;
  j["boot_limit"] = r.boot_limit;
  j["boots"] = Json::array();
  for (const BootRecord& b : r.boots) j["boots"].push_back(BootJson(b, r));
  j["end"] = EndStateName(r.end);
  j["diagnosis"] = DiagnosisJson(Diagnose(s, r));
  return j;
}

}  // namespace linkinit::model
