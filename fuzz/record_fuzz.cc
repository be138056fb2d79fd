// Fuzzes the record builder: a random field table, settings and lines.
//
// The input is text. Its first line holds words separated by spaces: option
// words ("-x", "-n", "-z", "-m", "-cutf-8", "-3", "-dd\44"), "#date:WORD" and "#delim:TEXT" as the
// script commands take them, and field words "name,type,width,decimals". Every
// later line is one line of data. Each record written must be exactly the
// record length, and each value must look like its field's type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/run_state.h"
#include "common/text.h"
#include "fuzz/fuzz_util.h"
#include "run/options.h"
#include "script/commands.h"
#include "table/fields.h"
#include "table/records.h"
#include "table/table_writer.h"

namespace rowcast {
namespace {

constexpr std::size_t kMaxLines = 32;

using fuzz::get_le;

std::FILE* dev_null = nullptr;
std::string table_path;

[[noreturn]] void fail(const char* what, std::size_t record, std::size_t field, std::string_view bytes = {}) {
  std::fprintf(stderr, "record_fuzz: %s (record %zu, field %zu): ", what, record + 1, field + 1);
  fuzz::print_bytes(bytes);
  std::fprintf(stderr, "\n");
  std::abort();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Spaces, then an optional minus, at least one digit and, with decimals, a
// point and exactly that many digits: "%*.*f". Or asterisks all through.
bool is_numeric_value(std::string_view bytes, int decimals) {
  if (bytes.find_first_not_of('*') == std::string_view::npos) return true;
  std::size_t i = bytes.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (bytes[i] == '-') ++i;
  std::size_t digits = 0;
  for (; i < bytes.size() && is_digit(bytes[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (decimals == 0) return i == bytes.size();
  if (i == bytes.size() || bytes[i] != '.') return false;
  ++i;
  std::size_t places = 0;
  for (; i < bytes.size() && is_digit(bytes[i]); ++i) ++places;
  return i == bytes.size() && places == static_cast<std::size_t>(decimals);
}

// Eight spaces, or year, month and day in 4, 2 and 2 places as "%04d%02d%02d"
// writes them: digits, and a minus at the head of a place whose part is negative.
bool is_date_value(std::string_view bytes) {
  if (bytes.size() != 8) return false;
  if (bytes == "        ") return true;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool place_start = i == 0 || i == 4 || i == 6;
    if (!is_digit(bytes[i]) && !(place_start && bytes[i] == '-')) return false;
  }
  return true;
}

// Blanks and then decimal digits, the first not 0.
bool is_block_number(std::string_view bytes) {
  std::size_t first = bytes.find_first_not_of(' ');
  if (first == std::string_view::npos || bytes[first] == '0') return false;
  for (std::size_t i = first; i < bytes.size(); ++i) {
    if (!is_digit(bytes[i])) return false;
  }
  return true;
}

// The block numbers of the memo values, in the order of the records and fields.
std::vector<std::size_t> memo_blocks;

void check_values(const RunState& run, const std::vector<Field>& fields, bool whole_line, std::string_view record,
                  std::string_view line, std::size_t r) {
  if (record[0] != ' ') fail("deletion flag is not a space", r, 0, record.substr(0, 1));
  std::size_t offset = 1;
  const DelimSet delims(run.settings.data_delims);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    std::string_view bytes = record.substr(offset, static_cast<std::size_t>(field.width));
    offset += static_cast<std::size_t>(field.width);
    if (whole_line) {
      // The whole line is field 1's text; what later fields hold is free.
      if (i > 0) continue;
      auto cut_at = [&](std::size_t kept) {
        std::string expected(line.substr(0, kept));
        expected.resize(bytes.size(), ' ');
        return bytes == expected;
      };
      std::size_t width = bytes.size();
      bool right = cut_at(width < line.size() ? width : line.size());
      // Under UTF-8 a cut inside a character moves back to its lead byte, at most three bytes.
      auto byte = [&](std::size_t at) { return static_cast<unsigned char>(line[at]); };
      if (!right && run.settings.utf8_cut && line.size() > width && (byte(width) & 0xC0) == 0x80) {
        for (std::size_t back = 1; back <= 3 && back <= width && !right; ++back) {
          right = byte(width - back) >= 0xC2 && cut_at(width - back);
        }
      }
      if (!right) fail("whole-line value is not the line, cut or padded", r, i, bytes);
      continue;
    }
    // Under -Z a value that holds nothing of its type is blank.
    bool blank = bytes.find_first_not_of(' ') == std::string_view::npos;
    if (run.settings.null_blanks && blank && (field.type == 'N' || field.type == 'L')) continue;
    switch (field.type) {
      case 'C':
        // A quoted CSV value (-Q) and the rest of a line (-R) may hold delimiters.
        for (char c : bytes) {
          bool cut_at_delimiters = !run.settings.csv && !run.settings.rest_of_line;
          if (c == '\0' || (cut_at_delimiters && c != ' ' && delims.contains(c))) {
            fail("character value holds a delimiter", r, i, bytes);
          }
        }
        break;
      case 'N':
        if (!is_numeric_value(bytes, field.decimals)) fail("numeric value is not a right-aligned number", r, i, bytes);
        break;
      case 'D':
        if (!is_date_value(bytes)) fail("date value is neither year, month and day nor blank", r, i, bytes);
        break;
      case 'L':
        if (bytes != "T" && bytes != "F") fail("logical value is neither T nor F", r, i, bytes);
        break;
      case 'M':
        if (bytes == "          ") break;
        if (!run.settings.memo_text || !is_block_number(bytes)) {
          fail("memo value is neither blank nor, under -M, a block number", r, i, bytes);
        }
        memo_blocks.push_back(std::stoul(std::string(bytes)));
        break;
      default:
        fail("field of no known type", r, i, bytes);
    }
  }
}

void apply_setting_words(RunState& run, std::string_view first_line, std::vector<std::string>& field_words) {
  for (std::string_view word : split(first_line, ' ')) {
    // A word ends at its first NUL, as the command line and the script reader hand words over.
    word = word.substr(0, word.find('\0'));
    if (word.empty()) continue;
    if (word[0] == '-' || word[0] == '/') {
      apply_options(run, word);
    } else if (word[0] == '#') {
      std::size_t colon = word.find(':');
      std::string name(word.substr(1, colon == std::string_view::npos ? word.npos : colon - 1));
      std::string argument(colon == std::string_view::npos ? "" : word.substr(colon + 1));
      upper_case_ascii(name);
      std::optional<Command> command = lookup_command(name);
      if (command == Command::Date || command == Command::Delim) run_command(run, command, argument);
    } else if (word.find(',') != std::string_view::npos) {
      field_words.emplace_back(word);
    }
  }
}

void fuzz_one(std::string_view input) {
  std::vector<std::string_view> lines = split(input, '\n');
  RunState run;
  run.out = dev_null;
  run.in = dev_null;
  std::vector<std::string> field_words;
  apply_setting_words(run, lines[0], field_words);
  run.settings.no_backup = true;
  run.table_name = table_path;

  std::vector<Field> fields;
  bool whole_line = false;
  std::size_t built = 0;
  std::vector<std::string> kept_lines;
  try {
    create_table(run);
    read_field_specifications(run, field_words);
    finish_header(run);
    fields = run.table.fields;
    whole_line = run.settings.whole_line_run || (fields.size() == 1 && fields[0].type == 'C');
    plan_records(run);
    for (std::size_t i = 1; i < lines.size() && built < kMaxLines; ++i, ++built) {
      std::string line(lines[i]);
      kept_lines.emplace_back(line.c_str());   // the builder's line ends at its first NUL
      build_record(run, line.data());
      if (record_count(run) != built + 1) fail("record not counted", built, 0);
    }
    close_table(run);
  } catch (const RunEnd&) {
    fail("a fatal error while building records", built, 0);
  }

  std::string bytes;
  if (!fuzz::read_file(run.table.file_name, bytes)) fail("no table", 0, 0);
  if (bytes.size() < kHeaderSize) fail("table shorter than its header", 0, 0);
  std::size_t header_length = get_le(bytes, 8, 2), record_length = get_le(bytes, 10, 2);
  std::size_t widths = 1;
  for (const Field& field : fields) widths += static_cast<std::size_t>(field.width);
  if (record_length != widths) fail("record length is not 1 + the sum of the widths", 0, 0);
  if (get_le(bytes, 4, 4) != built) fail("header counts another number of records", 0, 0);
  if (bytes.size() != header_length + built * record_length + 1) fail("file size is not header + records + end mark", 0, 0);
  if (bytes.back() != '\x1a') fail("no end mark", 0, 0);
  memo_blocks.clear();
  for (std::size_t r = 0; r < built; ++r) {
    std::string_view record(bytes.data() + header_length + r * record_length, record_length);
    check_values(run, fields, whole_line, record, kept_lines[r], r);
  }
  if (memo_blocks.empty()) return;
  // The memo file: whole blocks up to its next free one. The values follow
  // one another from block 1, each a text without NUL bytes, two bytes 26 and
  // zeros up to the block where the next begins.
  std::string memo;
  if (!fuzz::read_file(memo_name(run.table.file_name), memo)) fail("no memo file", 0, 0);
  constexpr std::size_t kBlock = 512;
  std::size_t next_free = memo.size() >= kBlock ? get_le(memo, 0, 4) : 0;
  if (next_free == 0 || memo.size() != kBlock * next_free) fail("memo file is not its blocks", 0, 0);
  if (memo_blocks.front() != 1) fail("first memo value not at block 1", memo_blocks.front(), 0);
  memo_blocks.push_back(next_free);
  for (std::size_t i = 0; i + 1 < memo_blocks.size(); ++i) {
    std::size_t begin = memo_blocks[i] * kBlock, end = memo_blocks[i + 1] * kBlock;
    if (end <= begin) fail("memo values not in the order of their blocks", memo_blocks[i], memo_blocks[i + 1]);
    std::size_t last = memo.find_last_not_of('\0', end - 1);
    // The zeros after the value's end fill less than a block.
    if (last == std::string::npos || last < begin + 1 || memo.compare(last - 1, 2, "\x1a\x1a") != 0 ||
        end - last - 1 >= kBlock) {
      fail("memo value does not end with two bytes 26 in its last block", memo_blocks[i], 0);
    }
  }
}

}  // namespace
}  // namespace rowcast

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rowcast::dev_null = rowcast::fuzz::open_dev_null("r+");
  rowcast::table_path = rowcast::fuzz::make_temporary_directory("record_fuzz") + "/fuzz.dbf";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rowcast::fuzz_one(rowcast::fuzz::as_text(data, size));
  return 0;
}
