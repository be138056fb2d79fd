#include "run/options.h"

#include <cstdio>

#include "common/run_state.h"
#include "common/text.h"
#include "input/delimiters.h"
#include "run/failure.h"

namespace rowcast {

namespace {

constexpr std::size_t kIgnoreMax = 79;   // a longer ignore string keeps its first 78
constexpr std::int16_t kDefaultTabCount = 8;

constexpr const char* kUsage[] = {
    "ROWCAST (tm) v. 1.11",
    "Creates, and captures external program output in, dBase III .DBF files",
    " ",
    "-T : trim blank lines \t -B[n] : detab to n spaces      -D[D]<del> : delims",
    "-E : empty DBF file \t -K<n> : skip n lines \t\t-V : verbose",
    "-S : safer (and slower)\t -3 : make dBase 3, not Plus    -G<str> : ignore str",
    "-I<file> : take input from file instead of from stdin\t-U : no backup",
    "-F<file> : make DBF file from script file\t\t-N : empty num field<>0",
    " ",
    "dir | rowcast -v-t name,c,8 ext,c,3 size,n,8 date,d time,c,6 dir",
    "  (creates dBase file DIR.DBF from output of DOS directory)",
    "rowcast -s -irowcast.txt doc  (DOC.DBF, char field DOC, 78 wide, safe,",
    "  input from rowcast.txt)",
    "rowcast -finvoice.def  (makes DBF from commands in script invoice.def)",
    "run rowcast -v-s -b4 test < rowcast  (makes TEST.DBF from",
    "  rowcast, verbose & safe, 4 spaces per detab)",
    " ",
    "Some script commands: #file <dbffile>, #close <dbffile>, #input <filename>,",
    "  #echo <msg>, #inline [until #end], #wait, #help, #safe, #verbose, #empty,",
    "  #run <dos cmd>, #delim <input delims>, #quit, #pipe <cmd>, #skip <lines>",
    "To specify fields: <name>,<type>,<size>,[decimals]",
    " ",
};

bool is_option_mark(char c) { return c == '-' || c == '/'; }

// Applies an option that takes the rest of the word as its argument.
void apply_with_argument(RunState& run, char letter, std::string_view argument) {
  Settings& s = run.settings;
  switch (letter) {
    case 'B':
      set_detab(run, argument);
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
    case 'N':
      s.empty_numeric_stars = true;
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
    default:
      return false;
  }
}

}  // namespace

void set_detab(RunState& run, std::string_view argument) {
  std::int16_t count = read_int16(skip_blanks(argument));
  run.settings.detab = true;
  run.settings.tab_count = count == 0 ? kDefaultTabCount : count;
}

void set_skip(RunState& run, std::string_view argument) {
  run.settings.skip = true;
  run.settings.skip_count = read_int16(skip_blanks(argument));
}

void set_ignore(RunState& run, std::string_view argument) {
  argument = skip_blanks(argument);
  if (argument.empty()) return;
  if (argument.size() > kIgnoreMax) argument = argument.substr(0, kIgnoreMax - 1);
  run.settings.ignore = true;
  run.settings.ignore_string = argument;
}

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
      case 'D':
      case 'F':
      case 'G':
      case 'I':
      case 'K':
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

void print_usage(RunState& run) {
  for (const char* line : kUsage) std::fprintf(run.out, "%s\n", line);
}

}  // namespace rowcast
