// Reading POST-code logs in the forms boards record them: boots and their
// codes in order, whatever order the entries come in.
#include "model/post_log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace linkinit::model {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// "4: A0 A1; 5: A0" for the boots of a log.
std::string Boots(const PostLog& log) {
  std::string out;
  for (const LogBoot& b : log.boots) {
    // The separator goes in front of each boot but the first.
    out += (out.empty() ? "" : "; ") + std::to_string(b.number) + ":";
    for (std::uint8_t c : b.codes) {
      static const char* kHex = "0123456789ABCDEF";
      // Starting from a std::string makes the two digits append as characters; adding the chars
      // alone would sum them as integers. 0x0A gives " 0A", and a boot without codes stops at its
      // colon, as in "1:".
      out += std::string(" ") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return out;
}

// The arguments go in as raw JSON, so a case can pass them as numbers or as strings.
std::string Entry(const std::string& id, const std::string& args) {
  return R"({"Id": ")" + id + R"(", "MessageArgs": )" + args + "}";
}

TEST(PostLog, EveryFormReadsToItsBootsInOrder) {
  // The first case shows that the index is ordered as a number: B4-2, B4-9, B4-10 give A0 A7 A9,
  // while as text B4-10 would come first. Redfish pages merge into one boot, but each plain array
  // is a boot of its own. A JSON integer is taken by value, so 160 is A0, while a string is read
  // as hex with or without 0x.
  const struct {
    const char* what;
    Files files;
    const char* boots;
  } cases[] = {
      {"Redfish entries out of order, by boot then by the index of their Id",
       {{"a.json", "{\"Members\": [" + Entry("B5-1", "[5, 0.0, \"0xA0\"]") + ", " +
                       Entry("B4-10", "[4, 0.0, \"0xA9\"]") + ", " +
                       Entry("B4-9", "[4, 0.0, \"0xA7\"]") + ", " +
                       Entry("B4-2", "[4, 0.0, \"A0\"]") + "]}"}},
       "4: A0 A7 A9; 5: A0"},
      {"Redfish arguments as strings, as many controllers serve them",
       {{"a.json", "{\"Members\": [" + Entry("B12-1", R"(["12", "0.0033", "0x43"])") + "]}"}},
       "12: 43"},
      {"Redfish pages given in any order",
       {{"p2.json", "{\"Members\": [" + Entry("B1-2", "[1, 0.1, \"0xA1\"]") + "]}"},
        {"p1.json", "{\"Members\": [" + Entry("B1-1", "[1, 0.0, \"0xA0\"]") + "]}"}},
       "1: A0 A1"},
      {"a JSON array of integers, then one of [time, code] pairs",
       {{"a.json", "[1, 160, 161]"}, {"b.json", R"([[0.0, "0xA0"], [0.002, 162], [0.004, "a3"]])"}},
       "1: 01 A0 A1; 2: A0 A2 A3"},
      {"POST card text with and without 0x, comments, several codes a line",
       {{"card.txt", "# bench log\nboot 3\n0x01 A0 a1\n\n  A2 # after a pause\nboot 4\n0xA0\n"}},
       "3: 01 A0 A1 A2; 4: A0"},
      {"text without boot lines after a numbered boot",
       {{"card.txt", "boot 7\nA0\n"}, {"more.txt", "A0 A1\n"}},
       "7: A0; 8: A0 A1"},
      {"a boot line with nothing after it is a boot without codes",
       {{"card.txt", "boot 1\nboot 2\nA0\n"}},
       "1:; 2: A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.boots, Boots(ParsePostLog(c.files))) << c.what;
  }
}

// A page of a collection left out is said: its boots may be cut short.
TEST(PostLog, APageLeftOutIsSaid) {
  // Announces two entries, holds one and links to the next page.
  const std::string page1 =
      "{\"Members@odata.count\": 2, \"Members@odata.nextLink\": \"/e?$skip=1\", "
      "\"Members\": [" +
      Entry("B1-1", "[1, 0.0, \"0xA0\"]") + "]}";
  // Repeats the count of the whole collection, so only both pages together reach 2.
  const std::string page2 =
      "{\"Members@odata.count\": 2, \"Members\": [" + Entry("B1-2", "[1, 0.1, \"0xA1\"]") + "]}";
  const PostLog cut = ParsePostLog({{"p1.json", page1}});
  // One warning carries both the count and the link.
  ASSERT_EQ(1u, cut.warnings.size());
  EXPECT_NE(std::string::npos, cut.warnings[0].find("holds 2 entries"));
  EXPECT_NE(std::string::npos, cut.warnings[0].find("/e?$skip=1"));
  // The full set is given in reverse page order, and the bare array has no count to fall short of;
  // neither may warn.
  for (const Files& whole :
       {Files{{"p2.json", page2}, {"p1.json", page1}}, Files{{"a.json", "[160, 161]"}}}) {
    EXPECT_TRUE(ParsePostLog(whole).warnings.empty()) << whole.front().first;
  }
}

}  // namespace
}  // namespace linkinit::model
