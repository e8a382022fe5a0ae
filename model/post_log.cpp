/*
 * Reads POST-code logs of three forms into one list of boots. ParsePostLog routes each file by its
 * first non-blank character; array and text readers put their codes straight into a map keyed by
 * boot number. Redfish entries are gathered across the files instead, then sorted and added to the
 * same map after the last file, so pages may come in any order. Malformed input ends the read with
 * a PostLogError, while a collection with fewer entries than it announces leaves a warning in the
 * log.
 */
#include "model/post_log.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "model/scenario.h"
#include "model/text_format.h"

namespace linkinit::model {
namespace {

using nlohmann::json;

// Being noreturn lets ParseJson and CodeOf end a branch here without returning a value.
[[noreturn]] void Fail(const std::string& what) {
  throw PostLogError(OneLine(what));
}

std::size_t LineAt(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(
                 text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The line on which each element of the top-level array starts: nlohmann
// keeps no positions, and an error should name the line.
std::vector<std::size_t> ElementLines(const std::string& text) {
  // The text has already been parsed as JSON when this runs, so the scan need not check that
  // brackets and quotes match.
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  int depth = 0;
  bool in_string = false, expect_value = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c)) != 0) continue;
    if (depth == 1 && expect_value && c != ']') {
      lines.push_back(line);
      expect_value = false;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
      if (depth == 1) expect_value = true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_value = true;
    }
  }
  return lines;
}

json ParseJson(const std::string& name, const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    std::string what = e.what();
    // The library's message opens with its own exception tag and position; the text after the
    // first colon is enough, since the line is given in front.
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    Fail(name + ":" + std::to_string(LineAt(text, e.byte == 0 ? 0 : e.byte - 1)) +
         ": malformed JSON: " + what);
  }
}

// A code: an integer, or a hex string with or without 0x.
std::uint8_t CodeOf(const json& v, const std::string& where) {
  // The number 10 is code 0x0A, but the string "10" is read as hex and is 0x10. Negative and
  // fractional numbers fall through to the last branch.
  std::uint64_t value = 0;
  if (v.is_number_unsigned()) {
    value = v.get<std::uint64_t>();
  } else if (v.is_string()) {
    std::string s = v.get<std::string>();
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    // Eight digits fit easily in 64 bits, so a long code such as "1234" is reported as above 0xFF
    // instead of wrapping into range.
    if (s.empty() || s.size() > 8) Fail(where + ": code '" + v.get<std::string>() + "' is not hex");
    for (char c : s) {
      const int d = HexDigitValue(c);
      if (d < 0) Fail(where + ": code '" + v.get<std::string>() + "' is not hex");
      value = value * 16 + static_cast<unsigned>(d);
    }
  } else if (v.is_null()) {
    Fail(where + ": no code");
  } else {
    Fail(where + ": code " + v.dump() + " is neither a number nor a hex string");
  }
  // Tested before the narrowing cast, which would turn 256 into code 0.
  if (value > 0xFF) Fail(where + ": code " + Hex(value, 2) + " is above 0xFF");
  return static_cast<std::uint8_t>(value);
}

// A Redfish entry held back until the last page is read; boot, then index, is its sort key.
struct Entry {
  unsigned boot;
  unsigned index;
  std::uint8_t code;
};

// "B4-3": the index after the dash; none for an Id of another form.
std::optional<unsigned> IndexOfId(const std::string& id) {
  const std::size_t dash = id.rfind('-');
  if (dash == std::string::npos || dash + 1 >= id.size()) return std::nullopt;
  unsigned index = 0;
  for (std::size_t i = dash + 1; i < id.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(id[i])) == 0) return std::nullopt;
    index = index * 10 + static_cast<unsigned>(id[i] - '0');
    // Checked after each digit, so index cannot overflow however long the Id is.
    if (index > 1000000) return std::nullopt;
  }
  return index;
}

// What the pages of a collection say of the whole: its entry count, and the
// page after the last one given.
struct Collection {
  std::size_t count = 0, read = 0;
  std::string next;
};

// Adds one page to entries and to the running totals. Order does not matter here, as ParsePostLog
// sorts afterwards.
void ReadRedfish(const std::string& name, const json& doc, std::vector<Entry>& entries,
                 Collection& collection) {
  if (!doc.contains("Members") || !doc["Members"].is_array()) {
    Fail(name + ":1: not a Redfish LogEntryCollection (no Members array)");
  }
  const auto count = doc.find("Members@odata.count");
  if (count != doc.end() && count->is_number_unsigned()) {
    // Pages repeat the total of the whole collection, so the largest is kept, not the sum: two
    // pages of 50 that both say 100 give count 100 and read 100.
    collection.count = std::max(collection.count, count->get<std::size_t>());
  }
  const auto next = doc.find("Members@odata.nextLink");
  // Overwritten by each page, so a page without a link clears the one before it.
  collection.next = next != doc.end() && next->is_string() ? next->get<std::string>() : "";
  collection.read += doc["Members"].size();
  const json& members = doc["Members"];
  std::size_t i = 0;
  for (const json& m : members) {
    std::string where = name + ": Members[" + std::to_string(i) + "]";
    std::optional<unsigned> index;
    // contains() has to come before operator[], which on a const object requires the key to exist.
    if (m.is_object() && m.contains("Id") && m["Id"].is_string()) {
      where = name + ": entry " + m["Id"].get<std::string>();
      index = IndexOfId(m["Id"].get<std::string>());
    }
    if (!m.is_object()) Fail(where + ": not a LogEntry object");
    if (!m.contains("MessageArgs") || !m["MessageArgs"].is_array()) {
      Fail(where + ": no MessageArgs (boot count, time offset, code)");
    }
    const json& args = m["MessageArgs"];
    if (args.size() < 3) Fail(where + ": no code (MessageArgs holds " + args.dump() + ")");
    unsigned boot = 0;
    const json& b = args[0];
    const std::string digits = b.is_string() ? b.get<std::string>() : std::string();
    // Nine digits reach at most 999999999, so stoul cannot throw and the cast to unsigned loses
    // nothing.
    const bool decimal = !digits.empty() && digits.size() <= 9 &&
                         std::all_of(digits.begin(), digits.end(), [](char c) {
                           return std::isdigit(static_cast<unsigned char>(c)) != 0;
                         });
    if (b.is_number_unsigned() && b.get<std::uint64_t>() <= 0xFFFFFFFFu) {
      boot = static_cast<unsigned>(b.get<std::uint64_t>());
    } else if (decimal) {
      boot = static_cast<unsigned>(std::stoul(digits));
    } else {
      Fail(where + ": boot count " + b.dump() + " is not a number");
    }
    // An entry without a usable index gets 0 and so sorts to the front of its boot.
    // MessageArgs[1], the time offset, is not used.
    entries.push_back(Entry{boot, index.value_or(0), CodeOf(args[2], where)});
    ++i;
  }
}

void AddBoot(std::map<unsigned, LogBoot>& boots, unsigned number,
             const std::vector<std::uint8_t>& codes) {
  // Creates the boot when its number is new; otherwise the codes follow those already there.
  LogBoot& b = boots[number];
  b.number = number;
  b.codes.insert(b.codes.end(), codes.begin(), codes.end());
}

// The map is ordered, so its last key is the highest boot number so far.
unsigned NextBoot(const std::map<unsigned, LogBoot>& boots) {
  return boots.empty() ? 1 : boots.rbegin()->first + 1;
}

void ReadArray(const std::string& name, const std::string& text, const json& doc,
               std::map<unsigned, LogBoot>& boots) {
  const std::vector<std::size_t> lines = ElementLines(text);
  std::vector<std::uint8_t> codes;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const std::string where =
        name + ":" + std::to_string(i < lines.size() ? lines[i] : LineAt(text, 0));
    const json& v = doc[i];
    if (v.is_array()) {
      // The time must be a number but is then dropped; the order of the array is the order of the
      // codes.
      if (v.size() != 2 || !v[0].is_number()) {
        Fail(where + ": " + v.dump() + " is not a [time, code] pair");
      }
      codes.push_back(CodeOf(v[1], where));
    } else {
      codes.push_back(CodeOf(v, where));
    }
  }
  // An array without codes takes no boot number.
  if (!codes.empty()) AddBoot(boots, NextBoot(boots), codes);
}

void ReadText(const std::string& name, const std::string& text,
              std::map<unsigned, LogBoot>& boots) {
  std::istringstream in(text);
  std::optional<unsigned> boot;
  bool any_boot_line = false;
  std::vector<std::uint8_t> loose;  // codes of a file without `boot` lines
  std::size_t line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const std::string where = name + ":" + std::to_string(line_number);
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string w; words >> w;) tokens.push_back(w);
    if (tokens.empty()) continue;
    std::string first = tokens[0];
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (first == "boot") {
      if (tokens.size() != 2 || tokens[1].size() > 9 ||
          !std::all_of(tokens[1].begin(), tokens[1].end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        Fail(where + ": boot number '" + (tokens.size() > 1 ? tokens[1] : std::string()) +
             "' is not a number");
      }
      // Codes ahead of the first boot line belong to no known boot, so a file may not mix the two
      // styles.
      if (!loose.empty()) Fail(where + ": codes before the first `boot N` line");
      boot = static_cast<unsigned>(std::stoul(tokens[1]));
      any_boot_line = true;
      // Adding no codes still creates the boot, so one that recorded nothing appears in the log. A
      // repeated number continues the earlier boot.
      AddBoot(boots, *boot, {});
      continue;
    }
    std::vector<std::uint8_t> codes;
    for (const std::string& t : tokens) {
      std::string digits = t;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
      }
      unsigned value = 0;
      // Stays false after the first bad digit, and at most eight digits are added up, so value
      // cannot overflow 32 bits.
      bool hex = !digits.empty() && digits.size() <= 8;
      for (char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0) hex = false;
        if (hex) value = value * 16 + static_cast<unsigned>(d);
      }
      if (!hex) {
        std::string what = where + ": '";
        what += t;
        Fail(what + "' is not a hex code");
      }
      if (value > 0xFF) Fail(where + ": code " + Hex(value, 2) + " is above 0xFF");
      codes.push_back(static_cast<std::uint8_t>(value));
    }
    if (boot) {
      AddBoot(boots, *boot, codes);
    } else {
      loose.insert(loose.end(), codes.begin(), codes.end());
    }
  }
  if (!any_boot_line && !loose.empty()) AddBoot(boots, NextBoot(boots), loose);
}

}  // namespace

PostLog ParsePostLog(const std::vector<std::pair<std::string, std::string>>& files) {
  PostLog log;
  std::map<unsigned, LogBoot> boots;
  std::vector<Entry> entries;
  Collection collection;
  for (const auto& [name, text] : files) {
    log.files.push_back(name);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    // A blank file yields '\0' and goes to ReadText, which adds nothing for it.
    const char first = start == std::string::npos ? '\0' : text[start];
    if (first == '{') {
      ReadRedfish(name, ParseJson(name, text), entries, collection);
    } else if (first == '[') {
      ReadArray(name, text, ParseJson(name, text), boots);
    } else {
      ReadText(name, text, boots);
    }
  }
  // Stable, so entries with the same boot and index keep the order in which they were given.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.boot != b.boot ? a.boot < b.boot : a.index < b.index;
  });
  for (const Entry& e : entries) AddBoot(boots, e.boot, {e.code});
  // The map iterates by rising key, which gives the order PostLog promises.
  for (auto& [number, boot] : boots) log.boots.push_back(std::move(boot));
  if (collection.read < collection.count) {
    log.warnings.push_back(
        "the Redfish log holds " + std::to_string(collection.count) +
        " entries (Members@odata.count) and the pages given " + std::to_string(collection.read) +
        ": a boot may be cut short or missing; give every page" +
        (collection.next.empty() ? std::string()
                                 : " (the next after the last given: " + collection.next + ")"));
  }
  return log;
}

PostLog ReadPostLog(const std::vector<std::string>& paths) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path + ": cannot be read");
    std::stringstream text;
    // An empty file sets the fail bit on text, but str() still returns the empty string.
    text << in.rdbuf();
    files.emplace_back(path, text.str());
  }
  return ParsePostLog(files);
}

}  // namespace linkinit::model
