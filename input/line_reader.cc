#include "input/line_reader.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/records.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

bool is_open_table(const RunState& run, std::FILE* stream) {
  struct stat input, table;
  return run.table.open && fstat(fileno(stream), &input) == 0 && fstat(fileno(run.table.stream), &table) == 0 &&
         input.st_dev == table.st_dev && input.st_ino == table.st_ino;
}

// Standard input is read ahead only when no one reads it after the line
// reader: not while the script comes from it, and not once WAIT or the script
// took bytes into its stream buffer. Other streams belong to their read. A
// stream without a file is read through the stream.
bool reads_ahead(const RunState& run, std::FILE* stream) {
  if (fileno(stream) < 0) return false;
  return stream != run.in || (run.script != run.in && __fbufsize(stream) == 0);
}

bool filters_on(const Settings& s) { return s.trim || s.detab || s.verbose || s.skip || s.safe || s.ignore; }

void read_filtered(RunState& run, InputLines& lines) {
  const Settings& settings = run.settings;
  if (settings.safe) write_whole_records(run);
  int line_number = 0;
  while (read_input_line(lines)) {
    check_signal();
    // The text ends at its first NUL byte, as every test below sees it.
    std::string_view as_read = line_as_read(lines);
    bool past_skip = !settings.skip || line_number + 1 > settings.skip_count;
    // Most lines do not begin with '#', so the end line test is mostly skipped.
    if (past_skip && !as_read.empty() && as_read[0] == '#' && is_end_line(as_read)) {
      run.consumed_count = line_number - settings.skip_count;
      return;
    }
    ++line_number;
    if (line_number == 1) continue;
    if (settings.skip && line_number <= settings.skip_count) continue;
    if (settings.trim && as_read.size() > 0 && as_read[0] == '\n') continue;
    if (settings.ignore && as_read.find(settings.ignore_string) != std::string_view::npos) continue;
    std::string_view text = drop_last_character(lines);
    if (settings.verbose) {
      std::fwrite(text.data(), 1, text.size(), run.out);
      std::fputc('\n', run.out);
    }
    char* record_text = lines.text;
    if (settings.detab) {
      std::string_view expanded = detab(text, settings.tab_count, run.detab_buffer);
      if (expanded.data() != text.data()) record_text = run.detab_buffer.data();
    }
    build_record(run, record_text);
    if (settings.safe && record_count(run) % kCheckpointInterval == 0) checkpoint(run);
  }
  run.consumed_count = line_number - settings.skip_count;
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
  return buffer;
}

void read_lines(RunState& run, std::FILE* stream) {
  // A table that reads itself would grow with every record it takes in.
  check(run, !is_open_table(run, stream), Message::CantOpenInputFile);
  InputLines lines;
  lines.stream = stream;
  if (reads_ahead(run, stream)) {
    if (!run.read_ahead_block) run.read_ahead_block.reset(new (std::nothrow) char[kReadAheadSize]);
    lines.block = run.read_ahead_block.get();
    lines.block_size = kReadAheadSize;
  }
  if (filters_on(run.settings)) {
    read_filtered(run, lines);
  } else {
    read_plain(run, lines);
  }
  run.settings.data_read = true;
}

void read_input_file(RunState& run) {
  check(run, run.table.open, Message::InputWithoutOpenFile);
  std::FILE* stream = open_named_file(run, run.input_name, "r", Message::CantOpenInputFile);
  StreamCloser closer{run, stream};
  if (stream != run.in) give_large_stream_buffer(run, stream, run.input_buffer);
  read_lines(run, stream);
  close_named_file(run, stream);
  stream = nullptr;
}

}  // namespace rowcast
