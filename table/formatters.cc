#include "table/formatters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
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

struct FormatterRow {
  char type;
  Formatter formatter;
};

constexpr FormatterRow kFormatters[] = {
    {'C', format_character}, {'D', format_date}, {'L', format_logical},
    {'M', format_memo},      {'N', format_numeric},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  std::size_t width = static_cast<std::size_t>(field.width);
  if (skip_blanks(value).empty() && run.settings.empty_numeric_stars) {
    out.append(width, '*');
    return;
  }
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
  std::string& text = run.value_scratch;
  text.assign(value);
  std::int16_t parts[3] = {0, 0, 0};
  char* start = text.data();
  for (std::int16_t& part : parts) {
    part = read_int16(next_token(run.part_scanner, start, kDateDelims));
    start = nullptr;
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
  // As "%04d%02d%02d" writes them.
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

Formatter formatter_for(char type) {
  for (const FormatterRow& row : kFormatters) {
    if (row.type == type) return row.formatter;
  }
  return format_character;
}

}  // namespace rowcast
