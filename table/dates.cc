#include "table/dates.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/run_state.h"
#include "common/scanner.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr int kCenturyBase = 1900;
constexpr int kTwoDigitYearLimit = 200;   // years below it are in 1900 to 2099
constexpr DelimSet kDateDelims{"-/. \t"};
constexpr int kLastYear = 9999;

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// True for a day of the Gregorian calendar in the years 1 to 9999.
bool is_calendar_day(int year, int month, int day) {
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > kLastYear || month < 1 || month > 12 || day < 1) return false;
  int days = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  return day <= days;
}

}  // namespace

char* write_date(RunState& run, const Field&, std::string_view value, char* place) {
  // The part scanner cuts a copy, so the line stays as the field scanner left it.
  std::string& text = run.value_scratch;
  text.assign(value);
  char* start = text.data();
  std::int16_t parts[3] = {0, 0, 0};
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
  if (run.settings.null_blanks && !is_calendar_day(year, month, day)) return place + kDateWidth;
  char digits[3 * 7 + 1];   // three 16-bit numbers with their signs, and the terminator
  int length = std::snprintf(digits, sizeof digits, "%04d%02d%02d", year, month, day);
  // A part with too many digits would shift the fields after it: the date is left blank.
  if (length == static_cast<int>(kDateWidth)) std::memcpy(place, digits, kDateWidth);
  return place + kDateWidth;
}

}  // namespace rowcast
