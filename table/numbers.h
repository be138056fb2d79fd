#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/decimal.h"
#include "table/fields.h"
#include "table/value_places.h"

namespace rowcast {

struct RunState;
struct Field;

// Writes a value into its numeric field's place, which holds the field's
// width of spaces: a right-aligned fixed-point number, rounded to 16
// significant digits and then to the decimals, half away from zero; asterisks
// when it does not fit, and for a blank value under empty-numeric-stars.
// Under -Z a value that begins no number, or one that does not fit, stays blank.
// Gives the end of the place.
char* write_numeric(RunState& run, const Field& field, std::string_view value, char* place);

// The numeric writer's two ways, which give the same bytes. From the decimal
// digits read, for a number whose 16-digit rounding is those digits (false,
// with nothing written, for any other); and from the double nearest to the text.
bool write_numeric_from_digits(const Field& field, Decimal number, char* place);
void write_numeric_from_double(RunState& run, const Field& field, std::string_view value, const Decimal& number,
                               char* place);

// The most digits an integer may have for its digits to stand as they are:
// every integer of 15 digits is below 2^53, so it is its own double and its
// own rounding to 16 significant digits.
inline constexpr std::size_t kDigitsAsTheyStand = 15;
static_assert(999'999'999'999'999ULL < (1ULL << 53), "15 digits are a double's own");
static_assert(kDigitsAsTheyStand < kMove, "the digits of such an integer take one move");

// True for a character that a number may go on with after its digits: a
// digit, the point, or an exponent letter.
ROWCAST_INLINE bool goes_on_number(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'd' || c == 'D';
}

// The fast numeric writer, for an integer: its sign and 1 to 15 digits, then
// nothing or a character a number does not go on with (goes_on_number), whose
// digits are written as they stand. False, with nothing written, for any
// other value, which goes to write_numeric. The field is at most 19 wide (as
// validated).
ROWCAST_INLINE bool put_integer(char* place, const char* text, std::size_t size, std::size_t width,
                                std::size_t decimals) {
  bool negative = false;
  if (size != 0 && (*text == '-' || *text == '+')) {
    negative = *text == '-';
    ++text;
    --size;
  }
  // The digits among the first 16 bytes, which may run past the value.
  auto scanned = static_cast<std::size_t>(std::countr_one(digit_places(text, kMove)));
  if (scanned < size) {
    // The digits end before the value: at a character the number may not go on with.
    if (goes_on_number(text[scanned])) return false;
  } else {
    scanned = size;
  }
  if (scanned == 0 || scanned > kDigitsAsTheyStand) return false;
  size = scanned;
  if (*text == '0') {
    // Leading zeros are not written; a zero keeps one, and no sign.
    while (size > 1 && *text == '0') {
      ++text;
      --size;
    }
    if (*text == '0') negative = false;
  }
  std::size_t tail = decimals > 0 ? decimals + 1 : 0;
  if ((negative ? 1 : 0) + size + tail > width) {
    std::memset(place, '*', width);
    return true;
  }
  // A numeric field is at most 19 wide: two moves of spaces cover it.
  static_assert(kMaxNumericWidth <= 2 * kMove);
  move16(place, kSpaces);
  move16(place + kMove, kSpaces);
  char* digits = place + width - tail - size;
  move16(digits, text);
  if (tail != 0) {
    digits[size] = '.';
    for (std::size_t i = 0; i < decimals; i += kMove) move16(digits + size + 1 + i, kZeros);
  }
  if (negative) digits[-1] = '-';
  return true;
}

}  // namespace rowcast
