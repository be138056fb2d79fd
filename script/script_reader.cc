#include "script/script_reader.h"

#include <string>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"
#include "script/commands.h"
#include "table/fields.h"
#include "table/records.h"

namespace rowcast {

namespace {

constexpr DelimSet kScriptDelims{",; \t\n\r"};
constexpr DelimSet kQuoteDelim{"\""};
constexpr DelimSet kLineEndDelims{"\n\r"};

const DelimSet& argument_delims(std::optional<Command> command) {
  if (!command) return kScriptDelims;
  switch (*command) {
    case Command::Delim:
      return kQuoteDelim;
    case Command::Run:
    case Command::Echo:
    case Command::Pipe:
      return kLineEndDelims;
    default:
      return kScriptDelims;
  }
}

// Counts the script as the line reader will read it for INLINE, in reads of at
// most 511 characters, so that INLINE's skip count ends on its own line.
void count_input_reads(RunState& run, const std::string& line, std::size_t& read_length) {
  for (char c : line) {
    if (read_length == 0) ++run.script_physical_lines;
    ++read_length;
    if (c == '\n' || read_length == kInputReadMax) read_length = 0;
  }
}

// Reads an INLINE line longer than 98 characters to its end: its rest is no
// data line, and the line reader's skip must take in all of it.
void finish_inline_line(RunState& run, std::size_t& read_length) {
  std::string rest;
  while (run.script_inside_line && read_text_line(run.script, kScriptReadMax, rest)) {
    count_input_reads(run, rest, read_length);
    run.script_inside_line = rest.back() != '\n';
  }
  run.script_inside_line = false;
}

struct ScriptCloser {
  RunState& run;
  void close() {
    if (run.script != nullptr) close_named_file(run, run.script);
    run.script = nullptr;
  }
  ~ScriptCloser() { close(); }
};

void run_command_line(RunState& run, char* after_mark, std::size_t& read_length) {
  std::string word(next_token(run.field_scanner, after_mark, kScriptDelims));
  upper_case_ascii(word);
  std::optional<Command> command = lookup_command(word);
  // The argument leaves the line buffer: commands that read input reuse the scanner.
  std::string argument(next_token(run.field_scanner, nullptr, argument_delims(command)));
  // From standard input the block follows in the same stream, so nothing is passed over.
  if (command == Command::Inline && !run.script_from_stdin) finish_inline_line(run, read_length);
  run_command(run, command, argument);
}

void define_field_line(RunState& run, char* line) {
  Field& field = run.current_field;
  std::string_view word = skip_blanks(next_token(run.field_scanner, line, kScriptDelims));
  if (word.empty()) return;
  if (read_int16(word) != 0) word = skip_blanks(next_token(run.field_scanner, nullptr, kScriptDelims));
  field.name = word;
  upper_case_ascii(field.name);
  std::string_view type = next_token(run.field_scanner, nullptr, kScriptDelims);
  field.type = type.empty() ? '\0' : to_upper_ascii(type[0]);
  if (field.type == 'C' || field.type == 'N') {
    field.width = read_int16(next_token(run.field_scanner, nullptr, kScriptDelims));
    if (field.type == 'N') field.decimals = read_int16(next_token(run.field_scanner, nullptr, kScriptDelims));
  }
  define_current_field(run);
}

}  // namespace

void read_script(RunState& run) {
  if (run.script_name.find('.') == std::string::npos && !is_console_name(run.script_name)) {
    run.script_name += ".DEF";
  }
  run.script_from_stdin = is_console_name(run.script_name);
  run.script = open_named_file(run, run.script_name, "r", Message::CantOpenDefinitionFile);
  // Closed on every way out, QUIT and fatal errors too, so a run in-process leaves no file open.
  ScriptCloser closer{run};
  std::string line;
  line.reserve(kScriptReadMax + 1);
  std::size_t input_read_length = 0;
  while (read_text_line(run.script, kScriptReadMax, line)) {
    count_input_reads(run, line, input_read_length);
    run.script_inside_line = line.back() != '\n';
    char* text = skip_blanks(line.data());
    ++run.script_line_number;
    if (*text == '\0' || *text == '&' || *text == '*') continue;
    // The last character is the newline, or the last one read of a longer line.
    line.pop_back();
    if (*text == '#') {
      run_command_line(run, text + 1, input_read_length);
    } else {
      define_field_line(run, text);
    }
  }
  closer.close();
  if (run.settings.pipe_mark) std::remove(kPipeFile);
}

void pass_over_script_lines(RunState& run, int count) {
  std::string line;
  for (int i = 0; i < count && read_text_line(run.script, kInputReadMax, line); ++i) {
    ++run.script_line_number;
    ++run.script_physical_lines;
  }
}

}  // namespace rowcast
