#include "run/options.h"

#include <cstdio>

#include "common/failure.h"
#include "common/run_state.h"
#include "common/text.h"
#include "input/delimiters.h"
#include "input/filters.h"
#include "script/commands.h"

namespace rowcast {

namespace {

bool is_option_mark(char c) { return c == '-' || c == '/'; }

// The encoding every table of the run declares; an empty name means UTF-8.
void set_encoding(RunState& run, std::string_view name) {
  Settings& s = run.settings;
  s.encoding_declared = true;
  s.encoding = name.empty() ? std::string_view("UTF-8") : name;
  s.utf8_cut = equals_ignoring_case(s.encoding, "UTF-8") || equals_ignoring_case(s.encoding, "UTF8");
}

// The CSV rules for the rest of the run, the delimiter set the one character
// that the argument's first piece names, or a comma.
void set_csv(RunState& run, std::string_view argument) {
  char delimiter = first_piece_character(run, skip_blanks(argument));
  run.settings.data_delims.assign(1, delimiter == '\0' ? ',' : delimiter);
  run.settings.csv = true;
}

// Applies an option that takes the rest of the word as its argument.
void apply_with_argument(RunState& run, char letter, std::string_view argument) {
  Settings& s = run.settings;
  switch (letter) {
    case 'B':
      set_detab(run, argument);
      break;
    case 'C':
      set_encoding(run, skip_blanks(argument));
      break;
    case 'D':
      set_delimiters(run, skip_blanks(argument));
      break;
    case 'F':
      s.script_named = true;
      run.script_name = argument;
      break;
    case 'G':
      set_ignore(run, argument);
      break;
    case 'I':
      s.input_named = true;
      run.input_name = argument;
      break;
    case 'K':
      set_skip(run, argument);
      break;
    case 'Q':
      set_csv(run, argument);
      break;
    case 'Y':
      set_date_order(run, skip_blanks(argument));
      break;
  }
}

// Applies an option without argument; false for a letter that names none.
bool apply_switch(RunState& run, char letter) {
  Settings& s = run.settings;
  switch (letter) {
    case '3':
      s.dbase3_header = true;
      return true;
    case 'E':
      s.empty_table = true;
      return true;
    case 'M':
      s.memo_text = true;
      return true;
    case 'N':
      s.empty_numeric_stars = true;
      return true;
    case 'R':
      s.rest_of_line = true;
      return true;
    case 'S':
      s.safe = true;
      return true;
    case 'T':
      s.trim = true;
      return true;
    case 'U':
      s.no_backup = true;
      return true;
    case 'V':
      s.verbose = true;
      return true;
    case 'X':
      s.whole_line_run = true;
      return true;
    case 'Z':
      s.null_blanks = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

void apply_options(RunState& run, std::string_view word) {
  std::size_t i = 0;
  while (true) {
    if (i + 1 >= word.size()) {
      warn(run, Message::IllegalFlag);
      return;
    }
    char letter = to_upper_ascii(word[i + 1]);
    switch (letter) {
      case 'B':
      case 'C':
      case 'D':
      case 'F':
      case 'G':
      case 'I':
      case 'K':
      case 'Q':
      case 'Y':
        apply_with_argument(run, letter, word.substr(i + 2));
        return;
      default:
        if (!apply_switch(run, letter)) warn(run, Message::IllegalFlag);
    }
    if (i + 2 < word.size() && is_option_mark(word[i + 2])) {
      i += 2;
    } else {
      return;
    }
  }
}

}  // namespace rowcast
