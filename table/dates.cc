#include "table/dates.h"

#include <cstdint>
#include <cstring>

#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr int kLastYear = 9999;

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// True for a day of the Gregorian calendar in the years 1 to 9999.
bool is_calendar_day(int year, int month, int day) {
  constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > kLastYear || month < 1 || month > 12 || day < 1) return false;
  int days = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  return day <= days;
}

// The next part of a date value, as the part scanner cuts it: after any run
// of date delimiters, the characters up to the next one. Empty at the end,
// which a NUL byte also is.
std::string_view next_part(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && kDateDelims.contains(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !kDateDelims.ends_token(rest[end])) ++end;
  std::string_view part = rest.substr(start, end - start);
  rest = end < rest.size() && rest[end] == '\0' ? std::string_view() : rest.substr(end);
  return part;
}

// Writes a number in decimal as "%0*d" does: its sign, then its digits with
// zeros before them to `width` places in all. False when it takes more.
bool put_padded(int number, int width, char* place) {
  char* start = number < 0 ? place + 1 : place;
  unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
  // Right to left, the places past the number's digits take zeros.
  for (char* at = place + width; at != start; magnitude /= 10) *--at = static_cast<char>('0' + magnitude % 10);
  if (start != place) *place = '-';
  return magnitude == 0;
}

}  // namespace

bool put_one_part_date(char* place, const char* text, std::size_t size, unsigned others, DateOrder order) {
  auto digits = static_cast<std::size_t>(std::countr_zero(others | 1u << size));
  if (digits > 2 || (digits == 0 && (text[0] == '-' || text[0] == '+'))) return false;
  for (unsigned rest = others; rest != 0; rest &= rest - 1) {
    if (kDateDelims.contains(text[std::countr_zero(rest)])) return false;
  }
  char number[2] = {'0', '0'};
  if (digits == 2) {
    number[0] = text[0];
    number[1] = text[1];
  } else if (digits == 1) {
    number[1] = text[0];
  }
  std::memcpy(place, kEmptyDate, kDateWidth);
  // The first part is the year in 1900 to 1999, the month or the day.
  DateParts parts = date_parts(order);
  static_assert(kCenturyBase == 1900 && kTwoDigitYearLimit >= 100);
  std::size_t at = parts.year == 0 ? 2 : parts.month == 0 ? 4 : 6;
  std::memcpy(place + at, number, 2);
  return true;
}

char* write_date(RunState& run, const Field&, std::string_view value, char* place) {
  std::string_view rest = value;
  int parts[3];
  for (int& part : parts) part = read_int16(next_part(rest));
  DateParts order = date_parts(run.settings.date_order);
  int year = full_year(parts[order.year]), month = parts[order.month], day = parts[order.day];
  if (run.settings.null_blanks && !is_calendar_day(year, month, day)) return place + kDateWidth;
  // A part with too many digits would shift the fields after it: the date is left blank.
  char digits[kDateWidth];
  if (put_padded(year, 4, digits) && put_padded(month, 2, digits + 4) && put_padded(day, 2, digits + 6)) {
    std::memcpy(place, digits, kDateWidth);
  }
  return place + kDateWidth;
}

}  // namespace rowcast
