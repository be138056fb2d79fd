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

#include <cstring>
#include <utility>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/run_state.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

constexpr std::size_t kMove = 16;
constexpr char kSpaces[kMove + 1] = "                ";
constexpr char kZeros[kMove + 1] = "0000000000000000";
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

void move16(char* to, const char* from) { std::memcpy(to, from, kMove); }

void put_two_digits(unsigned value, char* place) { std::memcpy(place, &kTwoDigits[2 * value], 2); }

unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// Spaces over [from, to) of a place, and up to 15 bytes past it.
void put_spaces(char* place, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += kMove) move16(place + i, kSpaces);
}

// A text cut or padded to the width, under UTF-8 never inside a character.
char* put_text(char* place, const char* text, std::size_t size, std::size_t width, bool utf8_cut) {
  std::size_t copy = size;
  if (size > width) copy = utf8_cut ? utf8_cut_length(std::string_view(text, size), width) : width;
  for (std::size_t i = 0; i < copy; i += kMove) move16(place + i, text + i);
  put_spaces(place, copy, width);
  return place + width;
}

template <unsigned N>
std::uint64_t find_mask(const FastPlan& plan, const char* text, std::size_t size) {
  std::size_t scanned = size < 64 ? size : 64;
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const auto* delims = reinterpret_cast<const __m128i*>(plan.delim_vectors);
  for (std::size_t at = 0; at < scanned; at += kMove) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    __m128i found = _mm_setzero_si128();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_load_si128(delims + I)))), ...);
    }(std::make_index_sequence<N>{});
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << at;
  }
#else
  for (std::size_t at = 0; at < scanned; ++at) {
    for (unsigned i = 0; i < N; ++i) {
      if (static_cast<unsigned char>(text[at]) == plan.delims[i]) mask |= std::uint64_t{1} << at;
    }
  }
#endif
  if (size < 64) mask |= ~std::uint64_t{0} << size;
  return mask;
}

constexpr MaskFinder kMaskFinders[kFastDelimsMax + 1] = {
    find_mask<0>, find_mask<1>, find_mask<2>, find_mask<3>, find_mask<4>,
    find_mask<5>, find_mask<6>, find_mask<7>, find_mask<8>,
};

// The values of one line, as the field scanner gives them, 64 places at a time.
struct LineCut {
  const FastPlan& plan;
  const char* line;
  std::size_t size;
  std::size_t base = 0;   // the first place that `mask` covers
  std::uint64_t mask;
  std::size_t place = 0;  // where the search for the next value starts

  LineCut(const FastPlan& p, const char* l, std::size_t s) : plan(p), line(l), size(s), mask(p.find_mask(p, l, s)) {}

  // The first place from `place` on whose bit is `delimiter`; the size when none.
  std::size_t find(bool delimiter) {
    for (;;) {
      std::uint64_t bits = (delimiter ? mask : ~mask) & (~std::uint64_t{0} << (place - base));
      if (bits != 0) return base + static_cast<std::size_t>(__builtin_ctzll(bits));
      base += 64;
      place = base;
      if (base >= size) {
        mask = ~std::uint64_t{0};   // past the end every place is a delimiter
        return size;
      }
      mask = plan.find_mask(plan, line + base, size - base);
    }
  }

  // False when the line holds no further value.
  bool next(std::string_view& value) {
    std::size_t start = find(false);
    if (start >= size) return false;
    place = start;
    std::size_t end = find(true);
    value = std::string_view(line + start, end - start);
    place = end;
    return true;
  }
};

// An integer, its sign and 1 to 15 digits with nothing after them, is its own
// double and its own 16-digit rounding, so its digits are written as they
// stand. False, with nothing written, for any other value.
bool put_integer(char* place, std::string_view value, const FastField& field) {
  const char* digits = value.data();
  std::size_t count = value.size();
  bool negative = false;
  if (count != 0 && (*digits == '-' || *digits == '+')) {
    negative = *digits == '-';
    ++digits;
    --count;
  }
  if (count == 0 || count > 15) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (digit_value(digits[i]) > 9) return false;
  }
  while (count > 1 && *digits == '0') {
    ++digits;
    --count;
  }
  bool minus = negative && *digits != '0';
  std::size_t tail = field.decimals > 0 ? field.decimals + 1u : 0u;
  std::size_t length = (minus ? 1 : 0) + count + tail;
  if (length > field.width) {
    std::memset(place, '*', field.width);
    return true;
  }
  put_spaces(place, 0, field.width);
  char* end_of_digits = place + field.width - tail;
  move16(end_of_digits - count, digits);
  if (tail != 0) {
    *end_of_digits = '.';
    move16(end_of_digits + 1, kZeros);
  }
  if (minus) end_of_digits[-static_cast<std::ptrdiff_t>(count) - 1] = '-';
  return true;
}

// The places of a text of at most 16 bytes that hold a decimal digit, one bit each.
unsigned digit_places(const char* text, std::size_t size) {
#if defined(__SSE2__)
  // Shifted so that '0' to '9' are the ten lowest signed bytes.
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - '0')));
  auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10))));
#else
  unsigned digits = 0;
  for (std::size_t i = 0; i < kMove; ++i) digits |= (digit_value(text[i]) <= 9 ? 1u : 0u) << i;
#endif
  return digits & ((1u << size) - 1);
}

unsigned read_part(const char* digits, std::size_t count) {
  unsigned number = 0;
  for (std::size_t i = 0; i < count; ++i) number = number * 10 + digit_value(digits[i]);
  return number;
}

// A date of three parts of 1 to 4 digits, one date delimiter between each two
// and nothing else, whose month and day take two digits. False, with nothing
// written, for any other value.
bool put_date(char* place, std::string_view value, DateOrder order) {
  std::size_t size = value.size();
  if (size < 5 || size > 14) return false;
  const char* text = value.data();
  // The two places that are no digits, neither first nor last nor side by side.
  unsigned others = ~digit_places(text, size) & ((1u << size) - 1);
  if (others == 0) return false;
  unsigned first = static_cast<unsigned>(__builtin_ctz(others));
  others &= others - 1;
  if (others == 0) return false;
  unsigned second = static_cast<unsigned>(__builtin_ctz(others));
  if ((others & (others - 1)) != 0) return false;
  std::size_t last = size - second - 1;
  if (first < 1 || first > 4 || second - first < 2 || second - first > 5 || last < 1 || last > 4) return false;
  if (!kDateDelims.contains(text[first]) || !kDateDelims.contains(text[second])) return false;
  unsigned parts[3] = {read_part(text, first), read_part(text + first + 1, second - first - 1),
                       read_part(text + second + 1, last)};
  unsigned year = 0, month = 0, day = 0;
  switch (order) {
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
  if (month > 99 || day > 99) return false;
  if (year < 200) year += 1900;
  put_two_digits(year / 100, place);
  put_two_digits(year % 100, place + 2);
  put_two_digits(month, place + 4);
  put_two_digits(day, place + 6);
  return true;
}

// The general writer of the field's type, into a place of spaces.
void put_general(RunState& run, const Field& field, std::string_view value, char* place) {
  std::memset(place, ' ', value_width(field));
  writer_for(field.type)(run, field, value, place);
}

// Under -Z numbers, dates and logical values are left to the general writers.
FastKind kind_of(char type, bool null_blanks) {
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
    plan.fields.push_back(FastField{kind_of(field.type, run.settings.null_blanks), static_cast<std::uint8_t>(field.width),
                                    static_cast<std::uint8_t>(field.decimals)});
  }
  for (char c : run.settings.data_delims) {
    auto code = static_cast<unsigned char>(c);
    if (code == 0 || std::memchr(plan.delims, code, plan.delim_count) != nullptr) continue;
    if (plan.delim_count == kFastDelimsMax) return;
    std::memset(plan.delim_vectors[plan.delim_count], code, sizeof plan.delim_vectors[0]);
    plan.delims[plan.delim_count++] = code;
  }
  plan.find_mask = kMaskFinders[plan.delim_count];
  plan.table_fields = table.fields.data();
  plan.usable = true;
}

namespace {

// Writes every field's value, each taken from `next`, which gives false once
// the line holds no further value.
template <class NextValue>
void write_values(RunState& run, const FastPlan& plan, char* place, NextValue next) {
  bool more = true;
  const Field* table_field = plan.table_fields;
  for (const FastField& field : plan.fields) {
    std::string_view value;
    more = more && next(value);
    switch (field.kind) {
      case FastKind::Character:
        put_text(place, value.data(), value.size(), field.width, plan.utf8_cut);
        break;
      case FastKind::Numeric:
        if (!put_integer(place, value, field)) put_general(run, *table_field, value, place);
        break;
      case FastKind::Date:
        if (value.empty()) {
          std::memcpy(place, "19000000", kDateWidth);   // no parts: year 0, month 0, day 0
        } else if (!put_date(place, value, run.settings.date_order)) {
          put_general(run, *table_field, value, place);
        }
        break;
      case FastKind::Logical: {
        std::string_view rest = value.substr(!value.empty() && value[0] == '.' ? 1 : 0);
        *place = rest.empty() || std::memchr("tTyY1", rest[0], 5) != nullptr ? 'T' : 'F';
        break;
      }
      case FastKind::Memo:
        put_spaces(place, 0, kMemoWidth);
        break;
      case FastKind::General:
        put_general(run, *table_field, value, place);
        break;
    }
    place += field.width;
    ++table_field;
  }
}

}  // namespace

void build_fast_record(RunState& run, const FastPlan& plan, const char* line, std::size_t size) {
  TableState& table = run.table;
  char* place = add_record_place(run, plan.record_length);
  *place++ = ' ';
  if (plan.whole_line) {
    // Whatever field 1's type, the line is written as characters.
    put_text(place, line, size, plan.fields[0].width, plan.utf8_cut);
  } else if (size < 64) {
    // One mask holds the whole line, and a delimiter past its end: each value
    // starts at a place whose bit is clear after a set one, and ends at the
    // next set bit after a clear one.
    std::uint64_t delims = plan.find_mask(plan, line, size);
    std::uint64_t after_delim = (delims << 1) | 1;
    std::uint64_t starts = ~delims & after_delim, ends = delims & ~after_delim;
    write_values(run, plan, place, [&](std::string_view& value) {
      if (starts == 0) return false;
      auto start = static_cast<std::size_t>(__builtin_ctzll(starts));
      auto end = static_cast<std::size_t>(__builtin_ctzll(ends));
      starts &= starts - 1;
      ends &= ends - 1;
      value = std::string_view(line + start, end - start);
      return true;
    });
  } else {
    LineCut cut(plan, line, size);
    write_values(run, plan, place, [&](std::string_view& value) { return cut.next(value); });
  }
  count_record(run);
  if (table.pending_size >= kLargeBufferSize) write_pending_records(run);
}

}  // namespace rowcast
