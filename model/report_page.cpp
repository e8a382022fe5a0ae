/*
 * Builds the report of a bring-up as one HTML string. ReportPage collects the diagnosis and the
 * expectation, then streams the verdict, the timeline, the comparison with a board's log if there
 * is one, a section per boot and the inputs. BootEndClass reduces the way a boot ended to one
 * word, and that word selects the colours, the label and the data-end attribute, so the timeline
 * and the boot sections agree. It recognises the last boot by its address, so boot records have to
 * be passed as references into the result's own list, not as copies.
 */
#include "model/report_page.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "ground/codes.h"
#include "model/bringup_json.h"
#include "model/capture.h"
#include "model/code_words.h"
#include "model/diagnosis.h"
#include "model/input_checks.h"
#include "model/register_names.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

// Works on one character at a time, so the ampersand of an entity it has just written is not
// escaped again. Double quotes are replaced because some results go into title attributes; a
// single quote passes through, so attributes that take this text have to use double quotes.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The look of one kind of boot end. `cls` has to equal a word that BootEndClass returns, including
// those it takes from CallerStepName, or StyleOf will not find the row.
struct EndStyle {
  const char* cls;
  const char* words;
  const char* fill;  // the end cell
  const char* tint;  // the phases passed
};

// The order matters twice: the legend lists the ends in it, and StyleOf falls back on the row at
// index 4, "stopped". A row inserted above that one means changing the index as well.
constexpr EndStyle kEndStyles[] = {
    {"module-reset", "reset the platform itself", "#00838f", "#c9ecef"},
    {"reset", "asked for a reset", "#c77c02", "#fbe3b5"},
    {"rate-change", "asked for a rate-change reset", "#b3540b", "#f7d2b3"},
    {"up", "up", "#2e7d32", "#c8e6c9"},
    {"stopped", "stopped at a stop point", "#455a64", "#cfd8dc"},
    {"fatal", "fatal stop", "#b71c1c", "#f4c3c3"},
    {"hung", "hung", "#6a1b9a", "#e1bee7"},
    {"limit", "a reset the boot limit cut", "#7a5c00", "#eee0b0"},
};

// Returns a reference into the constant table, so callers can hold on to it. An unknown word gets
// the grey "stopped" style instead of failing.
const EndStyle& StyleOf(const std::string& cls) {
  for (const EndStyle& s : kEndStyles) {
    if (cls == s.cls) return s;
  }
  return kEndStyles[4];
}

// A progress code and what is done when it is written.
std::string CodeTitle(std::uint8_t code) {
  const std::string words = ProgressCodeWords(code);
  return Hex(code, 2) + ": " + (words.empty() ? "not a code the module writes" : words);
}

std::string EndLabel(const BootRecord& b, const BringupResult& r) {
  return b.exit + ": " + BootEndWords(b, r);
}

// Goes into the style element as it stands, without Escape. The nth-child(-n+6) rule keeps the
// first six columns that ChangesTable writes on one line, which leaves the wrapping to the
// seventh, the changed fields; a column added there shifts this. The print-color-adjust lines ask
// the browser to print the background colours, which carry meaning here.
constexpr const char* kStyle = R"css(
:root { --ink: #1d2329; --muted: #5b6670; --rule: #d5dbe0; }
body { font: 14px/1.45 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: var(--ink);
       margin: 24px auto; max-width: 1180px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 2px solid var(--rule); padding-bottom: 3px; }
h3 { font-size: 15px; margin: 18px 0 6px; }
.sub { color: var(--muted); margin: 0 0 12px; }
.verdict { font-size: 16px; padding: 10px 14px; border-left: 8px solid; margin: 14px 0; }
.verdict strong { text-transform: uppercase; letter-spacing: .04em; }
.verdict ul.why { margin: 6px 0 2px; padding-left: 20px; font-size: 14px; }
.verdict li.fix { font-weight: bold; }
table { border-collapse: collapse; width: 100%; margin: 6px 0 10px; font-size: 12.5px; }
th, td { border: 1px solid var(--rule); padding: 3px 6px; text-align: left; vertical-align: top; }
th { background: #eef1f4; }
table.changes td:nth-child(-n+6) { white-space: nowrap; }
td.num, code { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 12px; }
dl.facts { display: grid; grid-template-columns: 8em 1fr; gap: 2px 10px; margin: 6px 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; }
ol.codes { columns: 2; column-gap: 28px; margin: 4px 0; padding-left: 22px; }
ol.codes li { break-inside: avoid; }
ul.warnings li { color: #8a4b00; }
.inputs { columns: 2; column-gap: 24px; font-size: 12px; }
.inputs div { break-inside: avoid; font-family: "DejaVu Sans Mono", monospace; }
.boot { border: 1px solid var(--rule); border-left: 8px solid; padding: 4px 14px 8px; margin: 12px 0; }
.legend span { display: inline-block; margin-right: 14px; font-size: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: -1px; }
.beside { margin: 10px 0 14px; break-inside: avoid; }
table.codes-beside { width: auto; }
table.codes-beside th { width: 4.5em; }
table.codes-beside td { text-align: center; min-width: 2.6em; }
table.codes-beside td.differs { outline: 3px solid #b71c1c; outline-offset: -2px; background: #f4c3c3;
                                font-weight: bold; }
table.codes-beside td.past { color: var(--muted); }
table.codes-beside tr.mark th, table.codes-beside tr.mark td { border: none; background: none; }
table.codes-beside tr.mark td { color: #b71c1c; font-size: 11px; padding-top: 0; text-align: left; }
.log-verdict { font-weight: bold; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; }
svg.timeline { max-width: 100%; height: auto; }
@media print {
  body { margin: 0; max-width: none; font-size: 10pt; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .boot, table, tr, svg { break-inside: avoid; }
  h2 { break-after: avoid; }
  ol.codes { columns: 2; }
}
)css";

// Draws one row per boot: a label, a cell for each progress code, then a wider cell that says how
// the boot ended. SVG does not lay out text by itself, so the widths are worked out first and the
// picture's size is written before any row.
void Timeline(std::ostream& out, const BringupResult& r) {
  constexpr int kLabel = 64, kCell = 40, kRow = 30, kGap = 8, kTop = 6;
  // Each end cell as wide as its label at 12.5px bold; the picture as wide as its widest row.
  const auto end_width = [&r](const BootRecord& b) {
    // Allows 29/4 = 7.25 pixels a character and 20 for padding, with 120 as the least: a label of
    // 23 characters gets 23 * 29 / 4 + 20 = 186. The label is measured before escaping, since an
    // entity such as &amp; shows as one character.
    return std::max(120, static_cast<int>(EndLabel(b, r).size()) * 29 / 4 + 20);
  };
  int widest = 0;
  for (const BootRecord& b : r.boots) {
    // A boot without progress codes counts as one cell wide, to match the empty cell the drawing
    // loop skips for it below. The two have to stay in step, or the end cell could run out of the
    // picture.
    widest =
        std::max(widest, static_cast<int>(std::max<std::size_t>(b.progress.size(), 1)) * kCell +
                             end_width(b));
  }
  const int width = kLabel + widest + 10;
  const int height = kTop + static_cast<int>(r.boots.size()) * (kRow + kGap);
  out << "<svg class=\"timeline\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height
      << "\" role=\"img\" aria-label=\"timeline of the bring-up, one row per boot\">\n";
  for (const BootRecord& b : r.boots) {
    const std::string cls = BootEndClass(b, r);
    const EndStyle& style = StyleOf(cls);
    // Rows are placed by boot number while the height comes from the count of boots, so the
    // numbers have to run from 1 without gaps. Boot 1 starts at 6 and boot 2 at 6 + 38 = 44; the
    // height for two boots is 82.
    const int y = kTop + static_cast<int>(b.number - 1) * (kRow + kGap);
    out << "<g class=\"boot-row\" data-boot=\"" << b.number << "\" data-end=\"" << cls << "\">\n";
    out << "<text x=\"0\" y=\"" << y + 19 << "\" font-size=\"13\" font-weight=\"bold\">boot "
        << b.number << "</text>\n";
    int x = kLabel;
    for (std::uint8_t code : b.progress) {
      // A title element inside an SVG group shows as a tooltip, so the cell itself needs room for
      // two hex digits only. The rectangle is 2 pixels narrower than the step to the next cell,
      // which leaves the gap between them.
      out << "<g><title>" << Escape(CodeTitle(code)) << "</title>"
          << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << kCell - 2 << "\" height=\""
          << kRow << "\" rx=\"3\" fill=\"" << style.tint << "\" stroke=\"" << style.fill
          << "\"/><text x=\"" << x + (kCell - 2) / 2 << "\" y=\"" << y + 19
          << "\" font-size=\"12\" text-anchor=\"middle\">" << fmt::format("{:02X}", code)
          << "</text></g>\n";
      x += kCell;
    }
    // Leaves the place of one cell blank, so the end cell of a boot that wrote no code does not
    // stand where a first code would.
    if (b.progress.empty()) x += kCell;
    out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end_width(b) << "\" height=\""
        << kRow << "\" rx=\"3\" fill=\"" << style.fill << "\"/><text class=\"end\" x=\"" << x + 8
        << "\" y=\"" << y + 19 << "\" font-size=\"12.5\" font-weight=\"bold\" fill=\"#fff\">"
        << Escape(EndLabel(b, r)) << "</text>\n</g>\n";
  }
  out << "</svg>\n";
  // The ends this bring-up shows, in the table's order.
  out << "<p class=\"legend\">";
  for (const EndStyle& s : kEndStyles) {
    // Skips a style that no boot of this bring-up ended with, so the legend explains the colours
    // in the picture and no others.
    if (std::none_of(r.boots.begin(), r.boots.end(),
                     [&](const BootRecord& b) { return BootEndClass(b, r) == s.cls; })) {
      continue;
    }
    out << "<span><i style=\"background:" << s.fill << "\"></i>" << s.words << "</span>";
  }
  out << "<br><span>Each cell is a progress code the boot wrote, in order: the phases it "
         "passed.</span></p>\n";
}

// Writes one row per changed register, in the order ChangesByPart gives. The processor bus is
// passed on to the lookups because the same device and function mean different parts on the
// processor's bus and on bus 0.
void ChangesTable(std::ostream& out, const BootRecord& b, unsigned processor_bus) {
  if (b.changes.empty()) {
    out << "<p>No register changed.</p>\n";
    return;
  }
  out << "<table class=\"changes\"><thead><tr><th>part</th><th>function</th><th>register</th>"
         "<th>name</th><th>before</th><th>after</th><th>changed fields</th></tr></thead><tbody>\n";
  for (const RegisterChange* c : ChangesByPart(b, processor_bus)) {
    std::string fields;
    for (const std::string& f : ChangedFields(*c, processor_bus)) {
      fields += (fields.empty() ? "" : ", ") + f;
    }
    out << "<tr><td>" << Escape(OwnerOf(processor_bus, c->bus, c->device, c->function).name)
        << "</td><td class=\"num\">" << Bdf(c->bus, c->device, c->function)
        << "</td><td class=\"num\">" << Hex(c->reg, 3) << "</td><td>"
        << Escape(RegisterName(processor_bus, c->bus, c->device, c->function, c->reg))
        << "</td><td class=\"num\">" << Hex(c->before, 8) << "</td><td class=\"num\">"
        << Hex(c->after, 8) << "</td><td class=\"num\">" << Escape(fields) << "</td></tr>\n";
  }
  out << "</tbody></table>\n";
}

// Below 10 decimal and hex read the same, so the prefix is dropped: 7 stays "7", while 10 becomes
// "0x0A".
std::string Number(std::uint32_t v) {
  return v < 10 ? std::to_string(v) : Hex(v, 2);
}

// The caller's inputs that are not zero, by their scenario names.
void Inputs(std::ostream& out, const Scenario& s) {
  out << "<dl class=\"facts\"><dt>HostBlock at</dt><dd><code>" << Hex(s.host_block_address, 8)
      << "</code></dd><dt>processor</dt><dd><code>apic_base_msr = "
      << Hex(s.processor.apic_base_msr, 8) << ", apic_id = " << Hex(s.processor.apic_id, 8)
      << ", cpuid_0b_1_eax = " << Number(s.processor.cpuid_0b_1_eax)
      << "</code></dd><dt>functions</dt><dd>" << s.functions.size()
      << " configuration functions answer</dd></dl>\n";
  out << "<div class=\"inputs\">";
  for (const auto& [key, value] : NonZeroInputs(s.host_block.data())) {
    out << "<div>" << Escape(key) << " = " << Escape(value) << "</div>";
  }
  out << "</div>\n";
}

// The heading is written without escaping, so it has to be fixed text that is valid HTML; the list
// items are escaped. An empty list still gets its heading, with "None." under it.
void WarningList(std::ostream& out, const char* heading, const std::vector<std::string>& list) {
  out << "<h3>" << heading << "</h3>\n";
  if (list.empty()) {
    out << "<p>None.</p>\n";
    return;
  }
  out << "<ul class=\"warnings\">";
  for (const std::string& w : list) out << "<li>" << Escape(w) << "</li>";
  out << "</ul>\n";
}

// Puts the comparison into one sentence, used both in the verdict box and above the tables.
// `empty_note` and PartingText's words are expected without a full stop, which is added here.
std::string LogVerdict(const ReportLog& log) {
  if (log.codes_recorded == 0) return "The board's log recorded no code. " + log.empty_note + ".";
  std::string text = PartingText(log.beside);
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

// One row of codes, the first difference marked; codes past it are greyed.
void CodeCells(std::ostream& out, const char* side, const std::vector<std::uint8_t>& codes,
               std::size_t cells, std::optional<std::size_t> differs) {
  out << "<tr class=\"" << side << "\"><th>" << side << "</th>";
  for (std::size_t i = 0; i < cells; ++i) {
    // Without a difference no cell is marked. Otherwise the cell at that index is outlined and
    // those after it are greyed, because codes past the first difference no longer line up.
    const char* cls = differs && i == *differs  ? " differs"
                      : differs && i > *differs ? " past"
                                                : "";
    // Both rows are drawn with the same number of cells, and the shorter one is filled up with
    // dashes. With 3 board codes, 5 model codes and a difference at index 3, the board's fourth
    // cell is an outlined dash and its fifth a greyed one.
    if (i >= codes.size()) {
      out << "<td class=\"num" << cls << "\">&ndash;</td>";
      continue;
    }
    out << "<td class=\"num" << cls << "\" title=\"" << Escape(CodeTitle(codes[i])) << "\">"
        << Hex(codes[i], 2) << "</td>";
  }
  out << "</tr>";
}

// Writes the section that sets a board's log beside the model, one block per boot of the log.
// `page_boots` is the number of boots this page shows and decides which model boots can be linked
// to.
void BesideLog(std::ostream& out, const ReportLog& log, std::size_t page_boots) {
  out << "<h2 id=\"beside\">Beside the board's log</h2>\n";
  if (!log.warnings.empty()) {
    out << "<ul class=\"warnings\">";
    for (const std::string& w : log.warnings) out << "<li>" << Escape(w) << "</li>";
    out << "</ul>\n";
  }
  out << "<p class=\"sub\">" << Escape(log.files) << ": ";
  // A log without codes ends the section here, after its warnings, with no tables. Its data-parts
  // is "no", so that value alone does not mean the log matched.
  if (log.codes_recorded == 0) {
    out << "no code was recorded.</p>\n<p class=\"log-verdict\" data-parts=\"no\">"
        << Escape(log.empty_note) << ".</p>\n";
    return;
  }
  out << log.beside.size() << (log.beside.size() == 1 ? " boot" : " boots")
      << ", the module's run of each (the board row) beside the codes the model writes to port "
         "0x80 on the same boot (the model row); the first difference is outlined.</p>\n";
  out << "<p class=\"log-verdict\" data-parts=\""
      << (FirstParting(log.beside) != nullptr ? "yes" : "no") << "\">" << Escape(LogVerdict(log))
      << "</p>\n";
  for (const BootBeside& b : log.beside) {
    out << "<div class=\"beside\" data-log-boot=\"" << b.log_boot << "\" data-first-difference=\""
        << (b.first_difference ? std::to_string(*b.first_difference) : "none")
        << "\">\n<h3>Log boot " << b.log_boot << " beside ";
    if (!b.model_boot) {
      out << "no boot of the model";
    } else if (*b.model_boot <= page_boots) {
      // The target is the id that ReportPage gives a boot's section. The log may be compared with
      // a later boot than the page holds, and such a boot is named without a link.
      out << "<a href=\"#boot-" << *b.model_boot << "\">boot " << *b.model_boot << "</a>";
    } else {
      out << "model boot " << *b.model_boot;
    }
    if (b.first_difference) {
      // The index counts from 0 and the text from 1: a first difference of 0 reads "parts at code
      // 1". The data-first-difference attribute above keeps the count from 0.
      out << ": parts at code " << *b.first_difference + 1;
    } else {
      out << ": the same";
    }
    out << "</h3>\n";
    const std::size_t cells = std::max(b.log_codes.size(), b.model_codes.size());
    if (cells == 0) {
      out << "<p>No code on either side.</p>\n";
    } else {
      out << "<table class=\"codes-beside\"><tbody>";
      CodeCells(out, "board", b.log_codes, cells, b.first_difference);
      CodeCells(out, "model", b.model_codes, cells, b.first_difference);
      if (b.first_difference) {
        out << "<tr class=\"mark\"><th></th>";
        // Empty cells push the marker under the differing column, and it then spans the rest of
        // the row: with 5 cells and a difference at index 3, three empty cells and a colspan of 2.
        // The index has to be below `cells`, or the unsigned subtraction gives no usable span.
        for (std::size_t i = 0; i < *b.first_difference; ++i) out << "<td></td>";
        out << "<td colspan=\"" << cells - *b.first_difference
            << "\">&#9650; first difference</td></tr>";
      }
      out << "</tbody></table>\n";
    }
    if (!b.why.empty()) {
      out << "<ul class=\"why\">";
      for (const std::string& w : b.why) out << "<li>" << Escape(w) << "</li>";
      out << "</ul>\n";
    }
    out << "</div>\n";
  }
}

}  // namespace

std::string BootEndClass(const BootRecord& b, const BringupResult& r) {
  const bool reset = b.next == CallerStep::kReset || b.next == CallerStep::kRateChangeReset;
  // A reset asked for by the last boot was not followed by another boot, so it was cut off. The
  // test compares addresses: a copy of the last record would be classed as an ordinary reset. It
  // comes first, so it also covers a last boot that reset the platform itself.
  if (reset && &b == &r.boots.back()) return "limit";
  if (b.next == CallerStep::kReset && b.how == CallEnd::kHalted && b.module_reset) {
    return "module-reset";
  }
  return b.next == CallerStep::kRateChangeReset ? "rate-change" : CallerStepName(b.next);
}

std::string BootEndWords(const BootRecord& b, const BringupResult& r) {
  const std::string cls = BootEndClass(b, r);
  // The "stopped" class also holds boots that ended with an exit code other than the two stop
  // points, and calling those a stop point would be wrong.
  if (cls == "stopped" && b.exit_code != EXIT_STOP_TUNING && b.exit_code != EXIT_STOP_LINK_PARAMS) {
    return "stopped, asked for nothing";
  }
  std::string rate_change =
      "asked for a rate-change reset to rate code " + std::to_string(b.new_link_rate);
  if (cls == "rate-change") return rate_change;
  if (cls != "limit") return StyleOf(cls).words;
  // The class "limit" hides what the boot had asked for, so it is worked out again from the
  // record. A last boot that wanted rate code 3 reads "asked for a rate-change reset to rate code
  // 3, cut by the boot limit".
  const std::string asked = b.how == CallEnd::kHalted && b.module_reset
                                ? "reset the platform itself"
                            : b.next == CallerStep::kRateChangeReset ? rate_change
                                                                     : "asked for a reset";
  return asked + ", cut by the boot limit";
}

std::string ReportPage(const Scenario& s, const BringupResult& r, const ReportInputs& inputs) {
  const Diagnosis diagnosis = Diagnose(s, r);
  const Expectation expectation = ReadExpectation(s);
  std::ostringstream out;
  const std::string end = EndStateName(r.end);
  std::string end_words = end;
  // The underscores give way to spaces in the visible verdict only; the page title and the
  // data-end attribute keep the name as EndStateName returns it.
  std::replace(end_words.begin(), end_words.end(), '_', ' ');
  // An end that is neither up nor fatal gets the amber.
  const char* end_colour = r.end == EndState::kUp      ? "#2e7d32"
                           : r.end == EndState::kFatal ? "#b71c1c"
                                                       : "#c77c02";
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<title>Bring-up of " << Escape(s.path) << ": " << end << "</title>\n<style>" << kStyle
      << "</style>\n</head>\n<body>\n";
  out << "<h1>Bring-up of " << Escape(s.path) << "</h1>\n<p class=\"sub\">"
      << Escape(PlatformText(r)) << "</p>\n";
  out << "<div class=\"verdict\" id=\"verdict\" data-end=\"" << end
      << "\" style=\"border-color:" << end_colour << "\"><strong>" << end_words
      << "</strong> after " << r.boots.size() << (r.boots.size() == 1 ? " boot" : " boots")
      << " &middot; " << Escape(diagnosis.end);
  // The causes and the inputs to change, one a line, as the terminal prints them.
  if (!diagnosis.causes.empty() || !diagnosis.fixes.empty()) {
    out << "<ul class=\"why\">";
    for (const std::string& c : diagnosis.causes) out << "<li>because " << Escape(c) << "</li>";
    for (const InputFix& f : diagnosis.fixes) {
      out << "<li class=\"fix\">" << Escape(FixText(f)) << "</li>";
    }
    out << "</ul>";
  }
  if (expectation.declared) out << "<div>" << Escape(ExpectationText(r, expectation)) << "</div>";
  if (inputs.log) out << "<div>" << Escape(LogVerdict(*inputs.log)) << "</div>";
  out << "</div>\n";

  out << "<h2>Timeline</h2>\n";
  Timeline(out, r);
  if (inputs.log) BesideLog(out, *inputs.log, r.boots.size());

  out << "<h2>Boots</h2>\n";
  for (const BootRecord& b : r.boots) {
    const std::string cls = BootEndClass(b, r);
    const EndStyle& style = StyleOf(cls);
    // The id is what the links in the log comparison point at, so its form has to match the one
    // BesideLog writes.
    out << "<section class=\"boot\" id=\"boot-" << b.number << "\" data-end=\"" << cls
        << "\" style=\"border-left-color:" << style.fill << "\">\n<h3>Boot " << b.number << ": "
        << Escape(EndLabel(b, r)) << "</h3>\n<dl class=\"facts\">";
    out << "<dt>links</dt><dd>" << Escape(LinksText(b)) << "</dd>";
    out << "<dt>ended</dt><dd>" << Escape(ExitText(b)) << "</dd>";
    out << "<dt>asked</dt><dd>" << Escape(AskedText(b)) << "</dd>";
    out << "<dt>outcome</dt><dd><code>" << Hex(b.outcome_flags, 8) << "</code> "
        << Escape(OutcomeFlagNames(b.outcome_flags)) << "</dd>";
    out << "<dt>caller</dt><dd>" << Escape(CallerText(b, r)) << "</dd></dl>\n";
    out << "<h3>Progress codes</h3>\n";
    if (b.progress.empty()) {
      out << "<p>None.</p>\n";
    } else {
      out << "<ol class=\"codes\">";
      for (std::uint8_t code : b.progress) {
        out << "<li><code>" << Hex(code, 2) << "</code> " << Escape(ProgressCodeWords(code))
            << "</li>";
      }
      out << "</ol>\n";
    }
    // Tests whether a status was recorded, not its value, so a status of 0 is shown too.
    if (b.phase_status) {
      out << "<p>Phase status at the end: <code>" << Hex(*b.phase_status, 2) << "</code></p>\n";
    }
    out << "<h3>Register changes</h3>\n";
    ChangesTable(out, b, r.processor_bus);
    out << "</section>\n";
  }

  out << "<h2>Inputs</h2>\n";
  // The capture's own list appears for a capture even when it is empty, while the settings are
  // checked for whatever platform was given.
  if (inputs.capture) WarningList(out, "What the capture cannot say", inputs.capture_warnings);
  WarningList(out, "Settings that will hurt the bring-up", InputWarnings(s));
  out << "<h3>The caller's inputs (what is not zero)</h3>\n";
  Inputs(out, s);
  out << "</body>\n</html>\n";
  return out.str();
}

}  // namespace linkinit::model
