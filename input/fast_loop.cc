// The fast loop builds the same records as the general record builder with
// far less work per line. It takes short lines (less than 64 characters) where
// the read block holds them: each 64 bytes of the block are looked at once,
// by vector compares that give one bit per byte for the delimiters, the
// newlines and the NUL bytes, and each line's bits are shifted out of them.
// The line is never cut or copied: a value starts where a clear bit follows a
// set one and ends at the next set bit. Every value is written at its field's
// full width in 16-byte moves that may run past its place; the next field
// writes over those bytes, so a record is never cleared first. Character,
// memo and logical values, integers of 1 to 15 digits (their own digits) and
// dates of three parts of 1 to 4 digits are written here, and under -Z only
// character and memo values; under -M memo values are not. A filtered read whose only filters are trim and
// skip takes its steps here too; the plain and the filtered loop hand every
// other line over one at a time, and one that holds no NUL byte and is not
// expanded by detab is still written here, from its whole length.
//
// Sent to the general code: every line of a read whose delimiter set has more
// than 8 characters (the newline not counted), whose table has more than one
// field in whole-line mode, or a field whose width or decimals are out of their
// limits; every line that holds a NUL byte or that detab expands; and, as
// single values written after the field loop, every other numeric or date
// value, and under -M every memo value, which the general writers write into
// a place of spaces in field order.
#include "input/fast_loop.h"

#include <cstring>
#include <string_view>

#include "common/process.h"
#include "common/run_state.h"
#include "input/fast_values.h"
#include "input/line_reader.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

using namespace fast_values;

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

FastKind kind_of(char type, const Settings& settings) {
  // Under -Z numbers, dates and logical values are left to the general writers.
  if (settings.null_blanks && (type == 'N' || type == 'D' || type == 'L')) return FastKind::General;
  // Under -M memo values are stored by the general writer, in field order.
  if (settings.memo_text && type == 'M') return FastKind::General;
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
    plan.fields.push_back(FastField{kind_of(field.type, run.settings),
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

// The plain loop stores every line.
struct StoreAll {
  LineFate fate(const ShortLine&) { return LineFate::Store; }
};

// The filtered loop's steps for a line, when its only filters are trim and skip.
struct CountLines {
  LineCounts counts;
  ROWCAST_INLINE LineFate fate(const ShortLine& line) {
    return filtered_line_fate(counts, {line.text, line.size + 1});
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
