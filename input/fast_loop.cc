// The fast loop builds the same records as the general record builder, with
// less work per line. It takes a line where the read left it, with its length,
// and never cuts it. The delimiters of up to 64 characters at a time become one
// bit mask (a vector compare per 16 bytes), and each value's bounds are found by
// counting bits. Every value is written at its field's full width in 16-byte
// moves that may run past it into the next field's place, which that field
// then overwrites, so the record is never cleared first. Character, memo and
// logical values, integers of at most 15 digits (written as their own digits)
// and dates of three parts of 1 to 4 digits are written here; under -Z only
// character and memo values.
//
// Sent to the general code: every line of a read whose delimiter set has more
// than 8 characters, whose table has more than one field in whole-line mode or
// a field whose width or decimals are out of their limits; and, as single
// values, every other numeric or date value, which the general writers write
// into a place of spaces.
#include "input/fast_loop.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/process.h"
#include "common/run_state.h"
#include "input/line_reader.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

constexpr std::size_t kMove = 16;
constexpr char kSpaces[kMove + 1] = "                ";
constexpr char kZeros[kMove + 1] = "0000000000000000";
constexpr char kEmptyDate[] = "19000000";   // no parts: year 0, month 0, day 0
constexpr DelimSet kDateDelims{"-/. \t"};
constexpr unsigned kCenturyBase = 1900;
constexpr unsigned kTwoDigitYearLimit = 200;

// "00" to "99", for writing two digits at a time.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// The helpers of the loop are forced inline: a call in the loop would have
// its registers saved around it at every field.
#define ROWCAST_INLINE [[gnu::always_inline]] inline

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
#if defined(__SSE2__)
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

// The general writer of the field's type, into a place of spaces.
void put_general(RunState& run, const Field& field, std::string_view value, char* place) {
  std::memset(place, ' ', value_width(field));
  writer_for(field.type)(run, field, value, place);
}

// A value left to a general writer, written once the loop is done: the
// general writers fill their places exactly, so the bytes that the loop's
// moves left in them do not matter.
struct LeftValue {
  std::size_t field;
  const char* text;
  std::size_t length;
  char* place;
};

// What the field loop reads of a read's plan and settings, copied out once:
// a store through a record's place could change any byte in memory as the
// compiler sees it, so members of the plan would be loaded again and again.
struct FieldLoop {
  const FastField* fields;
  std::size_t count;
  bool utf8_cut;
  DateOrder order;
};

FieldLoop field_loop(const RunState& run, const FastPlan& plan) {
  return FieldLoop{plan.fields.data(), plan.fields.size(), plan.utf8_cut, run.settings.date_order};
}

// Writes every field's value, each taken from the cut, and gives the values
// it leaves to the general writers.
template <class Cut>
ROWCAST_INLINE std::size_t write_values(const FieldLoop& loop, Cut cut, char* place, LeftValue* left) {
  std::size_t left_count = 0;
  const FastField* fields = loop.fields;
  std::size_t count = loop.count;
  bool utf8_cut = loop.utf8_cut;
  DateOrder order = loop.order;
  for (std::size_t i = 0; i < count; ++i) {
    const FastField field = fields[i];
    const char* text = kSpaces;   // a missing value: no bytes, at a place that can be read
    std::size_t length = 0;
    cut.next(text, length);
    auto leave = [&] { left[left_count++] = LeftValue{i, text, length, place}; };
    switch (field.kind) {
      case FastKind::Character:
        put_text(place, text, length, field.width, utf8_cut);
        break;
      case FastKind::Numeric:
        if (!put_integer(place, text, length, field)) leave();
        break;
      case FastKind::Date:
        if (length == 0) {
          std::memcpy(place, kEmptyDate, kDateWidth);
        } else if (!put_date(place, text, length, order)) {
          leave();
        }
        break;
      case FastKind::Logical: {
        std::size_t rest = length != 0 && text[0] == '.' ? 1 : 0;
        *place = rest == length || is_truth_letter(text[rest]) ? 'T' : 'F';
        break;
      }
      case FastKind::Memo:
        put_spaces(place, 0, kMemoWidth);
        break;
      case FastKind::General:
        leave();
        break;
      default:
        __builtin_unreachable();   // every kind is above
    }
    place += field.width;
  }
  return left_count;
}

FastKind kind_of(char type, bool null_blanks) {
  // Under -Z numbers, dates and logical values are left to the general writers.
  if (null_blanks && (type == 'N' || type == 'D' || type == 'L')) return FastKind::General;
  switch (type) {
    case 'N':
      return FastKind::Numeric;
    case 'D':
      return FastKind::Date;
    case 'L':
      return FastKind::Logical;
    case 'M':
      return FastKind::Memo;
    default:
      return FastKind::Character;
  }
}

bool fits_fast(const Field& field) {
  switch (field.type) {
    case 'C':
      return field.width >= 1 && field.width <= kMaxCharacterWidth;
    case 'N':
      return field.width >= 1 && field.width <= kMaxNumericWidth && field.decimals >= 0 &&
             field.decimals <= kMaxNumericDecimals;
    case 'D':
    case 'L':
    case 'M':
      return static_cast<std::size_t>(field.width) == value_width(field);
    default:
      return false;
  }
}

}  // namespace

void plan_fast_records(const RunState& run, FastPlan& plan) {
  const TableState& table = run.table;
  plan = FastPlan{};
  plan.whole_line = table.whole_line;
  plan.utf8_cut = run.settings.utf8_cut;
  plan.record_length = table.record_length;
  if (table.whole_line && table.fields.size() != 1) return;
  for (const Field& field : table.fields) {
    if (!fits_fast(field)) return;
    plan.fields.push_back(FastField{kind_of(field.type, run.settings.null_blanks),
                                    static_cast<std::uint8_t>(field.width),
                                    static_cast<std::uint8_t>(field.decimals)});
  }
  // In whole-line mode the delimiter set plays no part.
  plan.usable = make_delimiter_masks(table.whole_line ? std::string_view() : run.settings.data_delims, plan.masks);
}

namespace {

// The values of a line that is not whole-line mode's, then the record counted.
template <class Cut>
ROWCAST_INLINE void finish_record(RunState& run, const FieldLoop& loop, Cut cut, char* place, LeftValue* left) {
  std::size_t left_count = write_values(loop, cut, place, left);
  for (std::size_t i = 0; i < left_count; ++i) {
    const LeftValue& value = left[i];
    put_general(run, run.table.fields[value.field], std::string_view(value.text, value.length), value.place);
  }
}

ROWCAST_INLINE void count_fast_record(RunState& run) {
  count_record(run);
  if (run.table.pending_size >= kRecordBlockSize) write_pending_records(run);
}

}  // namespace

void build_fast_record(RunState& run, const FastPlan& plan, const char* line, std::size_t size) {
  char* place = add_record_place(run, plan.record_length);
  *place++ = ' ';
  if (plan.whole_line) {
    // Whatever field 1's type, the line is written as characters.
    put_text(place, line, size, plan.fields[0].width, plan.utf8_cut);
  } else if (size < kMaskWidth) {
    LeftValue left[kMaxFields];
    ShortLineCut cut(ShortLine{line, size, plan.masks.find_mask(plan.masks, line, size)});
    finish_record(run, field_loop(run, plan), cut, place, left);
  } else {
    LeftValue left[kMaxFields];
    LongLineCut cut(plan.masks, line, size);
    finish_record(run, field_loop(run, plan), cut, place, left);
  }
  count_fast_record(run);
}

void build_short_record(RunState& run, const FastPlan& plan, const ShortLine& line) {
  char* place = add_record_place(run, plan.record_length);
  *place++ = ' ';
  if (plan.whole_line) {
    put_text(place, line.text, line.size, plan.fields[0].width, plan.utf8_cut);
  } else {
    LeftValue left[kMaxFields];
    finish_record(run, field_loop(run, plan), ShortLineCut(line), place, left);
  }
  count_fast_record(run);
}

namespace {

enum class LineFate { Store, Drop, Stop };

// The plain loop stores every line.
struct StoreAll {
  LineFate fate(const ShortLine&) { return LineFate::Store; }
};

// The filtered loop's steps for a line, when its only filters are trim and skip.
struct CountLines {
  LineCounts counts;
  ROWCAST_INLINE LineFate fate(const ShortLine& line) {
    // Most lines do not begin with '#', so the end line test is mostly skipped.
    if (line.text[0] == '#' && (!counts.skip || counts.line_number + 1 > counts.skip_count) &&
        is_end_line({line.text, line.size + 1})) {
      counts.end_line = true;
      return LineFate::Stop;
    }
    ++counts.line_number;
    if (counts.line_number == 1) return LineFate::Drop;
    if (counts.skip && counts.line_number <= counts.skip_count) return LineFate::Drop;
    if (counts.trim && line.size == 0) return LineFate::Drop;
    return LineFate::Store;
  }
};

// The filter is a copy while the loop runs, so that its counts stay in
// registers, and is given back at the end.
template <class Filter>
ROWCAST_INLINE std::size_t short_records(RunState& run, const FastPlan& plan, const char* bytes, std::size_t available,
                                         Filter& given_filter) {
  Filter filter = given_filter;
  // A noted signal is looked for once for the lines of a block, which take
  // no longer to store than one line takes to read.
  check_signal();
  ShortLineScan scan;
  scan.start(plan.masks, bytes, available);
  ShortLine line;
  std::size_t record_length = plan.record_length;
  LineFate fate = LineFate::Store;
  if (plan.whole_line) {
    std::size_t width = plan.fields[0].width;
    bool utf8_cut = plan.utf8_cut;
    while (scan.next(line)) {
      if ((fate = filter.fate(line)) != LineFate::Store) {
        if (fate == LineFate::Stop) break;
        continue;
      }
      char* place = add_record_place(run, record_length);
      *place = ' ';
      put_text(place + 1, line.text, line.size, width, utf8_cut);
      count_fast_record(run);
    }
    given_filter = filter;
    return scan.taken;
  }
  FieldLoop loop = field_loop(run, plan);
  LeftValue left[kMaxFields];
  while (scan.next(line)) {
    if ((fate = filter.fate(line)) != LineFate::Store) {
      if (fate == LineFate::Stop) break;
      continue;
    }
    char* place = add_record_place(run, record_length);
    *place = ' ';
    finish_record(run, loop, ShortLineCut(line), place + 1, left);
    count_fast_record(run);
  }
  given_filter = filter;
  return scan.taken;
}

}  // namespace

std::size_t build_short_records(RunState& run, const FastPlan& plan, const char* bytes, std::size_t available) {
  StoreAll store_all;
  return short_records(run, plan, bytes, available, store_all);
}

std::size_t build_counted_short_records(RunState& run, const FastPlan& plan, const char* bytes, std::size_t available,
                                        LineCounts& counts) {
  CountLines count_lines{counts};
  std::size_t taken = short_records(run, plan, bytes, available, count_lines);
  counts = count_lines.counts;
  return taken;
}

}  // namespace rowcast
