#include "run/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"
#include "common/usage.h"
#include "input/line_reader.h"
#include "run/options.h"
#include "script/commands.h"
#include "script/script_reader.h"
#include "table/fields.h"
#include "table/table_writer.h"

#ifndef ROWCAST_VERSION
#error "ROWCAST_VERSION comes from the build: project(rowcast VERSION ...)"
#endif

namespace rowcast {

bool is_option_word(std::string_view word) {
  if (word.empty()) return false;
  if (word[0] == '-') return true;
  if (word[0] != '/') return false;
  // An absolute path into an existing directory names a file; "/v" and "/v/t" stay letters.
  std::string directory(word.substr(0, word.rfind('/')));
  struct stat info;
  return directory.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

namespace {

void examine_words(RunState& run, const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    bool option = is_option_word(word);
    // A positive number is never the table name.
    if (read_int16(word) <= 0 && !word.empty() && !option) run.table_name = word;
    if (word.find(',') != std::string::npos) run.settings.field_specs_on_command_line = true;
    if (option) apply_options(run, word);
  }
}

// A run that reads a named file and nothing else finds out first whether it
// can, so that a missing file costs no older table: nothing is made before.
// With a script the file may be the script's to make, and -E reads nothing.
// The file is not opened here: opening and closing a FIFO could lose what a
// writer put in it, and a name is opened again at the read anyway.
void check_input_file(RunState& run) {
  const Settings& s = run.settings;
  if (run.table_name.empty() || !s.input_named || s.script_named || s.empty_table) return;
  if (is_console_name(run.input_name)) return;
  struct stat info;
  const char* name = run.input_name.c_str();
  bool readable = stat(name, &info) == 0 && !S_ISDIR(info.st_mode) && faccessat(AT_FDCWD, name, R_OK, AT_EACCESS) == 0;
  check(run, readable, Message::CantOpenInputFile);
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

// Every way out of a run leaves the open table complete: header, record count
// and end mark. A write that fails now reports itself and cuts the table back to
// its whole records; the run is ending already.
void complete_table(RunState& run) {
  try {
    finish_header(run);
    close_table(run);
  } catch (const RunEnd&) {
  }
}

void run_steps(RunState& run, const std::vector<std::string>& words) {
  std::vector<std::string> args(words.begin() + 1, words.end());
  take_run_date(run);
  examine_words(run, args);
  check_input_file(run);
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
}

// A run that a fatal error, QUIT, a signal or a lack of memory ends early.
// Nothing here uses operator new, so it works when memory has run out.
int end_early(RunState& run, const RunEnd& end) {
  complete_table(run);
  restore_terminal(run);
  if (end.fatal) std::fputs("Fatal error.\n", run.out);
  return end.status;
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
    print_help(run);
    return 0;
  }
  if (words.size() == 2 && words[1] == "--version") {
    std::fprintf(run.out, "rowcast %s\n", ROWCAST_VERSION);
    return 0;
  }
  try {
    run_steps(run, words);
    return 0;
  } catch (const RunEnd& end) {
    return end_early(run, end);
  } catch (const std::bad_alloc&) {
    warn(run, Message::InsufficientMemory);
    return end_early(run, RunEnd{1, true});
  }
}

int run_program(RunState& run, int argc, char** argv) {
  std::vector<std::string> words;
  try {
    words.assign(argv, argv + argc);
  } catch (const std::bad_alloc&) {
    warn(run, Message::InsufficientMemory);
    return end_early(run, RunEnd{1, true});
  }
  return run_program(run, words);
}

}  // namespace rowcast
