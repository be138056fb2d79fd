#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rowcast {

// What a number may hold past its sign and digits.
enum class NumberForm {
  Integer,    // digits only: the integer options, field sizes, date parts, delimiter codes
  Fraction,   // also one point among the digits and an exponent: numeric values
};

// A decimal number read from the start of a text: `digits` times ten to the
// power -`scale`.
struct Decimal {
  bool negative = false;
  std::uint64_t digits = 0;   // every digit read, as one integer modulo 2^64
  int significant = 0;        // digits from the first that is not 0; `digits` is exact up to 19
  int scale = 0;              // digits after the point, less the exponent
  std::size_t length = 0;     // characters of the number, from the start of the text; 0 for none
};

// The one reader of decimal numbers. Spaces and tabs are passed over, then
// come an optional sign and decimal digits; a Fraction may also hold one point
// anywhere among its digits and an exponent, E or D in either case with an
// optional sign and at least one digit. Reading stops at the first character
// that does not fit. A text without digits reads as 0, with a length of 0.
Decimal read_decimal(std::string_view text, NumberForm form);

}  // namespace rowcast
