#include "script/commands.h"

#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/run_state.h"
#include "common/text.h"
#include "input/delimiters.h"
#include "input/line_reader.h"
#include "run/failure.h"
#include "run/options.h"
#include "script/script_reader.h"
#include "table/fields.h"
#include "table/records.h"
#include "table/table_writer.h"

extern char** environ;

namespace rowcast {

namespace {

constexpr std::size_t kLookupLength = 4;

constexpr const char* kCommandNames[] = {
    "DELIM", "RUN",  "ECHO",  "FILE", "CLOSE", "INPUT", "WAIT", "QUIT",   "HELP",   "EMPTY",
    "VERBOSE", "SAFE", "DETAB", "PIPE", "OPEN",  "LIST",  "DATE", "SKIP", "INLINE", "NOPARSE",
};

// The terminal as it was before WAIT took it, for restoring on any way out.
// A signal handler must reach it, so it lives outside the run state.
struct termios saved_terminal;
bool terminal_changed = false;

void restore_terminal() {
  if (terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  terminal_changed = false;
}

void restore_terminal_on_signal(int signal_number) {
  restore_terminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void close_current_table(RunState& run, const std::string& argument) {
  run.table_name = argument;
  run.table.fields.clear();
  finish_header(run);
  close_table(run);
}

void open_table(RunState& run, const std::string& argument) {
  close_current_table(run, argument);
  create_table(run);
}

void read_inline(RunState& run) {
  Settings& s = run.settings;
  run.input_name = run.script_name;
  s.skip = true;
  finish_header(run);
  check(run, run.table.open, Message::InputWithoutOpenFile);
  if (run.script_from_stdin) {
    s.skip_count = 0;
    read_lines(run, run.in);
    return;
  }
  // Counted as the line reader counts, so lines of 99 to 510 characters before
  // the block do not shift it.
  s.skip_count = run.script_physical_lines;
  read_input_file(run);
  pass_over_script_lines(run, run.consumed_count);
}

void read_input(RunState& run, const std::string& argument) {
  run.settings.input_named = true;
  run.input_name = argument;
  finish_header(run);
  if (run.script_from_stdin && argument.empty()) {
    read_inline(run);
    return;
  }
  read_input_file(run);
}

void run_line(RunState& run, const std::string& argument) {
  check(run, run_shell(run, argument), Message::CantExecuteRun);
  if (run.settings.pipe_mark && run.table.open) read_input(run, kPipeFile);
}

void wait_for_key(RunState& run) {
  std::fflush(run.out);
  int fd = fileno(run.in);
  if (isatty(fd) && tcgetattr(fd, &saved_terminal) == 0) {
    struct termios raw = saved_terminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal_changed = true;
    run.restore_terminal = restore_terminal;
    std::signal(SIGINT, restore_terminal_on_signal);
    std::signal(SIGTERM, restore_terminal_on_signal);
    std::signal(SIGHUP, restore_terminal_on_signal);
    tcsetattr(fd, TCSANOW, &raw);
  }
  // The prompt comes only once the terminal is in its one-key mode, so a key
  // pressed at once is neither echoed nor held back for an Enter.
  std::fputs("Press any key...", run.err);
  std::fflush(run.err);
  // One byte, through the stream, so a script on standard input loses nothing.
  getc_unlocked(run.in);
  if (terminal_changed) {
    restore_terminal();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
  }
  run.restore_terminal = nullptr;
  std::fputc('\n', run.out);
}

void set_date_order(RunState& run, std::string_view argument) {
  std::string_view head = argument.substr(0, 4);
  if (argument.empty() || equals_ignoring_case(head, "AMER")) {
    run.settings.date_order = DateOrder::Amer;
  } else if (equals_ignoring_case(head, "ANSI")) {
    run.settings.date_order = DateOrder::Ansi;
  } else {
    run.settings.date_order = DateOrder::Other;
  }
}

[[noreturn]] void quit(RunState& run) {
  finish_header(run);
  close_table(run);
  if (run.settings.pipe_mark) std::remove(kPipeFile);
  end_run(run, 0);
}

}  // namespace

std::optional<Command> lookup_command(std::string_view word) {
  std::size_t n = word.size() < kLookupLength ? word.size() : kLookupLength;
  std::string head(word.substr(0, n));
  for (std::size_t i = 0; i < std::size(kCommandNames); ++i) {
    if (std::strncmp(kCommandNames[i], head.c_str(), n) == 0) return static_cast<Command>(i);
  }
  return std::nullopt;
}

bool run_shell(RunState& run, const std::string& command_line) {
  // What rowcast printed so far comes before what the command prints.
  std::fflush(run.out);
  std::fflush(stdout);
  std::fflush(stderr);
  write_pending_records(run);
  if (run.table.open) std::fflush(run.table.stream);
  char sh[] = "sh";
  char dash_c[] = "-c";
  std::string text = command_line;
  char* argv[] = {sh, dash_c, text.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

void run_command(RunState& run, std::optional<Command> command, std::string& argument) {
  argument.erase(0, argument.size() - skip_blanks(std::string_view(argument)).size());
  if (!command) return;
  Settings& s = run.settings;
  switch (*command) {
    case Command::Delim:
      set_delimiters(run, argument);
      break;
    case Command::Run:
      run_line(run, argument);
      break;
    case Command::Echo:
      std::fprintf(run.out, "%s\n", argument.c_str());
      break;
    case Command::File:
    case Command::Open:
      open_table(run, argument);
      break;
    case Command::Close:
      close_current_table(run, argument);
      break;
    case Command::Input:
      read_input(run, argument);
      break;
    case Command::Wait:
      wait_for_key(run);
      break;
    case Command::Quit:
      quit(run);
    case Command::Help:
      print_usage(run);
      break;
    case Command::Empty:
      s.empty_table = true;
      s.safe = true;
      break;
    case Command::Verbose:
      s.verbose = !s.verbose;
      break;
    case Command::Safe:
      s.safe = true;
      break;
    case Command::Detab:
      set_detab(run, argument);
      break;
    case Command::Pipe:
      argument += ">";
      argument += kPipeFile;
      s.pipe_mark = true;
      run_line(run, argument);
      break;
    case Command::List:
      for (std::size_t i = 1; i <= run.table.fields.size(); ++i) list_field(run, i);
      break;
    case Command::Date:
      set_date_order(run, argument);
      break;
    case Command::Skip:
      set_skip(run, argument);
      break;
    case Command::Inline:
      read_inline(run);
      break;
    case Command::Noparse:
      set_ignore(run, argument);
      break;
  }
}

}  // namespace rowcast
