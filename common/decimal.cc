#include "common/decimal.h"

#include <algorithm>

namespace rowcast {

namespace {

constexpr int kExponentCap = 100000;   // far past any exponent a double can take
constexpr int kWrapFreeDigits = 19;    // any 19 digits are below 2^64

unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

bool is_exponent_letter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

}  // namespace

Decimal read_decimal(std::string_view text, NumberForm form) {
  Decimal number;
  const char* start = text.data();
  const char* end = start + text.size();
  const char* p = start;
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  if (p != end && (*p == '+' || *p == '-')) number.negative = *p++ == '-';
  // Unsigned arithmetic wraps, so the low bits of `digits` are those of the
  // number however long it is; leading zeros add nothing to it.
  int places = 0;
  bool point = false;
  for (; p != end; ++p) {
    unsigned digit = digit_value(*p);
    if (digit <= 9) {
      number.digits = number.digits * 10 + digit;
      number.significant += number.digits != 0;
      number.scale += point;
      ++places;
    } else if (*p == '.' && form == NumberForm::Fraction && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (places == 0) return Decimal{};
  if (places > kWrapFreeDigits) {
    // Past 19 digits the wrapped `digits` can come back to 0, as at 2^64, which
    // the count above takes for a leading zero: count from the first digit that is not 0.
    const char* q = start;
    while (*q == ' ' || *q == '\t' || *q == '+' || *q == '-') ++q;   // these stop before the digits
    while (q != p && (*q == '0' || *q == '.')) ++q;
    number.significant = static_cast<int>(p - q) - (point && std::find(q, p, '.') != p);
  }
  if (form == NumberForm::Fraction && p != end && is_exponent_letter(*p)) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q != end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    if (q != end && digit_value(*q) <= 9) {
      int exponent = 0;
      for (unsigned digit; q != end && (digit = digit_value(*q)) <= 9; ++q) {
        if (exponent < kExponentCap) exponent = exponent * 10 + static_cast<int>(digit);
      }
      number.scale += exponent_negative ? exponent : -exponent;
      p = q;
    }
  }
  number.length = static_cast<std::size_t>(p - start);
  return number;
}

}  // namespace rowcast
