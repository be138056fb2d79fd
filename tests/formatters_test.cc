#include "table/formatters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {
namespace {

struct NumericCase {
  std::string_view value;
  std::int16_t width, decimals;
  std::string_view bytes;
};

void expect_numeric(const NumericCase& c, bool empty_numeric_stars) {
  SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " in " + std::to_string(c.width) + "," +
               std::to_string(c.decimals));
  RunState run;
  run.settings.empty_numeric_stars = empty_numeric_stars;
  std::string out;
  format_numeric(run, Field{"AMT", 'N', c.width, c.decimals}, c.value, out);
  EXPECT_EQ(c.bytes, out);
}

TEST(NumericFormatter, RoundsTo16DigitsThenHalfAwayFromZero) {
  const NumericCase cases[] = {
      {"2.675", 6, 2, "  2.68"},     // the double is 2.67499999999999982...
      {"1.005", 6, 2, "  1.01"},     // 1.00499999999999989...
      {"0.125", 6, 2, "  0.13"},     // an exact tie
      {"12.345", 6, 2, " 12.35"},
      {"-12.345", 7, 2, " -12.35"},
      {"99.995", 6, 2, "100.00"},    // the carry adds a digit
      {"0.15", 5, 1, "  0.2"},
      {"1.45", 5, 1, "  1.5"},
      {"2.5", 3, 0, "  3"},
      {"-2.5", 3, 0, " -3"},
      {"0.5", 3, 0, "  1"},
      {"0.49", 3, 0, "  0"},
      {"25307", 8, 0, "   25307"},
      {"12345678901234567", 19, 0, "  12345678901234570"},
      {"0.1", 19, 17, "0.10000000000000000"},     // printf gives ...00001
      {"0.333333333333333333", 19, 17, "0.33333333333333330"},
      {"123456.7", 10, 2, " 123456.70"},
  };
  for (const NumericCase& c : cases) expect_numeric(c, false);
}

TEST(NumericFormatter, SignOfZero) {
  const NumericCase cases[] = {
      {"-0.001", 6, 2, " -0.00"},    // rounds to zero, keeps its sign
      {"-0.4", 3, 0, " -0"},
      {"-0", 6, 2, "  0.00"},
      {"-0.0e5", 6, 2, "  0.00"},
      {"0", 6, 2, "  0.00"},
  };
  for (const NumericCase& c : cases) expect_numeric(c, false);
}

TEST(NumericFormatter, ReadsOnlyTheNumberAtTheStart) {
  const NumericCase cases[] = {
      {"1e3", 8, 2, " 1000.00"},
      {"1E3", 8, 2, " 1000.00"},
      {"1D2", 6, 2, "100.00"},
      {"1d-2", 6, 2, "  0.01"},
      {"2.5e+1", 6, 2, " 25.00"},
      {"1e", 6, 2, "  1.00"},        // an exponent without digits is not read
      {"1e+", 6, 2, "  1.00"},
      {".5", 6, 2, "  0.50"},
      {"-.5", 6, 2, " -0.50"},
      {"+7", 6, 2, "  7.00"},
      {"5.", 6, 2, "  5.00"},
      {"1.2.3", 6, 2, "  1.20"},
      {"12abc", 6, 2, " 12.00"},
      {"1,5", 6, 2, "  1.00"},
      {"abc", 6, 2, "  0.00"},
      {"$5", 6, 2, "  0.00"},
      {"-", 6, 2, "  0.00"},
      {".", 6, 2, "  0.00"},
      {"e5", 6, 2, "  0.00"},
      {"n/a", 6, 2, "  0.00"},
      {"0x1A", 6, 2, "  0.00"},
      {"inf", 6, 2, "  0.00"},
      {"nan", 6, 2, "  0.00"},
      {"-infinity", 6, 2, "  0.00"},
      {"  \t7", 6, 2, "  7.00"},      // spaces and tabs are passed over
      {"\x01" "7", 6, 2, "  0.00"},   // other control characters are not
      {"\n7", 6, 2, "  0.00"},
      {"", 6, 2, "  0.00"},
  };
  for (const NumericCase& c : cases) expect_numeric(c, false);
}

TEST(NumericFormatter, ValuesThatDoNotFitAreAsterisks) {
  const NumericCase cases[] = {
      {"123456", 5, 0, "*****"},
      {"12345", 5, 0, "12345"},
      {"-1234", 5, 0, "-1234"},
      {"-12345", 5, 0, "*****"},
      {"1234.5", 6, 2, "******"},
      {"999.995", 6, 2, "******"},   // fits only before rounding
      {"0", 3, 2, "***"},            // 0.00 needs four places
      {"0", 4, 2, "0.00"},
      {"-0.001", 4, 2, "****"},
      {"1e999", 6, 2, "******"},     // beyond a double
      {"-1e999", 6, 2, "******"},
      {"1e308", 19, 0, "*******************"},
  };
  for (const NumericCase& c : cases) expect_numeric(c, false);
}

// A numeric text of the kinds the generator below mixes: digit runs that
// round at a tie or carry through 9s, leading and trailing zeros, a point
// anywhere, exponents with E or D, signs, blanks before and text after.
std::string numeric_text(std::mt19937_64& random, int decimals) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
  std::string text;
  if (pick(8) == 0) text += pick(2) ? " " : "\t";
  if (int sign = pick(4); sign < 2) text += sign ? "-" : "+";
  int length = 1 + pick(19);
  int point = pick(3) == 0 ? -1 : pick(length + 1);
  const char* alphabets[] = {"0123456789", "9", "09", "5", "0", "45", "12"};
  const char* alphabet = alphabets[pick(7)];
  std::size_t letters = std::string_view(alphabet).size();
  for (int i = 0; i < length; ++i) {
    if (i == point) text += '.';
    text += alphabet[pick(static_cast<int>(letters))];
  }
  if (point == length) text += '.';
  if (pick(3) == 0 && point >= 0) {
    // A tie or a carry just past the decimals.
    int after = length - point;
    if (after <= decimals) text.append(static_cast<std::size_t>(decimals + 1 - after), '9');
    text += pick(2) ? "5" : "49";
  }
  if (pick(6) == 0) {
    text += "eEdD"[pick(4)];
    if (int sign = pick(3); sign < 2) text += sign ? "-" : "+";
    text += std::to_string(pick(pick(4) == 0 ? 400 : 25));
  }
  if (pick(10) == 0) text += pick(2) ? "abc" : ",5";
  return text;
}

TEST(NumericFormatter, FromDigitsGivesTheBytesOfTheWayThroughTheDouble) {
  std::mt19937_64 random(1987);
  RunState run;
  int taken = 0, mismatches = 0;
  constexpr int kSample = 300000;
  for (int i = 0; i < kSample && mismatches < 10; ++i) {
    std::int16_t width = static_cast<std::int16_t>(1 + random() % 19);
    std::int16_t decimals = static_cast<std::int16_t>(random() % (random() % 8 == 0 ? 18 : 16));
    std::string value = numeric_text(random, decimals);
    Field field{"AMT", 'N', width, decimals};
    std::string blank(static_cast<std::size_t>(width), ' ');
    std::string from_digits = blank, from_double = blank;
    if (!write_numeric_from_digits(field, value, from_digits.data())) {
      EXPECT_EQ(blank, from_digits);
      continue;
    }
    ++taken;
    write_numeric_from_double(run, field, value, from_double.data());
    if (from_digits != from_double) {
      ++mismatches;
      ADD_FAILURE() << testing::PrintToString(value) << " in " << width << "," << decimals << ": from digits \""
                    << from_digits << "\", through the double \"" << from_double << "\"";
    }
  }
  // Most of the sample takes the way from the digits, so the comparison covers it.
  EXPECT_GT(taken, kSample / 2);
}

TEST(NumericFormatter, EmptyValuesUnderEmptyNumericStars) {
  const NumericCase with_stars[] = {
      {"", 6, 2, "******"},
      {" \t", 6, 2, "******"},
      {"\x01\x1f", 4, 0, "****"},     // the blank skipper passes over codes 1 to 32
      {"0", 6, 2, "  0.00"},
      {"abc", 6, 2, "  0.00"},        // text that is no number is not empty
      {"\x80", 6, 2, "  0.00"},
  };
  for (const NumericCase& c : with_stars) expect_numeric(c, true);
  const NumericCase without_stars[] = {
      {"", 6, 2, "  0.00"},
      {"\x01", 6, 2, "  0.00"},
  };
  for (const NumericCase& c : without_stars) expect_numeric(c, false);
}

TEST(NumericFormatter, NullBlanksForNoNumberOrOneThatDoesNotFit) {
  const NumericCase cases[] = {
      {"", 6, 2, "      "},
      {" \t", 6, 2, "      "},
      {"n/a", 6, 2, "      "},
      {"-", 6, 2, "      "},
      {"abc", 6, 2, "      "},
      {".", 6, 2, "      "},
      {"+.", 6, 2, "      "},
      {"e5", 6, 2, "      "},
      {"$5", 6, 2, "      "},
      {"\x01" "7", 6, 2, "      "},     // the reader passes over spaces and tabs only
      {"123456", 5, 0, "     "},
      {"999.995", 6, 2, "      "},        // fits only before rounding
      {"1e999", 6, 2, "      "},
      {"12345678901234567890123", 19, 0, "                   "},
      {"12abc", 6, 2, " 12.00"},
      {"0", 6, 2, "  0.00"},
      {"-0.001", 6, 2, " -0.00"},
      {".5", 6, 2, "  0.50"},
      {"-.5", 6, 2, " -0.50"},
      {" \t7", 6, 2, "  7.00"},
      {"12345", 5, 0, "12345"},
      {"2.675", 6, 2, "  2.68"},          // the way through the double
  };
  for (bool stars : {false, true}) {   // blanks win over -N's asterisks
    SCOPED_TRACE(stars ? "with -N" : "without -N");
    for (const NumericCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " in " + std::to_string(c.width));
      RunState run;
      run.settings.null_blanks = true;
      run.settings.empty_numeric_stars = stars;
      std::string out;
      format_numeric(run, Field{"AMT", 'N', c.width, c.decimals}, c.value, out);
      EXPECT_EQ(c.bytes, out);
    }
  }
}

TEST(CharacterFormatter, CutsOrPadsToTheWidth) {
  struct Case { std::string_view value; std::int16_t width; std::string_view bytes; };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcde"},
      {"", 5, "     "},
      {" a\tb", 5, " a\tb "},    // no trimming and no translation
      {"Ab", 1, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    RunState run;
    std::string out;
    format_character(run, Field{"NAME", 'C', c.width, 0}, c.value, out);
    EXPECT_EQ(c.bytes, out);
  }
}

TEST(CharacterFormatter, UnderUtf8CutsBeforeACharacterTheWidthFallsInside) {
  struct Case { std::string_view value; std::int16_t width; std::string_view bytes; };
  const Case cases[] = {
      {"M\xC3\xBCller", 1, "M"},
      {"M\xC3\xBCller", 2, "M "},               // inside the 2-byte \xFC
      {"M\xC3\xBCller", 3, "M\xC3\xBC"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 1, " "},   // two 3-byte characters
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 2, "  "},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 3, "\xE6\x9D\xB1"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4, "\xE6\x9D\xB1 "},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 5, "\xE6\x9D\xB1  "},
      {"\xF0\x9F\x98\x80x", 1, " "},           // a 4-byte character
      {"\xF0\x9F\x98\x80x", 2, "  "},
      {"\xF0\x9F\x98\x80x", 3, "   "},
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"ab\xC3\xBC", 2, "ab"},                   // the width ends before a lead byte
      {"\xC3\xBC", 5, "\xC3\xBC   "},             // a value that fits is not looked at
      // Bytes that are not UTF-8 are cut where the width falls.
      {"a\x80\x80\x80\x80", 3, "a\x80\x80"},     // continuation bytes with no lead byte
      {"caf\xE9s", 4, "caf\xE9"},                // Latin-1
      {"a\xE6\x9Dx", 2, "a\xE6"},                // a sequence cut short in the value
      {"a\xC0\x80", 2, "a\xC0"},                 // an overlong form
      {"a\xE0\x80\x80", 2, "a\xE0"},
      {"a\xED\xA0\x80", 2, "a\xED"},             // a surrogate
      {"a\xF4\x90\x80\x80", 2, "a\xF4"},         // past U+10FFFF
      {"a\xF8\x80\x80\x80", 2, "a\xF8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " in " + std::to_string(c.width));
    RunState run;
    run.settings.utf8_cut = true;
    std::string out;
    format_character(run, Field{"NAME", 'C', c.width, 0}, c.value, out);
    EXPECT_EQ(c.bytes, out);
  }
  RunState bytes_run;
  std::string out;
  format_character(bytes_run, Field{"NAME", 'C', 2, 0}, "M\xC3\xBCller", out);
  EXPECT_EQ("M\xC3", out);   // without UTF-8, by bytes
}

TEST(DateFormatter, PartsInTheRunsDateOrder) {
  struct Case { DateOrder order; std::string_view value, bytes; };
  const Case cases[] = {
      {DateOrder::Amer, "12/25/87", "19871225"},
      {DateOrder::Amer, "12-25-87", "19871225"},
      {DateOrder::Amer, "12.25.87", "19871225"},
      {DateOrder::Amer, "12 25 87", "19871225"},
      {DateOrder::Amer, "12/-/25..87", "19871225"},   // runs of delimiters count as one
      {DateOrder::Amer, "3-17-87", "19870317"},
      {DateOrder::Amer, "12/25/1987", "19871225"},
      {DateOrder::Amer, "12/25/87/99", "19871225"},   // parts after the third don't matter
      {DateOrder::Amer, "7/4", "19000704"},
      {DateOrder::Amer, "//12", "19001200"},
      {DateOrder::Amer, "Dec/25/87", "19870025"},
      {DateOrder::Amer, "25th/12/87th", "19872512"},
      {DateOrder::Amer, "13/45/87", "19871345"},
      {DateOrder::Amer, "12/25/-1", "19011225"},    // '-' is a delimiter: no part is negative
      {DateOrder::Amer, "12/25/70000", "44641225"},  // the low 16 bits of 70000
      {DateOrder::Amer, "", "19000000"},
      {DateOrder::Amer, "C", "19000000"},
      {DateOrder::Ansi, "1987-12-25", "19871225"},
      {DateOrder::Ansi, "12/25/87", "19122587"},
      {DateOrder::Other, "25.12.1987", "19871225"},
      {DateOrder::Other, "12/25/87", "19872512"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " order " +
                 std::to_string(static_cast<int>(c.order)));
    RunState run;
    run.settings.date_order = c.order;
    std::string out;
    format_date(run, Field{"DAY", 'D', 8, 0}, c.value, out);
    EXPECT_EQ(c.bytes, out);
  }
}

TEST(DateFormatter, YearsBelow200AreInTheTwentiethCentury) {
  struct Case { std::string_view value, bytes; };
  const Case cases[] = {
      {"1/2/0", "19000102"},
      {"1/2/87", "19870102"},
      {"1/2/105", "20050102"},
      {"1/2/199", "20990102"},
      {"1/2/200", "02000102"},
      {"1/2/500", "05000102"},
      {"1/2/9999", "99990102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    std::string out;
    format_date(run, Field{"DAY", 'D', 8, 0}, c.value, out);
    EXPECT_EQ(c.bytes, out);
  }
}

TEST(DateFormatter, APartTooLongLeavesTheDateBlank) {
  const std::string_view values[] = {"123/25/87", "12/250/87", "12/25/10000"};
  for (std::string_view value : values) {
    SCOPED_TRACE(value);
    RunState run;
    std::string out;
    format_date(run, Field{"DAY", 'D', 8, 0}, value, out);
    EXPECT_EQ("        ", out);
  }
}

TEST(DateFormatter, NullBlanksForNoDayOfTheCalendar) {
  struct Case { DateOrder order; std::string_view value, bytes; };
  const Case cases[] = {
      {DateOrder::Amer, "", "        "},
      {DateOrder::Amer, "C", "        "},
      {DateOrder::Amer, "13/45/87", "        "},
      {DateOrder::Amer, "0/12/87", "        "},
      {DateOrder::Amer, "13/12/87", "        "},
      {DateOrder::Amer, "12/0/87", "        "},
      {DateOrder::Amer, "12/32/87", "        "},
      {DateOrder::Amer, "4/31/87", "        "},
      {DateOrder::Amer, "2/30/99", "        "},
      {DateOrder::Amer, "2/29/00", "        "},     // 1900 is no leap year
      {DateOrder::Amer, "2/29/2100", "        "},
      {DateOrder::Amer, "Dec/25/87", "        "},
      {DateOrder::Amer, "7/4", "19000704"},         // no year is year 0, which is 1900
      {DateOrder::Amer, "1/1/63636", "        "},   // the low 16 bits are -1900: year 0
      {DateOrder::Amer, "12/25/10000", "        "},
      {DateOrder::Amer, "2/29/2000", "20000229"},
      {DateOrder::Amer, "2/29/96", "19960229"},
      {DateOrder::Amer, "2/28/00", "19000228"},
      {DateOrder::Amer, "12/31/9999", "99991231"},
      {DateOrder::Amer, "1/1/200", "02000101"},
      {DateOrder::Amer, "3-17-87", "19870317"},
      {DateOrder::Ansi, "1987-12-25", "19871225"},
      {DateOrder::Ansi, "1987-25-12", "        "},
      {DateOrder::Other, "31.12.1987", "19871231"},
      {DateOrder::Other, "12/31/87", "        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " order " +
                 std::to_string(static_cast<int>(c.order)));
    RunState run;
    run.settings.null_blanks = true;
    run.settings.date_order = c.order;
    std::string out;
    format_date(run, Field{"DAY", 'D', 8, 0}, c.value, out);
    EXPECT_EQ(c.bytes, out);
  }
}

TEST(DateFormatter, LeavesTheFieldScannerInItsPlace) {
  RunState run;
  char line[] = "12/25/87 next";
  const DelimSet data(" ");
  std::string_view value = next_token(run.field_scanner, line, data);
  std::string out;
  format_date(run, Field{"DAY", 'D', 8, 0}, value, out);
  EXPECT_EQ("19871225", out);
  EXPECT_EQ("next", next_token(run.field_scanner, nullptr, data));
}

TEST(LogicalFormatter, TrueForTYOneOrNothing) {
  struct Case { std::string_view value; char letter; };
  const Case cases[] = {
      {".T.", 'T'}, {"t", 'T'}, {"T", 'T'}, {"Yes", 'T'}, {"y", 'T'}, {"Y", 'T'}, {"1", 'T'},
      {"", 'T'}, {".", 'T'},
      {".F.", 'F'}, {"F", 'F'}, {"no", 'F'}, {"0", 'F'}, {"x", 'F'}, {"..T", 'F'}, {" T", 'F'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    std::string out;
    format_logical(run, Field{"OK", 'L', 1, 0}, c.value, out);
    EXPECT_EQ(std::string(1, c.letter), out);
  }
}

TEST(LogicalFormatter, NullBlanksForALetterOfNeitherValue) {
  struct Case { std::string_view value; char letter; };
  const Case cases[] = {
      {".T.", 'T'}, {"t", 'T'}, {"Yes", 'T'}, {"Y", 'T'}, {"1", 'T'},
      {".F.", 'F'}, {"f", 'F'}, {"no", 'F'}, {"N", 'F'}, {"0", 'F'},
      {"", ' '}, {".", ' '}, {"x", ' '}, {"..T", ' '}, {" T", ' '}, {"2", ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    run.settings.null_blanks = true;
    std::string out;
    format_logical(run, Field{"OK", 'L', 1, 0}, c.value, out);
    EXPECT_EQ(std::string(1, c.letter), out);
  }
}

TEST(MemoFormatter, WritesTenSpaces) {
  for (std::string_view value : {"", "some memo text", "1234567890123"}) {
    SCOPED_TRACE(value);
    RunState run;
    std::string out;
    format_memo(run, Field{"TEXT", 'M', 10, 0}, value, out);
    EXPECT_EQ("          ", out);
  }
}

TEST(FormatterTable, MapsEachTypeLetter) {
  struct Case { char type; Formatter formatter; };
  const Case cases[] = {
      {'C', format_character}, {'D', format_date}, {'L', format_logical},
      {'M', format_memo},      {'N', format_numeric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.formatter, formatter_for(c.type));
  }
}

}  // namespace
}  // namespace rowcast
