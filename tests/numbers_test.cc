/*
 * Pins down the exact bytes written for a numeric field. Most tests hold rows of text, width,
 * decimals and expected bytes, and send each row through write_value with a fresh RunState, so no
 * setting leaks from one row to the next. One test instead generates random texts and compares two
 * formatters, one working on the digits and one going through a double.
 */
#include "table/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <random>

#include "common/run_state.h"
#include "tests/value_writing.h"

namespace rowcast {
namespace {

// `bytes` is the complete field, exactly `width` characters, with sign and point counted in the
// width.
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
  std::string out = write_value(run, Field{"AMT", 'N', c.width, c.decimals}, c.value);
  EXPECT_EQ(c.bytes, out);
}

// The value is first rounded to 16 significant digits and then to the field's decimals. 2.675,
// held as 2.67499999999999982, becomes 2.675000000000000 and then 2.68; rounding the double
// directly would give 2.67. The 17 digits of 12345678901234567 end in 570 for the same reason.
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

// The sign follows the number read, not the rounded result: -0.001 is below zero and prints as
// -0.00, while a text with only zero digits loses its minus.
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

// Reading stops at the first character that cannot continue the number, and what came before it
// counts: `1.2.3` gives 1.2 and `0x1A` gives 0. With neither null_blanks nor empty_numeric_stars
// set, text without a number gives 0.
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

// The fit is judged on the rounded text: 999.995 becomes 1000.00, seven characters for a width of
// 6, and -0.001 needs five for `-0.00`.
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
  // -1 means no point. `length` is a valid position too: it puts the point after the last digit,
  // which the loop below never reaches.
  int point = pick(3) == 0 ? -1 : pick(length + 1);
  const char* alphabets[] = {"0123456789", "9", "09", "5", "0", "45", "12"};
  // 7 is the number of alphabets above; change both together.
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
    // Pads with 9s to one digit past the decimals, so that rounding has a carry to pass on: with 2
    // decimals, 12.3 becomes 12.399 and then 12.3995 or 12.39949.
    if (after <= decimals) text.append(static_cast<std::size_t>(decimals + 1 - after), '9');
    text += pick(2) ? "5" : "49";
  }
  if (pick(6) == 0) {
    text += "eEdD"[pick(4)];
    if (int sign = pick(3); sign < 2) text += sign ? "-" : "+";
    // One exponent in four is drawn from 0 to 399, which goes beyond the range of a double; the
    // others stay at 24 or below.
    text += std::to_string(pick(pick(4) == 0 ? 400 : 25));
  }
  if (pick(10) == 0) text += pick(2) ? "abc" : ",5";
  return text;
}

// Blanks replace both the zero for text without a number and the asterisks for a number too wide.
// Text that starts with a number, even `12abc`, prints as it does without the setting.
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
      std::string out = write_value(run, Field{"AMT", 'N', c.width, c.decimals}, c.value);
      EXPECT_EQ(c.bytes, out);
    }
  }
}


// write_numeric_from_digits may decline a number by returning false, and must then leave the
// output untouched; only the numbers it accepts are compared. The fixed seed repeats the sample
// from run to run.
TEST(NumericFormatter, FromDigitsGivesTheBytesOfTheWayThroughTheDouble) {
  std::mt19937_64 random(1987);
  RunState run;
  int taken = 0, mismatches = 0;
  constexpr int kSample = 300000;
  for (int i = 0; i < kSample && mismatches < 10; ++i) {
    std::int16_t width = static_cast<std::int16_t>(1 + random() % 19);
    // Mostly 0 to 15 decimals, sometimes up to 17. They may exceed the width, which brings in
    // fields too narrow for their decimals.
    std::int16_t decimals = static_cast<std::int16_t>(random() % (random() % 8 == 0 ? 18 : 16));
    std::string value = numeric_text(random, decimals);
    Field field{"AMT", 'N', width, decimals};
    std::string blank(static_cast<std::size_t>(width), ' ');
    std::string from_digits = blank, from_double = blank;
    Decimal number = read_decimal(value, NumberForm::Fraction);
    if (!write_numeric_from_digits(field, number, from_digits.data())) {
      EXPECT_EQ(blank, from_digits);
      continue;
    }
    ++taken;
    write_numeric_from_double(run, field, value, number, from_double.data());
    if (from_digits != from_double) {
      ++mismatches;
      ADD_FAILURE() << testing::PrintToString(value) << " in " << width << "," << decimals << ": from digits \""
                    << from_digits << "\", through the double \"" << from_double << "\"";
    }
  }
  // Most of the sample takes the way from the digits, so the comparison covers it.
  EXPECT_GT(taken, kSample / 2);
}

// Empty means nothing but codes 1 to 32, a wider range than the spaces and tabs the number reader
// passes over. `\x80` is negative where char is signed, and must still not count as blank.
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

}  // namespace
}  // namespace rowcast
