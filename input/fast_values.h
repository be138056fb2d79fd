#pragma once

// The fast loop's value writers. They are inline in a header of their own
// because the loop needs them inlined: measured, a call per value costs more
// than the value takes to write, since the loop's registers are saved around it.
// Each writes a value at its field's full width in 16-byte moves that may run
// up to 31 bytes past its place; the next field, or the next record, writes
// over them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(ROWCAST_PORTABLE)
#include <emmintrin.h>
#endif

#include "common/run_state.h"
#include "common/scanner.h"
#include "input/fast_loop.h"
#include "table/formatters.h"

namespace rowcast::fast_values {

#define ROWCAST_INLINE [[gnu::always_inline]] inline

inline constexpr std::size_t kMove = 16;
inline constexpr char kSpaces[kMove + 1] = "                ";
inline constexpr char kZeros[kMove + 1] = "0000000000000000";
inline constexpr char kEmptyDate[] = "19000000";   // no parts: year 0, month 0, day 0
inline constexpr DelimSet kDateDelims{"-/. \t"};
inline constexpr unsigned kCenturyBase = 1900;
inline constexpr unsigned kTwoDigitYearLimit = 200;

// "00" to "99", for writing two digits at a time.
inline constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

ROWCAST_INLINE void move16(char* to, const char* from) { std::memcpy(to, from, kMove); }

ROWCAST_INLINE void put_two_digits(unsigned value, char* place) { std::memcpy(place, &kTwoDigits[2 * value], 2); }

// Spaces over [from, to) of a place, and up to 15 bytes past it.
ROWCAST_INLINE void put_spaces(char* place, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += kMove) move16(place + i, kSpaces);
}

// A text cut or padded to the width, under UTF-8 never inside a character.
ROWCAST_INLINE void put_text(char* place, const char* text, std::size_t size, std::size_t width, bool utf8_cut) {
  std::size_t copy = size;
  if (size > width) copy = utf8_cut ? utf8_cut_length(std::string_view(text, size), width) : width;
  // Most values and fields take one move each.
  move16(place, text);
  for (std::size_t i = kMove; i < copy; i += kMove) move16(place + i, text + i);
  move16(place + copy, kSpaces);
  for (std::size_t i = copy + kMove; i < width; i += kMove) move16(place + i, kSpaces);
}

// The places among the first `size` (at most 16) bytes of a text that hold
// a decimal digit, one bit each.
ROWCAST_INLINE unsigned digit_places(const char* text, std::size_t size) {
  unsigned digits = 0;
#if defined(__SSE2__) && !defined(ROWCAST_PORTABLE)
  // Shifted so that '0' to '9' are the ten lowest signed bytes.
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - '0')));
  digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10))));
#else
  for (std::size_t i = 0; i < kMove; ++i) digits |= (text[i] >= '0' && text[i] <= '9' ? 1u : 0u) << i;
#endif
  return digits & ((1u << size) - 1);
}

// An integer, its sign and 1 to 15 digits with nothing after them, is its own
// double and its own 16-digit rounding, so its digits are written as they
// stand. False, with nothing written, for any other value.
ROWCAST_INLINE bool put_integer(char* place, const char* text, std::size_t size, const FastField& field) {
  bool negative = false;
  if (size != 0 && (*text == '-' || *text == '+')) {
    negative = *text == '-';
    ++text;
    --size;
  }
  if (size == 0 || size > 15) return false;
  if (digit_places(text, size) != (1u << size) - 1) return false;
  if (*text == '0') {
    // Leading zeros are not written; a zero keeps one, and no sign.
    while (size > 1 && *text == '0') {
      ++text;
      --size;
    }
    if (*text == '0') negative = false;
  }
  std::size_t tail = field.decimals > 0 ? field.decimals + 1u : 0u;
  if ((negative ? 1 : 0) + size + tail > field.width) {
    std::memset(place, '*', field.width);
    return true;
  }
  // A numeric field is at most 19 wide: two moves of spaces cover it.
  move16(place, kSpaces);
  move16(place + kMove, kSpaces);
  char* digits = place + field.width - tail - size;
  move16(digits, text);
  if (tail != 0) {
    digits[size] = '.';
    move16(digits + size + 1, kZeros);
  }
  if (negative) digits[-1] = '-';
  return true;
}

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

// Eight digits from a date's parts, each of 1 to 4 digits; false, with
// nothing written, when the month or the day takes more than two.
ROWCAST_INLINE bool put_date_parts(char* place, const char* year, std::size_t year_size, const char* month,
                                   std::size_t month_size, const char* day, std::size_t day_size) {
  // Most dates need no arithmetic: a month and a day of one or two digits are
  // their own digits, a two-digit year is in 1900 to 1999, and a four-digit
  // year that does not begin with 0 is at least 200.
  if (month_size <= 2 && day_size <= 2) {
    if (year_size == 2) {
      place[0] = '1';
      place[1] = '9';
      std::memcpy(place + 2, year, 2);
    } else if (year_size == 4 && year[0] != '0') {
      std::memcpy(place, year, 4);
    } else {
      unsigned number = read_part(year, year_size);
      if (number < kTwoDigitYearLimit) number += kCenturyBase;
      put_two_digits(number / 100, place);
      put_two_digits(number % 100, place + 2);
    }
    put_short_part(place + 4, month, month_size);
    put_short_part(place + 6, day, day_size);
    return true;
  }
  unsigned year_number = read_part(year, year_size);
  unsigned month_number = read_part(month, month_size);
  unsigned day_number = read_part(day, day_size);
  if (month_number > 99 || day_number > 99) return false;
  if (year_number < kTwoDigitYearLimit) year_number += kCenturyBase;
  put_two_digits(year_number / 100, place);
  put_two_digits(year_number % 100, place + 2);
  put_two_digits(month_number, place + 4);
  put_two_digits(day_number, place + 6);
  return true;
}

// A date of three parts of 1 to 4 digits, one date delimiter between each two
// and nothing else, whose month and day take two digits. False, with nothing
// written, for any other value.
ROWCAST_INLINE bool put_date(char* place, const char* text, std::size_t size, DateOrder order) {
  if (size < 5 || size > 14) return false;
  // The two places that hold no digit: neither first nor last nor side by side.
  unsigned others = ~digit_places(text, size) & ((1u << size) - 1);
  unsigned after_first = others & (others - 1);
  if (others == 0 || after_first == 0 || (after_first & (after_first - 1)) != 0) return false;
  auto first = static_cast<unsigned>(__builtin_ctz(others));
  auto second = static_cast<unsigned>(__builtin_ctz(after_first));
  std::size_t middle = second - first - 1, last = size - second - 1;
  if (first - 1 > 3 || middle - 1 > 3 || last - 1 > 3) return false;   // each part 1 to 4 digits
  if (!kDateDelims.contains(text[first]) || !kDateDelims.contains(text[second])) return false;
  const char* a = text;
  const char* b = text + first + 1;
  const char* c = text + second + 1;
  switch (order) {
    case DateOrder::Amer:
      return put_date_parts(place, c, last, a, first, b, middle);
    case DateOrder::Ansi:
      return put_date_parts(place, a, first, b, middle, c, last);
    case DateOrder::Other:
      break;
  }
  return put_date_parts(place, c, last, b, middle, a, first);
}

// One of "tTyY1", the first letters of a true logical value.
ROWCAST_INLINE bool is_truth_letter(char c) {
  switch (c) {
    case 't':
    case 'T':
    case 'y':
    case 'Y':
    case '1':
      return true;
    default:
      return false;
  }
}

}  // namespace rowcast::fast_values
