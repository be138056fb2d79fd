#include "table/formatters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/run_state.h"
#include "common/scanner.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr std::size_t kSignificantDigits = 16;
// Far enough past the 17th digit that a rounding there cannot reach it back.
constexpr int kExactDigits = 60;
constexpr std::size_t kMemoWidth = 10;
constexpr std::size_t kDateWidth = 8;
constexpr int kCenturyBase = 1900;
constexpr int kTwoDigitYearLimit = 200;   // years below it are in 1900 to 2099
constexpr DelimSet kDateDelims{"-/. \t"};

// "00" to "99", for writing two digits at a time.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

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
constexpr int kMaxTensPower = 19;
// Powers of ten that a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactTensPower = 22;
constexpr std::uint64_t kExactIntegerLimit = 1ULL << 53;   // every integer below it is a double
constexpr int kExponentCap = 100000;                       // far past any exponent a double can take

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A value's number as a decimal: `digits` times ten to the power `-scale`.
struct Decimal {
  std::uint64_t digits = 0;
  int digit_count = 0;   // of `digits`, which never ends in a zero while scale is above 0
  int scale = 0;
  bool negative = false;
};

// Reads the number at the start of a value as read_number does, but as its
// decimal digits; false when they do not fit in 19 digits.
bool read_decimal(std::string_view value, Decimal& number) {
  std::size_t i = 0, n = value.size();
  while (i < n && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  std::uint64_t digits = 0;
  int digit_count = 0, zeros = 0, after_point = 0, seen = 0;
  bool point = false;
  for (; i < n; ++i) {
    char c = value[i];
    if (is_digit(c)) {
      ++seen;
      if (point) ++after_point;
      // Zeros wait until a digit follows them, so the digits never end in one.
      if (c == '0') {
        if (digits != 0) ++zeros;
        continue;
      }
      digit_count += zeros + 1;
      if (digit_count > kMaxTensPower) return false;
      digits = digits * kTens[zeros + 1] + static_cast<std::uint64_t>(c - '0');
      zeros = 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  int scale = after_point - zeros;
  if (seen > 0 && i < n && (value[i] == 'e' || value[i] == 'E' || value[i] == 'd' || value[i] == 'D')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < n && (value[j] == '+' || value[j] == '-')) exponent_negative = value[j++] == '-';
    int exponent = 0;
    for (; j < n && is_digit(value[j]); ++j) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (value[j] - '0');
    }
    scale += exponent_negative ? exponent : -exponent;
  }
  number = Decimal{};
  if (digits == 0) return true;   // zero, whatever its sign and exponent
  number.digits = digits;
  number.digit_count = digit_count;
  number.scale = scale;
  number.negative = negative;
  return true;
}

// True when rounding the double nearest to the decimal to 16 significant
// digits gives the decimal itself.
bool survives_double(const Decimal& number) {
  if (number.digits >= kExactIntegerLimit || number.scale > kMaxExactTensPower) return false;
  if (number.scale <= 0) return true;   // an integer below 2^53: the double is exact
  // Both are exact, so the quotient is the nearest double, as strtod gives it,
  // and the fused multiply-add gives its error times 10^scale exactly.
  double digits = static_cast<double>(number.digits);
  double power = kExactTens[number.scale];
  double nearest = digits / power;
  double error = std::fma(nearest, power, -digits);
  // The error must stay below half a unit of the 16th significant digit, which
  // is 10^(digit_count - 16) here; where the decimal is a power of ten and the
  // double lies below it, below half a unit of the decade beneath. The margin
  // covers the rounding of the product.
  bool below_power_of_ten = number.digits == 1 && error < 0;
  double units = std::fabs(error) * kExactTens[16 - number.digit_count] * (below_power_of_ten ? 20.0 : 2.0);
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
  int i = static_cast<int>(kSignificantDigits) - 1;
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
    return (index >= 0 && index < static_cast<int>(kSignificantDigits)) ? digits[index] : '0';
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

// Appends a number in decimal as "%0*d" writes it: its sign, then zeros up to
// `width` characters in all, then its digits.
void append_zero_padded(int value, int width, std::string& text) {
  char digits[12];
  int count = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    text.push_back('-');
    --width;
  }
  for (int i = count; i < width; ++i) text.push_back('0');
  while (count > 0) text.push_back(digits[--count]);
}

}  // namespace

double read_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  std::size_t start = i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < value.size(); ++i) {
    if (is_digit(value[i])) {
      ++digits;
    } else if (value[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < value.size() && (value[i] == 'e' || value[i] == 'E' || value[i] == 'd' || value[i] == 'D')) {
    std::size_t j = i + 1;
    if (j < value.size() && (value[j] == '+' || value[j] == '-')) ++j;
    if (j < value.size() && is_digit(value[j])) {
      while (j < value.size() && is_digit(value[j])) ++j;
      end = j;
    }
  }
  std::string number(value.substr(start, end - start));
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return std::strtod(number.c_str(), nullptr);
}

void format_character(RunState&, const Field& field, std::string_view value, std::string& out) {
  std::size_t width = static_cast<std::size_t>(field.width);
  if (value.size() >= width) {
    out.append(value.substr(0, width));
  } else {
    out.append(value);
    out.append(width - value.size(), ' ');
  }
}

void format_numeric(RunState& run, const Field& field, std::string_view value, std::string& out) {
  if (run.settings.empty_numeric_stars && skip_blanks(value).empty()) {
    out.append(static_cast<std::size_t>(field.width), '*');
    return;
  }
  if (format_numeric_from_digits(field, value, out)) return;
  format_numeric_from_double(run, field, value, out);
}

bool format_numeric_from_digits(const Field& field, std::string_view value, std::string& out) {
  int width = field.width, decimals = field.decimals;
  if (width < 1 || decimals < 0 || decimals > kMaxTensPower) return false;
  Decimal number;
  if (!read_decimal(value, number)) return false;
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
  if (number.scale <= decimals) {
    int shift = decimals - number.scale;
    if (kept > UINT64_MAX / kTens[shift]) {
      fits = false;   // 20 digits or more
    } else {
      kept *= kTens[shift];
    }
  } else {
    int dropped = number.scale - decimals;
    if (dropped > kMaxTensPower) {
      kept = 0;   // every digit is dropped, and the first dropped one is a 0
    } else {
      std::uint64_t rest = kept % kTens[dropped];
      kept /= kTens[dropped];
      if (rest >= 5 * kTens[dropped - 1]) ++kept;
    }
  }
  int count = 1;   // digits of `kept`, at least one
  if (fits) {
    while (count <= kMaxTensPower && kept >= kTens[count]) ++count;
  }
  int integer_digits = count > decimals ? count - decimals : 1;
  bool minus = number.negative && number.digits != 0;   // a negative number that rounds to 0 keeps it
  int length = (minus ? 1 : 0) + integer_digits + (decimals > 0 ? decimals + 1 : 0);
  if (!fits || length > width) {
    out.append(static_cast<std::size_t>(width), '*');
    return true;
  }
  std::size_t start = out.size();
  out.append(static_cast<std::size_t>(width), ' ');
  char* p = out.data() + start + width;
  for (int i = 0; i < decimals; ++i, kept /= 10) *--p = static_cast<char>('0' + kept % 10);
  if (decimals > 0) *--p = '.';
  do {
    *--p = static_cast<char>('0' + kept % 10);
    kept /= 10;
  } while (kept != 0);
  if (minus) *--p = '-';
  return true;
}

void format_numeric_from_double(RunState& run, const Field& field, std::string_view value, std::string& out) {
  std::size_t width = static_cast<std::size_t>(field.width);
  double number = read_number(value);
  std::string& text = run.value_scratch;
  text.clear();
  if (number < 0) text.push_back('-');
  if (std::isfinite(number)) fixed_point(number, field.decimals, text);
  // A value that cannot be held keeps the record length: asterisks, as dBase writes.
  if (!std::isfinite(number) || text.size() > width) {
    out.append(width, '*');
    return;
  }
  out.append(width - text.size(), ' ');
  out.append(text);
}

void format_date(RunState& run, const Field&, std::string_view value, std::string& out) {
  // The parts as the part scanner cuts them, up to the first NUL byte, each
  // read as read_int16 reads it: a sign, then digits, the low 16 bits kept.
  std::int16_t parts[3] = {0, 0, 0};
  const char* p = value.data();
  const char* end = p + value.size();
  for (std::int16_t& part : parts) {
    while (p < end && kDateDelims.contains(*p)) ++p;
    if (p == end || *p == '\0') break;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint32_t number = 0;
    for (; p < end && is_digit(*p); ++p) number = number * 10 + static_cast<std::uint32_t>(*p - '0');
    if (negative) number = 0u - number;
    part = static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFFu));
    while (p < end && !kDateDelims.ends_token(*p)) ++p;
  }
  int year = 0, month = 0, day = 0;
  switch (run.settings.date_order) {
    case DateOrder::Amer:
      month = parts[0], day = parts[1], year = parts[2];
      break;
    case DateOrder::Ansi:
      year = parts[0], month = parts[1], day = parts[2];
      break;
    case DateOrder::Other:
      day = parts[0], month = parts[1], year = parts[2];
      break;
  }
  if (year < kTwoDigitYearLimit) year += kCenturyBase;
  if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
    char digits[kDateWidth];
    std::memcpy(digits, &kTwoDigits[2 * (year / 100)], 2);
    std::memcpy(digits + 2, &kTwoDigits[2 * (year % 100)], 2);
    std::memcpy(digits + 4, &kTwoDigits[2 * month], 2);
    std::memcpy(digits + 6, &kTwoDigits[2 * day], 2);
    out.append(digits, kDateWidth);
    return;
  }
  // Signs and longer numbers, as "%04d%02d%02d" writes them.
  std::string& text = run.value_scratch;
  text.clear();
  append_zero_padded(year, 4, text);
  append_zero_padded(month, 2, text);
  append_zero_padded(day, 2, text);
  // A part with too many digits would shift the fields after it: the date is left blank.
  if (text.size() != kDateWidth) {
    out.append(kDateWidth, ' ');
    return;
  }
  out.append(text);
}

void format_logical(RunState&, const Field&, std::string_view value, std::string& out) {
  if (!value.empty() && value[0] == '.') value.remove_prefix(1);
  bool truth = value.empty() || std::strchr("tTyY1", value[0]) != nullptr;
  out.push_back(truth ? 'T' : 'F');
}

void format_memo(RunState&, const Field&, std::string_view, std::string& out) { out.append(kMemoWidth, ' '); }



}  // namespace rowcast
