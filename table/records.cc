// The record builder writes most values with their type's fast writer, in
// the loop below, which takes them in: each value is written at its field's
// full width in 16-byte moves that may run past its place, and the next field
// writes over those bytes, so a record is never cleared first. The values are
// cut from the line without copying it: by the delimiter masks, 64 places at
// a time, or, for a delimiter set of more than 8 characters, one character at
// a time through the set's table. A value that its fast writer refuses is
// written by the general writer once the loop is done, into a place of spaces.
//
// Under -Q the values are cut by the CSV rules. A short line is cut on the
// bits of its delimiters and quotes, which the block scan found together:
// its quotes pair up, and each quoted value is the run inside its quotes. The
// CSV cutter, a character at a time, takes a longer line, a line whose
// delimiter set has more than 8 characters, and a line with a doubled quote
// or text after a closing quote, whose values it puts together in scratch
// room. Under -R the last field's value is the rest of the line; without -Q
// such a line is cut through the set's table.
#include "table/records.h"

#include <cstring>
#include <string>

#include "common/run_state.h"
#include "table/csv_values.h"
#include "table/dates.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/numbers.h"
#include "table/table_writer.h"

namespace rowcast {

static_assert(kMaxCharacterWidth <= 255, "a width fits in a planned field's byte");
static_assert(2 * kMove <= kRecordSlack, "a move may run 31 bytes past its place");
static_assert(kMove <= kLineSlack, "a move may read 16 bytes past a text");

namespace {

// The general writer of the field's type, into a place of spaces.
void put_general(RunState& run, const Field& field, std::string_view value, char* place) {
  std::memset(place, ' ', value_width(field));
  writer_for(field.type)(run, field, value, place);
}

ValueWay way_of(char type, const Settings& settings, DateOrder order) {
  // Under -Z numbers, dates and logical values are left to the general writers.
  if (settings.null_blanks && (type == 'N' || type == 'D' || type == 'L')) return ValueWay::General;
  // Under -M the general memo writer stores memo values, in field order.
  if (settings.memo_text && type == 'M') return ValueWay::General;
  switch (type) {
    case 'N':
      return ValueWay::Numeric;
    case 'D':
      switch (order) {
        case DateOrder::Amer:
          return ValueWay::DateAmer;
        case DateOrder::Ansi:
          return ValueWay::DateAnsi;
        case DateOrder::Other:
          break;
      }
      return ValueWay::DateOther;
    case 'L':
      return ValueWay::Logical;
    case 'M':
      return ValueWay::Memo;
    default:
      return ValueWay::Character;
  }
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

// What the field loop reads of the plan, copied out once: a store through a
// record's place could change any byte in memory as the compiler sees it, so
// members of the plan would be loaded again and again.
struct FieldLoop {
  const PlannedField* fields;
  std::size_t count;
  bool utf8_cut;
};

FieldLoop field_loop(const RecordPlan& plan, std::size_t first = 0) {
  return FieldLoop{plan.fields.data() + first, plan.fields.size() - first, plan.utf8_cut};
}

// A date value by the fast date writer of its order; an empty one has no parts.
template <DateOrder order>
ROWCAST_INLINE bool put_date_value(char* place, const char* text, std::size_t length) {
  if (length == 0) {
    std::memcpy(place, kEmptyDate, kDateWidth);
    return true;
  }
  return put_date<order>(place, text, length);
}

// The values of a line cut by a delimiter set of any size, as the field
// scanner cuts them: runs of delimiters give no empty values.
struct SetCut {
  const DelimSet& delims;
  const char* at;
  const char* end;

  void next(const char*& value, std::size_t& length) {
    while (at != end && delims.contains(*at)) ++at;
    const char* start = at;
    while (at != end && !delims.contains(*at)) ++at;
    value = start;
    length = static_cast<std::size_t>(at - start);
  }
};

// The values of a short line under the CSV rules, from the bits of its
// delimiters and quotes: each value is a run of the line.
struct CsvBitsCut {
  const char* line;
  std::size_t size;
  bool quotes;   // quoted values are read: the quote is no delimiter
  std::uint64_t starts, ends;

  ROWCAST_INLINE void next(const char*& value, std::size_t& length) {
    auto start = static_cast<unsigned>(std::countr_zero(starts));
    if (start == kMaskWidth) {   // the line is used up
      length = 0;
      return;
    }
    auto end = static_cast<unsigned>(std::countr_zero(ends));
    starts &= starts - 1;
    ends &= ends - 1;
    value = line + start;
    length = end - start;
  }

  // The rest of the line from where the next value starts, as written: a
  // quoted value's text starts after its quote, which no delimiter is then.
  void rest(const char*& value, std::size_t& length) const {
    auto start = static_cast<unsigned>(std::countr_zero(starts));
    if (start == kMaskWidth) {
      length = 0;
      return;
    }
    if (quotes && start > 0 && line[start - 1] == '"') --start;
    value = line + start;
    length = size - start;
  }
};

// The values of any line under the CSV rules, quoted values put together
// where they must be in the line's own scratch room, which holds every value
// of the line until the record is written.
struct CsvCut {
  CsvCursor cursor;
  const DelimSet& delims;
  char* pieces;

  void next(const char*& value, std::size_t& length) {
    std::string_view cut;
    if (next_csv_value(cursor, delims, pieces, cut)) value = cut.data();
    length = cut.size();
  }

  void rest(const char*& value, std::size_t& length) const {
    std::string_view cut;
    if (rest_of_csv_line(cursor, cut)) value = cut.data();
    length = cut.size();
  }
};

// The rest of a line cut by the set, from the first character that is no
// delimiter to the end less the delimiters that end it.
struct SetRestCut : SetCut {
  void rest(const char*& value, std::size_t& length) {
    while (at != end && delims.contains(*at)) ++at;
    const char* last = end;
    while (last != at && delims.contains(last[-1])) --last;
    value = at;
    length = static_cast<std::size_t>(last - at);
  }
};

// -R: the values of the cut for every field but the last, which takes the rest of the line.
template <class Cut>
struct RestOfLine {
  Cut cut;
  std::size_t before_last;

  void next(const char*& value, std::size_t& length) {
    if (before_last == 0) {
      cut.rest(value, length);
      return;
    }
    --before_last;
    cut.next(value, length);
  }
};

// No values: the fields after the first in whole-line mode.
struct NoCut {
  void next(const char*&, std::size_t& length) { length = 0; }
};

// Writes every field's value, each taken from the cut.
//
// Which writer writes a value: its type's fast writer, unless that writer
// refuses it, and then the general one. Character, memo and logical values
// always take the fast writer, and so does an empty date; a number only when
// it is an integer of 1 to 15 digits, with its sign and nothing after it; a
// date only when it is three parts of 1 to 4 digits with one date delimiter
// between each two and nothing else, whose month and day take two digits, or
// one part without a date delimiter that begins with at most two digits and
// no sign.
// Under -Z numbers, dates and logical values always take the general writers,
// and under -M memo values, which the memo file stores as they are written.
template <class Cut>
ROWCAST_INLINE void write_values(RunState& run, const FieldLoop& loop, std::size_t first_field, Cut cut, char* place) {
  LeftValue left[kMaxFields];
  std::size_t left_count = 0;
  const PlannedField* fields = loop.fields;
  std::size_t count = loop.count;
  bool utf8_cut = loop.utf8_cut;
  for (std::size_t i = 0; i < count; ++i) {
    const PlannedField field = fields[i];
    const char* text = kSpaces;   // a missing value: no bytes, at a place that can be read
    std::size_t length = 0;
    cut.next(text, length);
    auto leave = [&] { left[left_count++] = LeftValue{first_field + i, text, length, place}; };
    if (field.way > ValueWay::General) __builtin_unreachable();   // the plan holds no other way
    switch (field.way) {
      case ValueWay::Character:
        put_text(place, text, length, field.width, utf8_cut);
        break;
      case ValueWay::Numeric:
        if (!put_integer(place, text, length, field.width, field.decimals)) leave();
        break;
      case ValueWay::DateAmer:
        if (!put_date_value<DateOrder::Amer>(place, text, length)) leave();
        break;
      case ValueWay::DateAnsi:
        if (!put_date_value<DateOrder::Ansi>(place, text, length)) leave();
        break;
      case ValueWay::DateOther:
        if (!put_date_value<DateOrder::Other>(place, text, length)) leave();
        break;
      case ValueWay::Logical:
        put_logical(place, text, length);
        break;
      case ValueWay::Memo:
        put_memo(place);
        break;
      case ValueWay::General:
        leave();
        break;
      default:
        __builtin_unreachable();   // every way is above
    }
    place += field.width;
  }
  for (std::size_t i = 0; i < left_count; ++i) {
    const LeftValue& value = left[i];
    put_general(run, run.table.fields[value.field], std::string_view(value.text, value.length), value.place);
  }
}

// The place of a new record, after its deletion flag.
ROWCAST_INLINE char* start_record(RunState& run, const RecordPlan& plan) {
  char* place = add_record_place(run, plan.record_length);
  *place = ' ';
  return place + 1;
}

// The record is counted once every value is written, its memo text in the
// memo file among them, and records go to the file a block of whole records
// at a time, so it only ever receives whole records.
void end_record(RunState& run) {
  count_record(run);
  if (run.table.pending_size >= kRecordBlockSize) write_pending_records(run);
}

// Whole-line mode: the line is the value of field 1, written as characters
// whatever field 1's type; fields after the first, possible only with -X,
// get the missing value.
ROWCAST_INLINE void write_whole_line(RunState& run, const RecordPlan& plan, const char* text, std::size_t size,
                                     char* place) {
  if (plan.fields.empty()) return;
  put_text(place, text, size, plan.fields[0].width, plan.utf8_cut);
  if (plan.fields.size() > 1) write_values(run, field_loop(plan, 1), 1, NoCut{}, place + plan.fields[0].width);
}

// Writes the values of a cut, the last field taking the rest of the line under -R.
template <class Cut>
ROWCAST_INLINE void write_cut(RunState& run, const RecordPlan& plan, Cut cut, char* place) {
  if (plan.rest_of_line && !plan.fields.empty()) {
    write_values(run, field_loop(plan), 0, RestOfLine<Cut>{cut, plan.fields.size() - 1}, place);
  } else {
    write_values(run, field_loop(plan), 0, cut, place);
  }
}

// The values of a short line under the CSV rules, by the bits of its
// delimiters (none past its end) and quotes; false, with nothing written, when
// a quoted value holds more than its text between its quotes.
ROWCAST_INLINE bool write_csv_bits(RunState& run, const RecordPlan& plan, const char* text, std::size_t size,
                                   std::uint64_t delims, std::uint64_t quotes, char* place) {
  CsvBitsCut cut{text, size, plan.csv_quotes, 0, 0};
  if (csv_value_bits(delims, quotes, static_cast<unsigned>(size), cut.starts, cut.ends) != CsvBits::Values) {
    return false;
  }
  write_cut(run, plan, cut, place);
  return true;
}

// The values of any line under the CSV rules, by the cutter.
void write_csv_values(RunState& run, const RecordPlan& plan, std::string_view text, char* place) {
  // Each value put together is shorter than its text, and the fast writers
  // may read past a value as they may past a line.
  run.csv_scratch.resize(text.size() + kLineSlack);
  write_cut(run, plan, CsvCut{CsvCursor{text}, plan.delims, run.csv_scratch.data()}, place);
}

// The records of short lines from the block scan under the CSV rules, at
// their places: kept apart from the loop of the other short lines, whose
// registers it would take.
[[gnu::noinline]] void write_short_csv_lines(RunState& run, const RecordPlan& plan, const ShortLine* lines,
                                             std::size_t count, char* place) {
  for (const ShortLine* line = lines; line != lines + count; ++line, place += plan.record_length) {
    *place = ' ';
    std::uint64_t delims = line->delims & ((std::uint64_t{1} << line->size) - 1);
    if (!write_csv_bits(run, plan, line->text, line->size, delims, line->quotes, place + 1)) {
      write_csv_values(run, plan, std::string_view(line->text, line->size), place + 1);
    }
  }
}

}  // namespace

void plan_records(RunState& run) {
  const TableState& table = run.table;
  const Settings& settings = run.settings;
  RecordPlan& plan = run.record_plan;
  plan.whole_line = table.whole_line;
  plan.utf8_cut = settings.utf8_cut;
  plan.date_order = settings.date_order;
  plan.record_length = table.record_length;
  plan.fields.clear();
  for (const Field& field : table.fields) {
    plan.fields.push_back(PlannedField{way_of(field.type, settings, settings.date_order),
                                       static_cast<std::uint8_t>(field.width),
                                       static_cast<std::uint8_t>(field.decimals)});
  }
  plan.delims = DelimSet(settings.data_delims);
  plan.csv = settings.csv;
  plan.rest_of_line = settings.rest_of_line && !table.whole_line;
  // In whole-line mode the delimiter set plays no part in the values. Under
  // the CSV rules the block scan finds the quotes too, and the delimiters
  // tell which quotes open a value: the lines that go on need both.
  plan.csv_quotes = settings.csv && !plan.delims.contains('"');
  std::string_view mask_set = table.whole_line && !settings.csv ? std::string_view() : settings.data_delims;
  plan.masks_usable = make_delimiter_masks(mask_set, plan.masks, has_wide_compares(), plan.csv_quotes);
  // The rest of a line cut by the set starts where the set's cut stands.
  if (plan.rest_of_line && !plan.csv) plan.masks_usable = false;
}

void store_line(RunState& run, std::string_view text) {
  const RecordPlan& plan = run.record_plan;
  char* place = start_record(run, plan);
  if (plan.whole_line) {
    write_whole_line(run, plan, text.data(), text.size(), place);
  } else if (plan.csv) {
    std::size_t size = text.size();
    bool by_bits = false;
    if (plan.masks_usable && size < kMaskWidth) {
      std::uint64_t delims = plan.masks.find_mask(plan.masks, text.data(), size) & ((std::uint64_t{1} << size) - 1);
      std::uint64_t quotes = plan.csv_quotes ? plan.masks.find_quotes(plan.masks, text.data(), size) : 0;
      by_bits = write_csv_bits(run, plan, text.data(), size, delims, quotes, place);
    }
    if (!by_bits) write_csv_values(run, plan, text, place);
  } else if (!plan.masks_usable) {
    write_cut(run, plan, SetRestCut{{plan.delims, text.data(), text.data() + text.size()}}, place);
  } else if (text.size() < kMaskWidth) {
    ShortLine line{text.data(), text.size(), plan.masks.find_mask(plan.masks, text.data(), text.size())};
    write_values(run, field_loop(plan), 0, ShortLineCut(line), place);
  } else {
    write_values(run, field_loop(plan), 0, LongLineCut(plan.masks, text.data(), text.size()), place);
  }
  end_record(run);
}

void store_short_lines(RunState& run, const ShortLine* lines, std::size_t count) {
  const RecordPlan& plan = run.record_plan;
  const ShortLine* end = lines + count;
  // The records of the lines are placed together, and counted after them;
  // the block of records waiting goes to the stream first when they would
  // fill it, so that its room need not grow.
  std::size_t record_length = plan.record_length;
  if (run.table.pending_size + count * record_length >= kRecordBlockSize) write_pending_records(run);
  char* place = add_record_place(run, count * record_length);
  if (plan.whole_line && plan.fields.size() == 1) {
    // Most whole-line tables have one field, which takes the line.
    std::size_t width = plan.fields[0].width;
    bool utf8_cut = plan.utf8_cut;
    for (const ShortLine* line = lines; line != end; ++line, place += record_length) {
      *place = ' ';
      put_text(place + 1, line->text, line->size, width, utf8_cut);
    }
  } else if (plan.whole_line) {
    for (const ShortLine* line = lines; line != end; ++line, place += record_length) {
      *place = ' ';
      write_whole_line(run, plan, line->text, line->size, place + 1);
    }
  } else if (plan.csv) {
    write_short_csv_lines(run, plan, lines, count, place);
  } else {
    FieldLoop loop = field_loop(plan);
    for (const ShortLine* line = lines; line != end; ++line, place += record_length) {
      *place = ' ';
      write_values(run, loop, 0, ShortLineCut(*line), place + 1);
    }
  }
  count_records(run, count);
  if (run.table.pending_size >= kRecordBlockSize) write_pending_records(run);
}

const DelimiterMasks* block_scan_masks(const RunState& run) {
  return run.record_plan.masks_usable ? &run.record_plan.masks : nullptr;
}

void build_record(RunState& run, const char* line) {
  std::string& text = run.line_scratch;
  text.assign(line);
  std::size_t size = text.size();
  text.append(kLineSlack, '\0');
  store_line(run, std::string_view(text.data(), size));
}

}  // namespace rowcast
