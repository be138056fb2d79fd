#include "run/driver.h"

#include <cstdio>

#include "common/run_state.h"
#include "common/text.h"
#include "input/line_reader.h"
#include "run/failure.h"
#include "run/options.h"
#include "script/script_reader.h"
#include "table/fields.h"
#include "table/table_writer.h"

#ifndef ROWCAST_VERSION
#error "ROWCAST_VERSION comes from the build: project(rowcast VERSION ...)"
#endif

namespace rowcast {

namespace {

bool is_option_word(const std::string& word) { return !word.empty() && (word[0] == '-' || word[0] == '/'); }

void examine_words(RunState& run, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // A positive number is never the table name.
    if (read_int16(word) <= 0 && !word.empty() && !is_option_word(word)) run.table_name = word;
    if (word.find(',') != std::string::npos) run.settings.field_specs_on_command_line = true;
    if (is_option_word(word)) apply_options(run, word);
  }
}

void closing_read(RunState& run) {
  if (run.settings.input_named) {
    read_input_file(run);
    return;
  }
  // Without an open table there is nothing to receive the lines.
  if (!run.table.open) return;
  read_lines(run, run.in);
}

}  // namespace

int run_program(RunState& run, const std::vector<std::string>& words) {
  if (words.size() <= 1) {
    print_usage(run);
    return 1;
  }
  // Only as the one word after the name: anywhere else these are option letters,
  // so every command line that worked before keeps its meaning.
  if (words.size() == 2 && words[1] == "--help") {
    print_usage(run);
    return 0;
  }
  if (words.size() == 2 && words[1] == "--version") {
    std::fprintf(run.out, "rowcast %s\n", ROWCAST_VERSION);
    return 0;
  }
  std::vector<std::string> args(words.begin() + 1, words.end());
  take_run_date(run);
  examine_words(run, args);
  if (!run.table_name.empty()) {
    create_table(run);
  } else {
    check(run, run.settings.script_named, Message::CantCreateFile);
  }
  if (run.settings.script_named) {
    read_script(run);
  } else if (run.settings.field_specs_on_command_line) {
    read_field_specifications(run, args);
  } else {
    define_current_field(run);
  }
  finish_header(run);
  const Settings& s = run.settings;
  if (!s.empty_table && !(s.script_named && s.data_read)) closing_read(run);
  close_table(run);
  return 0;
}

}  // namespace rowcast
