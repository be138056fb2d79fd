/*
 * Checks the byte-level text helpers against tables of inputs and results. Blanks differ between
 * them: skip_blanks passes over codes 1 to 32, read_int16 only over spaces and tabs.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rowcast {
namespace {

TEST(BlankSkipper, PassesOverCodesOneTo32Only) {
  struct Case { std::string_view text, rest; };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\nabc", "abc"},
      {"\x01\x1f\x20x y", "x y"},       // every code from 1 to 32
      {"\x21x", "\x21x"},               // '!' is the first code kept
      {"\x80x", "\x80x"},               // codes of 128 and above are kept
      {"\xff", "\xff"},
      {"    ", ""},
      {std::string_view("\0 x", 3), std::string_view("\0 x", 3)},  // NUL is no blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.rest, skip_blanks(c.text));
    // The pointer form knows no length and ends at the first NUL, so a row holding one can't be
    // compared this way.
    if (c.text.find('\0') == std::string_view::npos) {
      std::string text(c.text);
      EXPECT_EQ(c.rest, std::string_view(skip_blanks(text.data())));
    }
  }
}

// A number too large wraps instead of stopping at the limit: 40000 - 65536 = -25536, and 70000 -
// 65536 = 4464. Without digits right after the optional sign the value is 0.
TEST(IntegerReading, SignDigitsAndLow16Bits) {
  struct Case { std::string_view text; std::int16_t value; };
  const Case cases[] = {
      {"12", 12},
      {"  \t 12", 12},
      {"-12", -12},
      {"+12", 12},
      {"12abc", 12},
      {"12,c,8", 12},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"\n5", 0},          // only spaces and tabs are passed over
      {"\x01" "5", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"40000", -25536},
      {"65536", 0},
      {"70000", 4464},
      {"-70000", -4464},
      {"4294967297", 1},   // past 32 bits the low 16 still count
      {"00000000000000000000007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.value, read_int16(c.text));
  }
}

TEST(UpperCase, IsPlainAscii) {
  // '`' and '{' are the neighbours of 'a' and 'z', so a range one too wide would show. The bytes
  // e4 and c4 differ by 32, as ASCII letter pairs do, yet must stay distinct.
  std::string text = "az AZ 09 _!\xe4\xc4{`";
  upper_case_ascii(text);
  EXPECT_EQ("AZ AZ 09 _!\xe4\xc4{`", text);
  EXPECT_TRUE(equals_ignoring_case("stdin", "STDIN"));
  EXPECT_TRUE(equals_ignoring_case("CoN", "con"));
  EXPECT_FALSE(equals_ignoring_case("con", "con "));
  EXPECT_FALSE(equals_ignoring_case("\xe4", "\xc4"));
}

}  // namespace
}  // namespace rowcast
