#include "input/line_reader.h"

#include <sys/stat.h>

#include <cstring>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"
#include "input/joined_lines.h"
#include "table/csv_values.h"
#include "table/records.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

// The length of the line's text: up to its first NUL byte, else up to its newline.
std::size_t text_length(std::string_view line) {
  const void* nul = std::memchr(line.data(), '\0', line.size());
  return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()) : line.size() - 1;
}

bool is_open_table(const RunState& run, std::FILE* stream) {
  struct stat input, table;
  return run.table.open && fstat(fileno(stream), &input) == 0 && fstat(fileno(run.table.stream), &table) == 0 &&
         input.st_dev == table.st_dev && input.st_ino == table.st_ino;
}

bool filters_on(const Settings& s) { return s.trim || s.detab || s.verbose || s.skip || s.safe || s.ignore; }

// The filtered loop's count of lines and the setting of its first steps
// that is not a template's argument.
struct LineCounts {
  int skip_count = 0;
  int line_number = 0;   // lines read, as the filtered loop numbers them
};

enum class LineFate { Store, Drop, Stop };

// The filtered loop's first steps for a line as read (its newline included,
// cut at its first NUL byte): an end line stops the read, and the first line,
// the skipped lines and, under trim, empty lines are dropped. Trim and skip
// are the template's arguments, so that a short line's steps are few.
template <bool trim, bool skip>
[[gnu::always_inline]] inline LineFate first_steps(LineCounts& counts, std::string_view as_read) {
  // Most lines begin with neither '#' nor a newline ('\n' < '#'), so one
  // compare mostly skips both the end line test and the empty line test.
  bool past_skipped = !skip || counts.line_number + 1 > counts.skip_count;
  unsigned char first = as_read.empty() ? 0 : static_cast<unsigned char>(as_read[0]);
  bool rare = !as_read.empty() && first <= '#';
  if (rare && first == '#' && past_skipped && is_end_line(as_read)) return LineFate::Stop;
  ++counts.line_number;
  if (counts.line_number == 1) return LineFate::Drop;
  if (skip && counts.line_number <= counts.skip_count) return LineFate::Drop;
  if (trim && rare && first == '\n') return LineFate::Drop;
  return LineFate::Store;
}

// The plain loop stores every line.
struct StoreEvery {
  LineFate fate(std::string_view) { return LineFate::Store; }
  bool settled() const { return true; }
  LineFate settled_fate(std::string_view) { return LineFate::Store; }
  void count(std::size_t) {}
};

// The filtered loop's first steps, when they are its only ones.
template <bool trim, bool skip>
struct TakeFirstSteps {
  LineCounts counts;
  [[gnu::always_inline]] LineFate fate(std::string_view as_read) { return first_steps<trim, skip>(counts, as_read); }
  // Past the first line and the skipped ones a line's number decides nothing,
  // so the block scan counts those lines after them, with count.
  bool settled() const { return counts.line_number >= (skip ? std::max(1, counts.skip_count) : 1); }
  // first_steps for a settled line, which it does not count.
  [[gnu::always_inline]] LineFate settled_fate(std::string_view as_read) {
    auto first = static_cast<unsigned char>(as_read[0]);   // a short line has its newline at least
    if (first > '#') return LineFate::Store;
    if (first == '#' && is_end_line(as_read)) return LineFate::Stop;
    if (trim && first == '\n') return LineFate::Drop;
    return LineFate::Store;
  }
  void count(std::size_t lines) { counts.line_number += static_cast<int>(lines); }
};

// Short lines go to the record builder this many at a time.
constexpr std::size_t kShortLineBatch = 64;

// Under the CSV rules, whether a short line ends inside a quoted value: the
// block scan leaves it to be read whole, joined with the lines after it.
[[gnu::always_inline]] inline bool goes_on(const ShortLine& line) {
  std::uint64_t delims = line.delims & ((std::uint64_t{1} << line.size) - 1);
  return csv_bits_open(delims, line.quotes, static_cast<unsigned>(line.size));
}

// The next short line of the block scan, with its quotes under the CSV rules;
// false, with nothing taken, for a line that goes on, which is read whole.
template <bool delimiters, bool quotes>
[[gnu::always_inline]] inline bool next_short_line(ShortLineScan& scan, ShortLine& line) {
  if (!scan.next<delimiters, quotes>(line)) return false;
  if (quotes && goes_on(line)) {
    scan.taken -= line.size + 1;
    return false;
  }
  return true;
}

// The block scan: hands the short lines at the front of the block, with their
// delimiters, to the record builder as the steps let them through, and the
// source goes on after them. False when an end line stopped the read.
template <bool delimiters, bool quotes, class Steps>
bool take_short_lines_of(RunState& run, const DelimiterMasks& masks, LineSource& source, Steps& given_steps) {
  // The steps are a copy while the loop runs, so that their counts stay in
  // registers. A noted signal is looked for once for the lines of a block,
  // which take no longer to store than one line takes to read.
  Steps steps = given_steps;
  check_signal();
  ShortLineScan scan{};
  scan.start<quotes>(masks, source.block.get() + source.begin, source.end - source.begin);
  ShortLine lines[kShortLineBatch];
  ShortLine* line = lines;   // where the scan puts the next line
  bool stopped = false;
  if (steps.settled()) {
    // Lines stored and dropped are counted once, after the loop.
    std::size_t seen = 0;
    while (next_short_line<delimiters, quotes>(scan, *line)) {
      LineFate fate = steps.settled_fate(std::string_view(line->text, line->size + 1));
      if (fate == LineFate::Store) {
        if (++line == lines + kShortLineBatch) {
          store_short_lines(run, lines, kShortLineBatch);
          line = lines;
          seen += kShortLineBatch;
        }
      } else if (fate == LineFate::Stop) {
        stopped = true;
        break;
      } else {
        ++seen;
      }
    }
    steps.count(seen + static_cast<std::size_t>(line - lines));
  } else {
    while (next_short_line<delimiters, quotes>(scan, *line)) {
      LineFate fate = steps.fate(std::string_view(line->text, line->size + 1));
      if (fate == LineFate::Store && ++line == lines + kShortLineBatch) {
        store_short_lines(run, lines, kShortLineBatch);
        line = lines;
      } else if (fate == LineFate::Stop) {
        stopped = true;
        break;
      }
    }
  }
  store_short_lines(run, lines, static_cast<std::size_t>(line - lines));
  pass_over(source, scan.taken);
  given_steps = steps;
  return !stopped;
}

// The block scan of a read: an empty delimiter set, as in whole-line mode,
// gives no delimiters, and the scan finds quotes when the CSV rules read them.
template <class Steps>
bool take_short_lines(RunState& run, const DelimiterMasks& masks, LineSource& source, Steps& steps) {
  if (run.record_plan.csv_quotes) {
    return masks.count == 0 ? take_short_lines_of<false, true>(run, masks, source, steps)
                            : take_short_lines_of<true, true>(run, masks, source, steps);
  }
  return masks.count == 0 ? take_short_lines_of<false, false>(run, masks, source, steps)
                          : take_short_lines_of<true, false>(run, masks, source, steps);
}

// The lines of a read read whole: under the CSV rules a line that ends inside
// a quoted value goes on with the next, in the streams whose lines may.
struct WholeLines {
  LineSource& source;
  const DelimSet* joining;   // the delimiter set that quoting is read with; null: no line goes on
  std::string joined;        // a line that went on

  bool next(std::string_view& line) {
    return joining != nullptr ? read_joined_line(source, *joining, joined, line) : read_line(source, line);
  }
};

// The text of a line read whole: up to its first NUL byte, else up to its newline.
std::string_view line_text(std::string_view line) { return line.substr(0, text_length(line)); }

// Every line becomes a record.
void read_plain(RunState& run, WholeLines& whole_lines) {
  LineSource& source = whole_lines.source;
  const DelimiterMasks* masks = block_scan_masks(run);
  StoreEvery steps;
  std::string_view line;
  for (;;) {
    if (masks != nullptr) take_short_lines(run, *masks, source, steps);
    if (!whole_lines.next(line)) break;
    check_signal();
    store_line(run, line_text(line));
  }
}

// The lines of a filtered read one at a time: a short line by the block
// scan, with its delimiters, or any line read whole.
struct FilteredLines {
  WholeLines& whole_lines;
  const DelimiterMasks* masks;   // none: every line is read whole
  bool quotes;                   // the block scan finds quotes: the CSV rules read them
  ShortLineScan scan{};
  bool scanning = false;         // the scan goes on over the block until a line is read whole, which may move it
  bool is_short = false;         // the line came by the block scan, with its delimiters in `short_line`
  ShortLine short_line{};

  // Gives the next line with its newline; false at the end of the stream.
  bool next(std::string_view& line) {
    LineSource& source = whole_lines.source;
    if (masks != nullptr) {
      if (!scanning) {
        const char* block_bytes = source.block.get() + source.begin;
        std::size_t size = source.end - source.begin;
        quotes ? scan.start<true>(*masks, block_bytes, size) : scan.start<false>(*masks, block_bytes, size);
      }
      is_short = quotes ? next_short_line<true, true>(scan, short_line) : next_short_line<true, false>(scan, short_line);
      scanning = is_short;
      if (is_short) {
        line = std::string_view(short_line.text, short_line.size + 1);
        pass_over(source, line.size());
        return true;
      }
    }
    return whole_lines.next(line);
  }
};

// The first line, and skipped, empty and ignored lines, are dropped; an end
// line stops the read.
template <bool trim, bool skip>
void read_filtered(RunState& run, WholeLines& whole_lines) {
  LineSource& source = whole_lines.source;
  const Settings& settings = run.settings;
  const DelimiterMasks* masks = block_scan_masks(run);
  // With no steps but the first ones, short lines go by the block scan straight to the record builder.
  bool first_steps_only = !settings.verbose && !settings.detab && !settings.ignore && !settings.safe;
  TakeFirstSteps<trim, skip> steps{LineCounts{settings.skip_count}};
  FilteredLines lines{whole_lines, masks, run.record_plan.csv_quotes};
  std::string_view line;
  for (;;) {
    if (first_steps_only && masks != nullptr && !take_short_lines(run, *masks, source, steps)) break;
    if (!lines.next(line)) break;
    check_signal();
    // The line as read, with its newline, ends at its first NUL byte, as every
    // step sees it; a short line holds none.
    std::string_view text = lines.is_short ? line.substr(0, line.size() - 1) : line_text(line);
    std::string_view as_read = line.substr(0, text.size() == line.size() - 1 ? line.size() : text.size());
    LineFate fate = steps.fate(as_read);
    if (fate == LineFate::Stop) break;
    if (fate == LineFate::Drop) continue;
    if (settings.ignore && as_read.find(settings.ignore_string) != std::string_view::npos) continue;
    if (settings.verbose) {
      std::fwrite(text.data(), 1, text.size(), run.out);
      std::fputc('\n', run.out);
    }
    std::string_view record_text = settings.detab ? detab(text, settings.tab_count, run.detab_buffer) : text;
    if (lines.is_short && record_text.data() == text.data()) {
      store_short_lines(run, &lines.short_line, 1);
    } else {
      store_line(run, record_text);
    }
    if (settings.safe && record_count(run) % kCheckpointInterval == 0) checkpoint(run);
  }
  run.consumed_count = steps.counts.line_number - settings.skip_count;
}

}  // namespace

bool is_end_line(std::string_view line) {
  if (line.size() < 4 || line[0] != '#') return false;
  if (!equals_ignoring_case(line.substr(1, 3), "END")) return false;
  if (line.size() == 4) return true;
  char fifth = line[4];
  return fifth == '\t' || fifth == '\r' || fifth == '\n' || fifth == ' ';
}

std::string_view detab(std::string_view line, std::int16_t tab_count, std::string& buffer) {
  if (line.find('\t') == std::string_view::npos) return line;
  buffer.clear();
  for (char c : line) {
    if (c != '\t') {
      buffer.push_back(c);
    } else if (tab_count > 0) {
      buffer.append(static_cast<std::size_t>(tab_count), ' ');
    }
  }
  std::size_t size = buffer.size();
  buffer.append(kLineSlack, ' ');
  return std::string_view(buffer.data(), size);
}

void read_lines(RunState& run, std::FILE* stream, LineJoining joining) {
  // A table that reads itself would grow with every record it takes in.
  check(run, !is_open_table(run, stream), Message::CantOpenInputFile);
  LineSource own;
  LineSource& source = line_source_for(run, stream, own);
  plan_records(run);
  bool joined = run.settings.csv && joining == LineJoining::Quoted;
  WholeLines whole_lines{source, joined ? &run.record_plan.delims : nullptr, {}};
  if (filters_on(run.settings)) {
    const Settings& settings = run.settings;
    if (settings.trim) {
      settings.skip ? read_filtered<true, true>(run, whole_lines) : read_filtered<true, false>(run, whole_lines);
    } else {
      settings.skip ? read_filtered<false, true>(run, whole_lines) : read_filtered<false, false>(run, whole_lines);
    }
  } else {
    read_plain(run, whole_lines);
  }
  run.settings.data_read = true;
}

void read_input_file(RunState& run, LineJoining joining) {
  check(run, run.table.open, Message::InputWithoutOpenFile);
  std::FILE* stream = open_named_file(run, run.input_name, "r", Message::CantOpenInputFile);
  StreamCloser closer{run, stream};
  read_lines(run, stream, joining);
  close_named_file(run, stream);
  stream = nullptr;
}

}  // namespace rowcast
