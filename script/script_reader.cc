#include "script/script_reader.h"

#include <string>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"
#include "input/line_reader.h"
#include "script/commands.h"
#include "table/fields.h"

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

void run_command_line(RunState& run, char* after_mark) {
  std::string word(next_token(run.field_scanner, after_mark, kScriptDelims));
  upper_case_ascii(word);
  std::optional<Command> command = lookup_command(word);
  // The argument leaves the line buffer: commands that read input reuse the scanner.
  std::string argument(next_token(run.field_scanner, nullptr, argument_delims(command)));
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
  if (file_name_part(run.script_name).find('.') == std::string_view::npos && !is_console_name(run.script_name)) {
    run.script_name += ".DEF";
  }
  run.script_from_stdin = is_console_name(run.script_name);
  run.script = open_named_file(run, run.script_name, "r", Message::CantOpenDefinitionFile);
  StreamCloser closer{run, run.script};
  LineSource& source = line_source_for(run, run.script, run.script_file_lines);
  run.script_lines = &source;
  std::string_view line;
  while (read_line(source, line)) {
    check_signal();
    ++run.script_line_number;
    // The line's newline is the last character; a line that came without one has one.
    if (line.size() - 1 > kScriptLineMax) {
      // Nothing of it runs or defines a field: a part of a command is no command.
      check(run, false, Message::LineTooLong);
      continue;
    }
    char* bytes = writable_line(source, line);
    bytes[line.size() - 1] = '\0';
    char* text = skip_blanks(bytes);
    if (*text == '\0' || *text == '&' || *text == '*') continue;
    if (*text == '#') {
      run_command_line(run, text + 1);
    } else {
      define_field_line(run, text);
    }
  }
  run.script_lines = nullptr;
  close_named_file(run, run.script);
  run.script = nullptr;
  delete_pipe_file(run);
}

void pass_over_script_lines(RunState& run, int count) {
  std::string_view line;
  for (int i = 0; i < count && read_line(*run.script_lines, line); ++i) ++run.script_line_number;
}

}  // namespace rowcast
