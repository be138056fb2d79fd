// The record builder writes most values with their type's fast writer, in
// the loop below, which takes them in: each value is written at its field's
// full width in 16-byte moves that may run past its place, and the next field
// writes over those bytes, so a record is never cleared first. The values are
// cut from the line without copying it: by the delimiter masks, 64 places at
// a time, or, for a delimiter set of more than 8 characters, one character at
// a time through the set's table. A value that its fast writer refuses is
// written by the general writer once the loop is done, into a place of spaces.
#include "table/records.h"

#include <cstring>
#include <string>

#include "common/run_state.h"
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

ValueWay way_of(char type, bool null_blanks, DateOrder order) {
  // Under -Z numbers, dates and logical values are left to the general writers.
  if (null_blanks && (type == 'N' || type == 'D' || type == 'L')) return ValueWay::General;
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
// Under -Z numbers, dates and logical values always take the general writers.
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

// The record is counted, and records go to the stream a block of whole
// records at a time; in safe mode straight to the file, so it only ever
// receives whole records.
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
    plan.fields.push_back(PlannedField{way_of(field.type, settings.null_blanks, settings.date_order), static_cast<std::uint8_t>(field.width),
                                       static_cast<std::uint8_t>(field.decimals)});
  }
  plan.delims = DelimSet(settings.data_delims);
  // In whole-line mode the delimiter set plays no part.
  plan.masks_usable = make_delimiter_masks(table.whole_line ? std::string_view() : settings.data_delims, plan.masks);
}

void store_line(RunState& run, std::string_view text) {
  const RecordPlan& plan = run.record_plan;
  char* place = start_record(run, plan);
  if (plan.whole_line) {
    write_whole_line(run, plan, text.data(), text.size(), place);
  } else if (!plan.masks_usable) {
    write_values(run, field_loop(plan), 0, SetCut{plan.delims, text.data(), text.data() + text.size()}, place);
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
