/*
 * Checks what read_decimal takes from the start of a text. The number it describes is digits times
 * ten to the power of -scale, with the sign held apart. Integer form stops at a point or exponent,
 * which Fraction form reads on through. When no digit is found every result is zero and negative
 * is false, even after a minus sign, so a length of 0 means nothing was read.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace rowcast {
namespace {

TEST(DecimalReading, SignDigitsPointAndExponent) {
  struct Case {
    std::string_view text;
    NumberForm form;
    bool negative;
    std::uint64_t digits;
    // Scale is the number of digits after the point minus the exponent: 2.5E+1 gives 1 - 1 = 0.
    // The significant count keeps growing when digits wraps modulo 2^64, so zero digits with a
    // count above 0 reveal an overflow, not a true zero.
    int significant, scale;
    // Length includes leading blanks and the sign but leaves out an incomplete exponent, so 1e has
    // length 1.
    std::size_t length;
  };
  using enum NumberForm;
  const Case cases[] = {
      {"25307", Integer, false, 25307, 5, 0, 5},
      {" \t-12x", Integer, true, 12, 2, 0, 5},
      {"+0007", Integer, false, 7, 1, 0, 5},          // leading zeros are no significant digits
      {"12.5", Integer, false, 12, 2, 0, 2},          // an integer stops at the point
      {"1e3", Integer, false, 1, 1, 0, 1},
      {"12.5", Fraction, false, 125, 3, 1, 4},
      {".5", Fraction, false, 5, 1, 1, 2},
      {"5.", Fraction, false, 5, 1, 0, 2},
      {"1.2.3", Fraction, false, 12, 2, 1, 3},        // a second point ends the number
      {"-0.00120", Fraction, true, 120, 3, 5, 8},
      {"1e3", Fraction, false, 1, 1, -3, 3},
      {"1D-2x", Fraction, false, 1, 1, 2, 4},
      {"2.5E+1", Fraction, false, 25, 2, 0, 6},
      {"1e", Fraction, false, 1, 1, 0, 1},            // an exponent needs a digit
      {"1e+", Fraction, false, 1, 1, 0, 1},
      {"1,5", Fraction, false, 1, 1, 0, 1},
      {"abc", Fraction, false, 0, 0, 0, 0},
      {"-", Fraction, false, 0, 0, 0, 0},
      {".", Fraction, false, 0, 0, 0, 0},
      {"-.e5", Fraction, false, 0, 0, 0, 0},
      {"0x1A", Fraction, false, 0, 0, 0, 1},
      {"\n5", Integer, false, 0, 0, 0, 0},             // only spaces and tabs are passed over
      {"12345678901234567890123", Integer, false, 4807115922877859019ULL, 23, 0, 23},   // modulo 2^64
      {"18446744073709551616", Integer, false, 0, 20, 0, 20},    // 2^64: the digits wrap to 0, not the count
      {"0.36893488147419103232", Fraction, false, 0, 20, 20, 22},
      {"-0000000000000000000000.0", Fraction, true, 0, 0, 1, 25},
      {" +00000000000000000000-5", Integer, false, 0, 0, 0, 22},
      {"00000000000000000000018446744073709551616e2", Fraction, false, 0, 20, -2, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + (c.form == Integer ? " integer" : " fraction"));
    Decimal number = read_decimal(c.text, c.form);
    EXPECT_EQ(c.negative, number.negative);
    EXPECT_EQ(c.digits, number.digits);
    EXPECT_EQ(c.significant, number.significant);
    EXPECT_EQ(c.scale, number.scale);
    EXPECT_EQ(c.length, number.length);
  }
}

}  // namespace
}  // namespace rowcast
