#include "table/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr int kSignificantDigits = 16;
constexpr int kMaxHeldDigits = 19;   // the most a 64-bit integer holds, and the most places a field has
// Far enough past the 17th digit that a rounding there cannot reach it back.
constexpr int kExactDigits = 60;

constexpr std::uint64_t kTens[] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};
// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactTensPower = 22;
constexpr std::uint64_t kExactIntegerLimit = 1ULL << 53;   // every integer below it is a double

// Digits of at most 20 places, written leftwards from `end`; gives the first.
char* put_digits(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// True when rounding the double nearest to the decimal to 16 significant
// digits gives the decimal itself. `number` has no trailing zeros and at most
// 19 significant digits.
bool survives_double(const Decimal& number) {
  if (number.digits >= kExactIntegerLimit || number.scale > kMaxExactTensPower) return false;
  if (number.scale <= 0) return true;   // an integer below 2^53: the double is exact
  int digit_count = 1;
  while (digit_count < kSignificantDigits && number.digits >= kTens[digit_count]) ++digit_count;
  // Both are exact, so the quotient is the nearest double, as strtod gives it,
  // and the fused multiply-add gives its error times 10^scale exactly.
  double digits = static_cast<double>(number.digits);
  double power = kExactTens[number.scale];
  double nearest = digits / power;
  double error = std::fma(nearest, power, -digits);
  // The error must stay below half a unit of the 16th significant digit, which
  // is 10^(digit_count - 16) here; where the decimal is a power of ten (the
  // digits end in no 0, so it is 1) and the double lies below it, below half a
  // unit of the decade beneath. The margin covers the rounding of the product.
  bool below_power_of_ten = number.digits == 1 && error < 0;
  double units = std::fabs(error) * kExactTens[kSignificantDigits - digit_count] * (below_power_of_ten ? 20.0 : 2.0);
  return units < 0.999;
}

// Digits and exponent of |number| in scientific notation, `precision` digits
// after the first, from its exact binary value.
int scientific_digits(double number, int precision, char* digits) {
  char text[80];
  auto result = std::to_chars(text, text + sizeof text, std::fabs(number), std::chars_format::scientific, precision);
  char* e = std::find(text, result.ptr, 'e');
  digits[0] = text[0];
  std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(precision));
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, exponent);
  return exponent;
}

// The 16 significant digits of |number| and the power of ten of the first one,
// each digit after the 16th dropped and the first of them rounding up at 5.
void round_to_significant(double number, char (&digits)[kSignificantDigits], int& exponent) {
  char all[kSignificantDigits + 1];
  // Rounded to 17 digits, the 17th decides as it stands, except when it is a 5
  // that a rounding may have made from a 4: then the exact digits decide.
  exponent = scientific_digits(number, kSignificantDigits, all);
  if (all[kSignificantDigits] == '5') {
    char exact[kExactDigits + 1];
    exponent = scientific_digits(number, kExactDigits, exact);
    std::memcpy(all, exact, kSignificantDigits + 1);
  }
  std::memcpy(digits, all, kSignificantDigits);
  if (all[kSignificantDigits] < '5') return;
  int i = kSignificantDigits - 1;
  for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
  if (i >= 0) {
    ++digits[i];
  } else {
    digits[0] = '1';
    ++exponent;
  }
}

// Writes |number| in fixed point with `decimals` places into `text`.
void fixed_point(double number, int decimals, std::string& text) {
  char digits[kSignificantDigits];
  int exponent = 0;
  round_to_significant(number, digits, exponent);
  // The digit at the place 10^p, zero past the significant ones.
  auto digit_at = [&](int p) -> char {
    int index = exponent - p;
    return (index >= 0 && index < kSignificantDigits) ? digits[index] : '0';
  };
  int top = exponent > 0 ? exponent : 0;
  std::size_t start = text.size();
  for (int p = top; p >= -decimals; --p) text.push_back(digit_at(p));
  if (digit_at(-decimals - 1) >= '5') {
    std::size_t i = text.size();
    while (i > start && text[i - 1] == '9') text[--i] = '0';
    if (i > start) {
      ++text[i - 1];
    } else {
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(start), '1');
    }
  }
  if (decimals > 0) text.insert(text.end() - decimals, '.');
}

}  // namespace

char* write_numeric(RunState& run, const Field& field, std::string_view value, char* place) {
  bool null_blanks = run.settings.null_blanks;
  if (!null_blanks && run.settings.empty_numeric_stars && skip_blanks(value).empty()) {
    std::memset(place, '*', static_cast<std::size_t>(field.width));
    return place + field.width;
  }
  // Both roundings can be made on the digits read, with no double, when the
  // double nearest to the number, rounded to 16 significant digits, gives those
  // digits back: a number of at most 16 significant digits, below 2^53, whose
  // double lies within half a unit of its 16th digit. Any other number (more
  // digits, or a double that drifts that far) is rounded from the double, whose
  // exact binary value decides each digit.
  Decimal number = read_decimal(value, NumberForm::Fraction);
  // Under -Z no number, or one that does not fit, stays blank, which readers take as null.
  if (null_blanks && number.length == 0) return place + field.width;
  if (!write_numeric_from_digits(field, number, place)) write_numeric_from_double(run, field, value, number, place);
  if (null_blanks && place[0] == '*') std::memset(place, ' ', static_cast<std::size_t>(field.width));
  return place + field.width;
}

bool write_numeric_from_digits(const Field& field, Decimal number, char* place) {
  int width = field.width, decimals = field.decimals;
  if (width < 1 || decimals < 0 || decimals > kMaxHeldDigits) return false;
  if (number.significant > kMaxHeldDigits) return false;
  if (number.digits == 0) {
    number = Decimal{};   // zero, whatever its sign and exponent
  } else {
    while (number.scale > 0 && number.digits % 10 == 0) {
      number.digits /= 10;
      --number.scale;
    }
  }
  if (number.scale < 0) {
    // An integer: ten to the -scale fits as long as the product stays below 2^53.
    if (-number.scale > 15 || number.digits > (kExactIntegerLimit - 1) / kTens[-number.scale]) return false;
    number.digits *= kTens[-number.scale];
    number.scale = 0;
  }
  if (number.digits != 0 && !survives_double(number)) return false;
  // The second rounding, on the decimal digits: to `decimals` places, a first
  // dropped digit of 5 or more rounding the magnitude up.
  std::uint64_t kept = number.digits;
  bool fits = true;
  if (number.scale < decimals) {
    int shift = decimals - number.scale;
    fits = kept <= UINT64_MAX / kTens[shift];   // else 20 digits or more
    kept *= kTens[shift];
  } else if (number.scale > decimals) {
    int dropped = number.scale - decimals;
    if (dropped > kMaxHeldDigits) {
      kept = 0;   // every digit is dropped, and the first dropped one is a 0
    } else {
      std::uint64_t rest = kept % kTens[dropped];
      kept /= kTens[dropped];
      if (rest >= 5 * kTens[dropped - 1]) ++kept;
    }
  }
  // Right to left: the decimals, the point, at least one integer digit, the sign.
  char text[2 * kMaxHeldDigits + 4];
  char* end = text + sizeof text;
  char* start = end;
  if (fits && decimals > 0) {
    std::uint64_t integer = kept / kTens[decimals];
    std::uint64_t fraction = kept % kTens[decimals];
    char* fraction_start = end - decimals;
    std::memset(fraction_start, '0', static_cast<std::size_t>(decimals));
    if (fraction != 0) put_digits(fraction, end);
    fraction_start[-1] = '.';
    start = put_digits(integer, fraction_start - 1);
  } else if (fits) {
    start = put_digits(kept, end);
  }
  if (number.negative && number.digits != 0) *--start = '-';   // a negative number that rounds to 0 keeps it
  long length = end - start;
  if (!fits || length > width) {
    std::memset(place, '*', static_cast<std::size_t>(width));
  } else {
    std::memcpy(place + (width - length), start, static_cast<std::size_t>(length));
  }
  return true;
}

void write_numeric_from_double(RunState& run, const Field& field, std::string_view value, const Decimal& number,
                               char* place) {
  std::size_t width = static_cast<std::size_t>(field.width);
  // strtod reads the number's own text, terminated, with D exponents as E.
  std::string& text = run.value_scratch;
  text.assign(value.substr(0, number.length));
  std::replace_if(text.begin(), text.end(), [](char c) { return c == 'd' || c == 'D'; }, 'e');
  double read = number.length == 0 ? 0.0 : std::strtod(text.c_str(), nullptr);
  text.clear();
  if (read < 0) text.push_back('-');
  if (std::isfinite(read)) fixed_point(read, field.decimals, text);
  // A value that cannot be held keeps the record length: asterisks, as dBase writes.
  if (!std::isfinite(read) || text.size() > width) {
    std::memset(place, '*', width);
    return;
  }
  std::memcpy(place + (width - text.size()), text.data(), text.size());
}

}  // namespace rowcast
