#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/run_state.h"
#include "common/scanner.h"
#include "table/value_places.h"

namespace rowcast {

struct RunState;
struct Field;

inline constexpr std::size_t kDateWidth = 8;
inline constexpr DelimSet kDateDelims{"-/. \t"};   // the characters between a date's parts
inline constexpr int kCenturyBase = 1900;
inline constexpr int kTwoDigitYearLimit = 200;     // years below it are in 1900 to 2099
inline constexpr char kEmptyDate[] = "19000000";   // no parts: year 0, month 0, day 0
static_assert(sizeof kEmptyDate == kDateWidth + 1);

// A year as a date writes it: one below 200 is in 1900 to 2099.
constexpr int full_year(int year) { return year < kTwoDigitYearLimit ? year + kCenturyBase : year; }

// Which of a date's first three parts are its year, month and day, in each date order.
struct DateParts {
  int year, month, day;
};
constexpr DateParts date_parts(DateOrder order) {
  switch (order) {
    case DateOrder::Amer:
      return {2, 0, 1};
    case DateOrder::Ansi:
      return {0, 1, 2};
    case DateOrder::Other:
      break;
  }
  return {2, 1, 0};
}

// Writes a date value as eight digits, year, month and day ("%04d%02d%02d"),
// from its first three parts in the run's date order (full_year). A part too
// long for its place leaves the date blank, and so, under -Z, does a date that
// is no day of the calendar. Gives the end of the place.
char* write_date(RunState& run, const Field& field, std::string_view value, char* place);

// The fast date writer and its parts.

// The number of a part of 1 to 4 digits, read four bytes at a time: the
// digits are moved to the top of a word, where the first is the thousands,
// and each pair of bytes is joined before the two pairs.
ROWCAST_INLINE unsigned read_part(const char* digits, std::size_t count) {
  std::uint32_t word;
  std::memcpy(&word, digits, sizeof word);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
  word = (word - 0x30303030u) << (8 * (4 - count));
  word = word * 10 + (word >> 8);
  return (word & 0xFF) * 100 + ((word >> 16) & 0xFF);
}

// Two digits of a month or a day from a part of one or two digits.
ROWCAST_INLINE void put_short_part(char* place, const char* digits, std::size_t count) {
  place[0] = count == 2 ? digits[0] : '0';
  place[1] = digits[count - 1];
}

// Four digits of a year of at most 4 digits.
ROWCAST_INLINE void put_year(char* place, unsigned year) {
  put_two_digits(year / 100, place);
  put_two_digits(year % 100, place + 2);
}

// Eight digits from a date's parts, each of 1 to 4 digits; false, with
// nothing written, when the month or the day takes more than two.
ROWCAST_INLINE bool put_date_parts(char* place, const char* year, std::size_t year_size, const char* month,
                                   std::size_t month_size, const char* day, std::size_t day_size) {
  // Most dates need no arithmetic: a month and a day of one or two digits are
  // their own digits, a two-digit year is in 1900 to 1999, and a four-digit
  // year that does not begin with 0 is at least 200.
  static_assert(kCenturyBase == 1900 && kTwoDigitYearLimit <= 1000);
  if (month_size <= 2 && day_size <= 2) {
    if (year_size == 2) {
      place[0] = '1';
      place[1] = '9';
      std::memcpy(place + 2, year, 2);
    } else if (year_size == 4 && year[0] != '0') {
      std::memcpy(place, year, 4);
    } else {
      put_year(place, static_cast<unsigned>(full_year(static_cast<int>(read_part(year, year_size)))));
    }
    put_short_part(place + 4, month, month_size);
    put_short_part(place + 6, day, day_size);
    return true;
  }
  unsigned month_number = read_part(month, month_size);
  unsigned day_number = read_part(day, day_size);
  if (month_number > 99 || day_number > 99) return false;
  put_year(place, static_cast<unsigned>(full_year(static_cast<int>(read_part(year, year_size)))));
  put_two_digits(month_number, place + 4);
  put_two_digits(day_number, place + 6);
  return true;
}

// A date of one part, no date delimiter in it, that begins with at most two
// digits (the part's number) and no sign: its other parts are 0. `others`
// are the places of the text's first 16 bytes that hold no digit. False, with
// nothing written, for any other value. Few dates take it, so it is no part
// of the loop that takes in the fast writers.
bool put_one_part_date(char* place, const char* text, std::size_t size, unsigned others, DateOrder order);

// The fast date writer, for a run without -Z: a date of three parts of 1 to
// 4 digits, one date delimiter between each two and nothing else, whose month
// and day take two digits; and a date of one part (put_one_part_date). False,
// with nothing written, for any other value, which goes to write_date. The
// text may be read 16 bytes past its start.
template <DateOrder order>
ROWCAST_INLINE bool put_date(char* place, const char* text, std::size_t size) {
  if (size > kMove) return false;
  unsigned others = ~digit_places(text, size) & ((1u << size) - 1);
  // The two places that hold no digit: neither first nor last nor side by side.
  unsigned after_first = others & (others - 1);
  if (others == 0 || after_first == 0 || (after_first & (after_first - 1)) != 0) {
    return put_one_part_date(place, text, size, others, order);
  }
  auto first = static_cast<unsigned>(std::countr_zero(others));
  auto second = static_cast<unsigned>(std::countr_zero(after_first));
  std::size_t middle = second - first - 1, last = size - second - 1;
  if (first - 1 > 3 || middle - 1 > 3 || last - 1 > 3) {   // each part 1 to 4 digits
    return put_one_part_date(place, text, size, others, order);
  }
  if (!kDateDelims.contains(text[first]) || !kDateDelims.contains(text[second])) {
    return put_one_part_date(place, text, size, others, order);
  }
  const char* starts[3] = {text, text + first + 1, text + second + 1};
  const std::size_t sizes[3] = {first, middle, last};
  constexpr DateParts parts = date_parts(order);
  return put_date_parts(place, starts[parts.year], sizes[parts.year], starts[parts.month], sizes[parts.month],
                        starts[parts.day], sizes[parts.day]);
}

}  // namespace rowcast
