// Proves the record builder's fast writers equal to its general ones: arbitrary
// lines through the record builder, for arbitrary field layouts and settings,
// must give the bytes of the plain general statement of the rule below, which
// cuts each line with the field scanner and writes every value with its
// type's general writer.
//
// The input's first bytes choose the settings (-C's UTF-8 cut, -Z, -N, -X, -R
// and the date order, given to -Y as a word), a data delimiter set (the
// default one or up to 50 bytes of the input), whether -Q, with a piece of the
// input as its argument, cuts by the CSV rules (its set then replaced or
// extended by the input's bytes, or left as -Q made it), and up to 12 fields
// of any type letter, width and decimals, which go through the same
// validation as the field words, and the sizes of the reads. The rest of the
// input is the data. Under -Q the general statement is a cut of its own, a
// character at a time, and so is its joining of the lines that go on.
//
// Each line of the data, cut at its newlines, goes through the record
// builder, with the delimiter masks' compares of 32 bytes and of 16, and
// through the general statement. Then the whole data is read twice as a
// stream, in reads of the chosen sizes: once by the line reader with the
// plain or the filtered loop (with skip, trim, verbose, ignore and detab),
// whose block scan hands short lines to the record builder with their
// delimiters, and once line by line through the general statement, as the
// plain or the filtered loop would store them. Under -Q, a small data is also
// read in reads of every size up to its length, so that a quoted newline
// falls at every place of a read.
//
// Each word of each line (cut at blanks) also goes through the numeric
// writer's two ways for every numeric field: where the digits read make the
// number, the bytes must be those the double gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "run/options.h"
#include "common/run_state.h"
#include "input/delimiters.h"
#include "common/line_masks.h"
#include "common/text.h"
#include "input/line_reader.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/numbers.h"
#include "table/records.h"

namespace rowcast {
namespace {

constexpr std::size_t kMaxFuzzFields = 12;
// Under -Q, data of at most this many bytes is also read in reads of every size.
constexpr std::size_t kEveryReadSize = 96;

std::FILE* dev_null = nullptr;

void print_bytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s \"", label);
  for (char c : bytes) std::fprintf(stderr, c >= ' ' && c < 127 ? "%c" : "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"\n");
}

[[noreturn]] void fail(const RunState& run, std::string_view line, std::string_view general, std::string_view fast) {
  std::fprintf(stderr, "fast_loop_fuzz: the record builder's record differs from the general one\n");
  for (const Field& field : run.table.fields) {
    std::fprintf(stderr, "  field %s,%c,%d,%d\n", field.name.c_str(), field.type, field.width, field.decimals);
  }
  print_bytes("  delimiters", run.settings.data_delims);
  std::fprintf(stderr, "  whole line %d, UTF-8 cut %d, -Z %d, -N %d, date order %d, -Q %d, -R %d\n",
               run.table.whole_line, run.settings.utf8_cut, run.settings.null_blanks, run.settings.empty_numeric_stars,
               static_cast<int>(run.settings.date_order), run.settings.csv, run.settings.rest_of_line);
  print_bytes("  line", line);
  print_bytes("  general       ", general);
  print_bytes("  record builder", fast);
  std::abort();
}

// The settings and fields of one run, as the options, DATE, DELIM and the
// field words would make them.
bool make_layout(RunState& run, FuzzedDataProvider& input) {
  Settings& s = run.settings;
  s.utf8_cut = input.ConsumeBool();
  s.null_blanks = input.ConsumeBool();
  s.empty_numeric_stars = input.ConsumeBool();
  s.whole_line_run = input.ConsumeBool();
  s.rest_of_line = input.ConsumeBool();
  apply_options(run, "-Y" + std::string(input.PickValueInArray({"", "ansi", "AMERICAN", "euro", " Ansi"})));
  if (input.ConsumeBool()) apply_options(run, "-Q" + input.ConsumeRandomLengthString(6));
  if (input.ConsumeBool()) {
    std::string delims = input.ConsumeRandomLengthString(kMaxDataDelims);
    delims.erase(std::remove(delims.begin(), delims.end(), '\0'), delims.end());
    // Under -Q, most sets add to the CSV delimiter, the quote among them at times.
    if (s.csv && input.ConsumeBool()) delims.insert(0, s.data_delims);
    s.data_delims = delims.substr(0, kMaxDataDelims);
  }
  run.table.memo_pending = false;   // no memo file is made
  std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, kMaxFuzzFields);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      Field& field = run.current_field;
      field.name = "F" + std::to_string(i + 1);
      field.type = input.PickValueInArray({'C', 'N', 'D', 'L', 'M', 'x'});
      field.width = input.ConsumeIntegral<std::int16_t>();
      if (input.ConsumeBool()) field.width = input.ConsumeIntegralInRange<std::int16_t>(0, 24);
      field.decimals = input.ConsumeIntegralInRange<std::int16_t>(-2, 20);
      validate_current_field(run);
    }
  } catch (const RunEnd&) {
    return false;
  }
  TableState& table = run.table;
  table.record_length = 1;
  for (const Field& field : table.fields) table.record_length += value_width(field);
  table.whole_line = s.whole_line_run || (table.fields.size() == 1 && table.fields[0].type == 'C');
  return true;
}

// The numeric writer's way from the digits read, where it takes the value,
// against its way from the double.
void compare_number_ways(RunState& run, std::string_view line) {
  for (std::size_t start = 0; start < line.size();) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    std::string_view value = line.substr(start, end - start);
    start = end + 1;
    Decimal number = read_decimal(value, NumberForm::Fraction);
    for (const Field& field : run.table.fields) {
      if (field.type != 'N' || field.width < 1) continue;
      std::string from_digits(static_cast<std::size_t>(field.width), ' ');
      if (!write_numeric_from_digits(field, number, from_digits.data())) continue;
      std::string from_double(static_cast<std::size_t>(field.width), ' ');
      write_numeric_from_double(run, field, value, number, from_double.data());
      if (from_digits != from_double) {
        std::fprintf(stderr, "fast_loop_fuzz: the numeric field %d,%d gets other bytes from the digits than from the double\n",
                     field.width, field.decimals);
        print_bytes("  value      ", value);
        print_bytes("  from digits", from_digits);
        print_bytes("  from double", from_double);
        std::abort();
      }
    }
  }
}

// A line cut by the CSV rules, a character at a time: its values, quotes
// taken off, and the place where each value starts as written.
struct CsvLine {
  std::vector<std::string> values;
  std::vector<std::size_t> starts;
  bool open = false;   // the line ends inside a quoted value
};

CsvLine csv_line(std::string_view text, const DelimSet& delims) {
  enum { Start, Unquoted, Quoted, QuoteSeen } place = Start;
  CsvLine cut;
  std::string value;
  cut.starts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool quote = c == '"' && !delims.contains(c);
    if (place == Quoted) {
      if (quote) {
        place = QuoteSeen;
      } else {
        value += c;
      }
      continue;
    }
    if (place == QuoteSeen && quote) {
      value += c;   // a doubled quote
      place = Quoted;
      continue;
    }
    if (delims.contains(c)) {
      cut.values.push_back(value);
      value.clear();
      cut.starts.push_back(i + 1);
      place = Start;
    } else if (place == Start && quote) {
      place = Quoted;
    } else {
      value += c;
      place = Unquoted;
    }
  }
  cut.values.push_back(value);
  cut.open = place == Quoted;
  return cut;
}

// The general statement of the record builder's rule: the record laid out
// blank, the line cut in place by the field scanner, each value written by
// its type's general writer; in whole-line mode the line is field 1's value,
// written as characters, and the fields after it get the missing value.
//
// Under -R the last field's value is the rest of the line: from where its
// token would start, less the delimiters at the line's end; under -Q from
// where its value starts, as written.
std::string general_record(RunState& run, std::string_view text) {
  const std::vector<Field>& fields = run.table.fields;
  const Settings& s = run.settings;
  std::string line(text);
  std::string record(run.table.record_length, ' ');
  char* place = record.data() + 1;
  DelimSet delims(s.data_delims);
  bool rest = s.rest_of_line && !fields.empty();
  if (run.table.whole_line) {
    if (!fields.empty()) {
      place = write_character(run, fields[0], line, place);
      for (std::size_t i = 1; i < fields.size(); ++i) place = writer_for(fields[i].type)(run, fields[i], {}, place);
    }
  } else if (s.csv) {
    CsvLine cut = csv_line(text, delims);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string_view value;
      if (rest && i + 1 == fields.size()) {
        if (i < cut.values.size()) value = text.substr(cut.starts[i]);
      } else if (i < cut.values.size()) {
        value = cut.values[i];
      }
      place = writer_for(fields[i].type)(run, fields[i], value, place);
    }
  } else {
    char* start = line.data();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string_view value;
      if (rest && i + 1 == fields.size()) {
        // Where the scanner stands, in the line as it was before the cut.
        std::size_t at = start != nullptr ? 0 : run.field_scanner.position - line.data();
        while (at < text.size() && delims.contains(text[at])) ++at;
        std::size_t end = text.size();
        while (end > at && delims.contains(text[end - 1])) --end;
        value = text.substr(at, end - at);
      } else {
        value = next_token(run.field_scanner, start, delims);
      }
      place = writer_for(fields[i].type)(run, fields[i], value, place);
      start = nullptr;
    }
  }
  return record;
}

// The bytes of the one record that `build` appends.
template <class Build>
std::string one_record(RunState& run, Build build) {
  TableState& table = run.table;
  table.pending_size = 0;
  build();
  return std::string(table.pending_records.get(), table.pending_size);
}

// A stream whose reads give the sizes of `sizes` in turn (0: an interrupted
// read, after which the next read gives what it can).
struct ChoppedStream {
  std::string_view data;
  std::string_view sizes;
  std::size_t at = 0, next_size = 0;
  bool interrupted = false;
};

long chopped_read(LineSource& source, char* into, std::size_t room) {
  auto& stream = *static_cast<ChoppedStream*>(source.context);
  std::size_t size = room;
  if (!stream.sizes.empty() && !stream.interrupted) {
    size = static_cast<unsigned char>(stream.sizes[stream.next_size++ % stream.sizes.size()]);
  }
  stream.interrupted = size == 0;
  if (size == 0) {
    errno = EINTR;
    return -1;
  }
  size = std::min({size, room, stream.data.size() - stream.at});
  std::memcpy(into, stream.data.data() + stream.at, size);
  stream.at += size;
  return static_cast<long>(size);
}

void open_chopped(LineSource& source, std::FILE* file, ChoppedStream& stream) {
  open_line_source(source, file);
  source.read_bytes = chopped_read;
  source.context = &stream;
}

// The records of a whole read through the line reader and the record builder.
std::string read_through_loops(RunState& run, std::FILE* file, ChoppedStream stream) {
  open_chopped(run.standard_input, file, stream);
  run.table.pending_size = 0;
  read_lines(run, file);
  return std::string(run.table.pending_records.get(), run.table.pending_size);
}

// The same records, line by line through the line reader's general read and
// the general statement, with the filtered loop's steps: an end line past the
// skipped lines stops the read; the first line, the skipped ones and, under
// trim, empty ones and, under ignore, ones that hold the ignore string are
// dropped; under detab the expanded text is stored.
// `lines_read` is the number of lines read before an end line or the end of the stream.
std::string read_through_builder(RunState& run, std::FILE* file, ChoppedStream stream, bool filtered,
                                 int& lines_read) {
  const Settings& s = run.settings;
  LineSource source;
  open_chopped(source, file, stream);
  std::string_view part;
  std::string general, line, expanded_buffer;
  DelimSet delims(s.data_delims);
  int number = 1;
  for (; read_line(source, part); ++number) {
    // Under -Q a line whose text ends inside a quoted value goes on with the
    // next one, until a part holds a NUL byte, the quote closes or the stream ends.
    line.assign(part);
    while (s.csv && line.find('\0') == std::string::npos &&
           csv_line(std::string_view(line).substr(0, line.size() - 1), delims).open && read_line(source, part)) {
      line.append(part);
    }
    std::string_view as_read = std::string_view(line).substr(0, line.find('\0'));
    if (filtered) {
      if ((!s.skip || number > s.skip_count) && is_end_line(as_read)) break;
      if (number == 1 || (s.skip && number <= s.skip_count) || (s.trim && as_read.substr(0, 1) == "\n")) continue;
      if (s.ignore && as_read.find(s.ignore_string) != std::string_view::npos) continue;
    }
    // The text ends at the newline, or at a NUL byte before it.
    std::string_view text = std::string_view(line).substr(0, std::min(line.find('\0'), line.size() - 1));
    std::string expanded;
    if (filtered && s.detab) expanded.assign(detab(text, s.tab_count, expanded_buffer));
    general.append(general_record(run, filtered && s.detab ? std::string_view(expanded) : text));
  }
  lines_read = number - 1;
  return general;
}

void compare_reads(RunState& run, std::string_view data, std::string_view sizes, std::string_view other_sizes) {
  std::FILE* file = dev_null;
  run.in = file;
  const Settings& s = run.settings;
  bool filtered = s.skip || s.trim || s.verbose || s.ignore || s.detab;
  std::string fast = read_through_loops(run, file, ChoppedStream{data, sizes});
  int fast_consumed = run.consumed_count;
  int lines_read = 0;
  std::string general = read_through_builder(run, file, ChoppedStream{data, other_sizes}, filtered, lines_read);
  if (general != fast) fail(run, data, general, fast);
  // The filtered loop leaves the number of lines it read past the skipped ones, for the script.
  if (filtered && fast_consumed != lines_read - s.skip_count) {
    fail(run, data, "consumed " + std::to_string(lines_read - s.skip_count), "consumed " + std::to_string(fast_consumed));
  }
  // Lines that go on, with their quoted newlines at every place of a read.
  if (!run.settings.csv || data.size() > kEveryReadSize) return;
  for (std::size_t size = 1; size <= data.size(); ++size) {
    char read_size = static_cast<char>(size);
    fast = read_through_loops(run, file, ChoppedStream{data, std::string_view(&read_size, 1)});
    if (general != fast) fail(run, data, general, fast);
  }
}

void fuzz_one(FuzzedDataProvider& input) {
  RunState run;
  run.out = dev_null;
  if (!make_layout(run, input)) return;
  plan_records(run);
  RecordPlan& plan = run.record_plan;
  // The compares of 16 bytes, which a processor with wider ones does not take.
  DelimiterMasks wide_masks = plan.masks, narrow_masks;
  bool narrow = plan.masks_usable && has_wide_compares() &&
                make_delimiter_masks(run.table.whole_line && !run.settings.csv ? "" : run.settings.data_delims,
                                     narrow_masks, false, plan.csv_quotes);
  int filters = input.ConsumeIntegralInRange<int>(0, 31);   // skip, trim, verbose, ignore, detab
  int skip_count = input.ConsumeIntegralInRange<int>(-2, 4);
  std::string ignore_string = input.ConsumeRandomLengthString(3);
  ignore_string.erase(std::remove(ignore_string.begin(), ignore_string.end(), '\0'), ignore_string.end());
  auto tab_count = input.ConsumeIntegralInRange<std::int16_t>(-2, 9);
  std::string sizes = input.ConsumeRandomLengthString(8);
  std::string other_sizes = input.ConsumeRandomLengthString(8);
  std::string data = input.ConsumeRemainingBytesAsString();
  std::string fast_line;
  for (std::size_t start = 0; start < data.size();) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    // The reader gives the record builder no text that holds a NUL byte.
    if (line.find('\0') != std::string_view::npos) continue;
    compare_number_ways(run, line);
    std::string general = general_record(run, line);
    // Past the line, bytes that could pass for more of it, as the read block holds.
    fast_line.assign(line);
    fast_line.append(kLineSlack, '7');
    std::string fast = one_record(run, [&] { store_line(run, std::string_view(fast_line.data(), line.size())); });
    if (general != fast) fail(run, line, general, fast);
    if (narrow) {
      plan.masks = narrow_masks;
      fast = one_record(run, [&] { store_line(run, std::string_view(fast_line.data(), line.size())); });
      plan.masks = wide_masks;
      if (general != fast) fail(run, line, general, fast);
    }
  }
  run.settings.skip = (filters & 1) != 0;
  run.settings.skip_count = skip_count;
  run.settings.trim = (filters & 2) != 0;
  run.settings.verbose = (filters & 4) != 0;
  run.settings.ignore = (filters & 8) != 0 && !ignore_string.empty();
  run.settings.ignore_string = ignore_string;
  run.settings.detab = (filters & 16) != 0;
  run.settings.tab_count = tab_count;
  compare_reads(run, data, sizes, other_sizes);
}

}  // namespace
}  // namespace rowcast

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rowcast::dev_null = std::fopen("/dev/null", "w");
  if (rowcast::dev_null == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  rowcast::fuzz_one(input);
  return 0;
}
