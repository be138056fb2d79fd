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

// True when a number in read_number's form begins the value: after spaces and
// tabs, a sign and a point, a digit.
bool begins_number(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  if (i < value.size() && value[i] == '.') ++i;
  return i < value.size() && is_digit(value[i]);
}

constexpr int kLastYear = 9999;

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// True for a day of the Gregorian calendar in the years 1 to 9999.
bool is_calendar_day(int year, int month, int day) {
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > kLastYear || month < 1 || month > 12 || day < 1) return false;
  int days = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  return day <= days;
}

void put_two_digits(unsigned value, char* place) { std::memcpy(place, &kTwoDigits[2 * value], 2); }

// Digits of at most 20 places, written leftwards from `end`; gives the first.
char* put_digits(std::uint64_t value, char* end) {
  while (value > UINT32_MAX) {
    end -= 2;
    put_two_digits(static_cast<unsigned>(value % 100), end);
    value /= 100;
  }
  auto small = static_cast<std::uint32_t>(value);   // 32-bit division costs less
  while (small >= 100) {
    end -= 2;
    put_two_digits(small % 100, end);
    small /= 100;
  }
  if (small >= 10) {
    end -= 2;
    put_two_digits(small, end);
  } else {
    *--end = static_cast<char>('0' + small);
  }
  return end;
}

unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// A value's number as a decimal: `digits` times ten to the power `-scale`.
struct Decimal {
  std::uint64_t digits = 0;
  int scale = 0;
  bool negative = false;
};

// Reads the number at the start of a value as read_number does, but as its
// decimal digits; false when they take more than 19 places.
bool read_decimal(std::string_view value, Decimal& number) {
  const char* p = value.data();
  const char* end = p + value.size();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t digits = 0;
  const char* first = p;
  for (unsigned digit; p != end && (digit = digit_value(*p)) <= 9; ++p) digits = digits * 10 + digit;
  long places = p - first;
  int after_point = 0;
  if (p != end && *p == '.') {
    const char* point = ++p;
    for (unsigned digit; p != end && (digit = digit_value(*p)) <= 9; ++p) digits = digits * 10 + digit;
    after_point = static_cast<int>(p - point);
    places += after_point;
  }
  number = Decimal{};
  if (places == 0) return true;   // no digits: 0
  if (places > kMaxTensPower) {
    // Leading zeros take no place in the digits.
    while (first != end && (*first == '0' || *first == '.')) {
      if (*first++ == '0') --places;
    }
    if (places > kMaxTensPower) return false;
  }
  int scale = after_point;
  if (p != end && (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q != end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    int exponent = 0;
    for (unsigned digit; q != end && (digit = digit_value(*q)) <= 9; ++q) {
      if (exponent < kExponentCap) exponent = exponent * 10 + static_cast<int>(digit);
    }
    scale += exponent_negative ? exponent : -exponent;
  }
  if (digits == 0) return true;   // zero, whatever its sign and exponent
  while (scale > 0 && digits % 10 == 0) {
    digits /= 10;
    --scale;
  }
  number.digits = digits;
  number.scale = scale;
  number.negative = negative;
  return true;
}

// Writes a value that is an integer of at most 15 digits, with nothing after
// it that could go on with a number, straight into its place; false for any
// other. Such an integer is its own double and its own 16-digit rounding.
bool write_integer(const Field& field, std::string_view value, char* place) {
  if (field.width < 1 || field.decimals < 0 || field.decimals > kMaxTensPower) return false;
  const char* p = value.data();
  const char* end = p + value.size();
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* first = p;
  std::uint64_t digits = 0;
  for (unsigned digit; p != end && (digit = digit_value(*p)) <= 9; ++p) digits = digits * 10 + digit;
  long count = p - first;
  if (count == 0 || count > 15) return false;
  if (p != end && (*p == '.' || *p == 'e' || *p == 'E' || *p == 'd' || *p == 'D')) return false;
  int width = field.width, decimals = field.decimals;
  while (first + 1 < p && *first == '0') ++first;   // leading zeros are not written
  long places = p - first;
  bool minus = negative && digits != 0;
  long length = (minus ? 1 : 0) + places + (decimals > 0 ? decimals + 1 : 0);
  if (length > width) {
    std::memset(place, '*', static_cast<std::size_t>(width));
    return true;
  }
  char* end_of_value = place + width;
  if (decimals > 0) {
    end_of_value -= decimals;
    std::memset(end_of_value, '0', static_cast<std::size_t>(decimals));
    *--end_of_value = '.';
  }
  char* start = put_digits(digits, end_of_value);
  if (minus) start[-1] = '-';
  return true;
}

// True when rounding the double nearest to the decimal to 16 significant
// digits gives the decimal itself.
bool survives_double(const Decimal& number) {
  if (number.digits >= kExactIntegerLimit || number.scale > kMaxExactTensPower) return false;
  if (number.scale <= 0) return true;   // an integer below 2^53: the double is exact
  int digit_count = 1;
  while (digit_count < 16 && number.digits >= kTens[digit_count]) ++digit_count;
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
  double units = std::fabs(error) * kExactTens[16 - digit_count] * (below_power_of_ten ? 20.0 : 2.0);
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
  // A terminated copy for strtod, on the stack unless the text is very long.
  std::string_view text = value.substr(start, end - start);
  char local[128];
  std::string long_text;
  char* number = local;
  if (text.size() >= sizeof local) {
    long_text.assign(text);
    number = long_text.data();
  } else {
    std::memcpy(local, text.data(), text.size());
    local[text.size()] = '\0';
  }
  for (char* c = number; *c != '\0'; ++c) {
    if (*c == 'd' || *c == 'D') *c = 'e';
  }
  return std::strtod(number, nullptr);
}

char* write_numeric(RunState& run, const Field& field, std::string_view value, char* place) {
  if (run.settings.null_blanks) {
    // No number, or one that does not fit, stays blank, which readers take as null.
    if (!begins_number(value)) return place + field.width;
    if (!write_numeric_from_digits(field, value, place)) write_numeric_from_double(run, field, value, place);
    if (place[0] == '*') std::memset(place, ' ', static_cast<std::size_t>(field.width));
  } else if (run.settings.empty_numeric_stars && skip_blanks(value).empty()) {
    std::memset(place, '*', static_cast<std::size_t>(field.width));
  } else if (!write_numeric_from_digits(field, value, place)) {
    write_numeric_from_double(run, field, value, place);
  }
  return place + field.width;
}

namespace {

// Writes a value whose number has at most 19 significant digits and survives
// the double, from its decimal digits; false for any other.
bool write_decimal(const Field& field, std::string_view value, char* place) {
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
  if (number.scale < decimals) {
    int shift = decimals - number.scale;
    fits = kept <= UINT64_MAX / kTens[shift];   // else 20 digits or more
    kept *= kTens[shift];
  } else if (number.scale > decimals) {
    int dropped = number.scale - decimals;
    if (dropped > kMaxTensPower) {
      kept = 0;   // every digit is dropped, and the first dropped one is a 0
    } else {
      std::uint64_t rest = kept % kTens[dropped];
      kept /= kTens[dropped];
      if (rest >= 5 * kTens[dropped - 1]) ++kept;
    }
  }
  // Right to left: the decimals, the point, at least one integer digit, the sign.
  char text[2 * kMaxTensPower + 4];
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

}  // namespace

bool write_numeric_from_digits(const Field& field, std::string_view value, char* place) {
  return write_integer(field, value, place) || write_decimal(field, value, place);
}

void write_numeric_from_double(RunState& run, const Field& field, std::string_view value, char* place) {
  std::size_t width = static_cast<std::size_t>(field.width);
  double number = read_number(value);
  std::string& text = run.value_scratch;
  text.clear();
  if (number < 0) text.push_back('-');
  if (std::isfinite(number)) fixed_point(number, field.decimals, text);
  // A value that cannot be held keeps the record length: asterisks, as dBase writes.
  if (!std::isfinite(number) || text.size() > width) {
    std::memset(place, '*', width);
    return;
  }
  std::memcpy(place + (width - text.size()), text.data(), text.size());
}

char* write_date(RunState& run, const Field&, std::string_view value, char* place) {
  // A terminated copy of the value, so that the scans below stop at its end
  // or at its first NUL byte, as the part scanner does.
  char copy[17];
  const char* p = copy;
  if (value.size() < sizeof copy) {
    copy_bytes(copy, value.data(), value.size());
    copy[value.size()] = '\0';
  } else {
    run.value_scratch.assign(value);
    p = run.value_scratch.c_str();
  }
  // Each part is read as read_int16 reads it: a sign (a '-' is a date
  // delimiter, so only a '+' can begin a part), then digits, the low 16 bits kept.
  std::int16_t parts[3] = {0, 0, 0};
  for (std::int16_t& part : parts) {
    while (kDateDelims.contains(*p)) ++p;
    unsigned digit = digit_value(*p);
    if (digit > 9) {
      if (*p == '\0') break;
      if (*p == '+') ++p;
    }
    // Two digits a round: the copy is terminated, so the byte after a digit is there.
    std::uint32_t number = 0;
    while ((digit = digit_value(p[0])) <= 9) {
      unsigned next = digit_value(p[1]);
      if (next > 9) {
        number = number * 10 + digit;
        ++p;
        break;
      }
      number = number * 100 + digit * 10 + next;
      p += 2;
    }
    part = static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFFu));
    while (!kDateDelims.ends_token(*p)) ++p;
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
  if (run.settings.null_blanks && !is_calendar_day(year, month, day)) return place + kDateWidth;
  if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
    put_two_digits(static_cast<unsigned>(year / 100), place);
    put_two_digits(static_cast<unsigned>(year % 100), place + 2);
    put_two_digits(static_cast<unsigned>(month), place + 4);
    put_two_digits(static_cast<unsigned>(day), place + 6);
    return place + kDateWidth;
  }
  // Signs and longer numbers, as "%04d%02d%02d" writes them.
  std::string& text = run.value_scratch;
  text.clear();
  append_zero_padded(year, 4, text);
  append_zero_padded(month, 2, text);
  append_zero_padded(day, 2, text);
  // A part with too many digits would shift the fields after it: the date is left blank.
  if (text.size() == kDateWidth) std::memcpy(place, text.data(), kDateWidth);
  return place + kDateWidth;
}

char* write_logical(RunState& run, const Field&, std::string_view value, char* place) {
  if (!value.empty() && value[0] == '.') value.remove_prefix(1);
  if (run.settings.null_blanks) {
    // A letter of neither truth value stays blank.
    if (value.empty() || value[0] == '\0') return place + 1;
    if (std::strchr("tTyY1", value[0]) != nullptr) {
      *place = 'T';
    } else if (std::strchr("fFnN0", value[0]) != nullptr) {
      *place = 'F';
    }
    return place + 1;
  }
  bool truth = value.empty() || std::strchr("tTyY1", value[0]) != nullptr;
  *place = truth ? 'T' : 'F';
  return place + 1;
}

char* write_memo(RunState&, const Field&, std::string_view, char* place) { return place + kMemoWidth; }

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 for none.
std::size_t utf8_sequence_length(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;    // no overlong forms
    if (lead == 0xED) high = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;   // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::size_t utf8_cut_length(std::string_view value, std::size_t width) {
  if (width >= value.size() || !is_continuation(static_cast<unsigned char>(value[width]))) return width;
  // A sequence is at most four bytes, so its lead byte is at most three back.
  for (std::size_t back = 1; back <= 3 && back <= width; ++back) {
    std::size_t start = width - back;
    if (is_continuation(static_cast<unsigned char>(value[start]))) continue;
    return start + utf8_sequence_length(value.substr(start)) > width ? start : width;
  }
  return width;
}

namespace {

void append_value(RunState& run, const Field& field, std::string_view value, std::string& out, ValueWriter writer) {
  std::size_t start = out.size();
  out.append(value_width(field), ' ');
  writer(run, field, value, out.data() + start);
}

}  // namespace

void format_character(RunState& run, const Field& field, std::string_view value, std::string& out) {
  append_value(run, field, value, out, write_character);
}

void format_numeric(RunState& run, const Field& field, std::string_view value, std::string& out) {
  append_value(run, field, value, out, write_numeric);
}

void format_date(RunState& run, const Field& field, std::string_view value, std::string& out) {
  append_value(run, field, value, out, write_date);
}

void format_logical(RunState& run, const Field& field, std::string_view value, std::string& out) {
  append_value(run, field, value, out, write_logical);
}

void format_memo(RunState& run, const Field& field, std::string_view value, std::string& out) {
  append_value(run, field, value, out, write_memo);
}

}  // namespace rowcast
