#include "script/commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/failure.h"
#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"
#include "common/usage.h"
#include "input/delimiters.h"
#include "input/filters.h"
#include "input/line_reader.h"
#include "script/script_reader.h"
#include "table/fields.h"
#include "table/records.h"
#include "table/table_writer.h"

extern char** environ;

namespace rowcast {

struct SavedTerminal {
  struct termios mode;
};

namespace {

constexpr std::size_t kLookupLength = 4;

// Runs a command line through /bin/sh and waits for it; false when the shell
// cannot be started. The command's own exit status is not looked at. With an
// `output` descriptor the command's standard output goes there.
bool run_shell(RunState& run, const std::string& command_line, int output = -1);

constexpr const char* kCommandNames[] = {
    "DELIM", "RUN",  "ECHO",  "FILE", "CLOSE", "INPUT", "WAIT", "QUIT",   "HELP",   "EMPTY",
    "VERBOSE", "SAFE", "DETAB", "PIPE", "OPEN",  "LIST",  "DATE", "SKIP", "INLINE", "NOPARSE",
};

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
    read_lines(run, run.in, LineJoining::Never);
    return;
  }
  s.skip_count = run.script_line_number;
  read_input_file(run, LineJoining::Never);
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

// Makes the pipe file anew as a regular file of rowcast's own. Anything else
// of that name (a symlink, a directory, a fifo) is left alone and stops the run,
// so the capture is never written through a link.
int create_pipe_file(RunState& run) {
  struct stat info;
  bool exists = lstat(kPipeFile, &info) == 0;
  check(run, !exists || S_ISREG(info.st_mode), Message::CantOpenInputFile);
  // Unlinked first, so a second name of the same file keeps what it holds.
  check(run, !exists || unlink(kPipeFile) == 0, Message::CantOpenInputFile);
  int fd = open(kPipeFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  check(run, fd >= 0, Message::CantOpenInputFile);
  return fd;
}

void read_pipe_file_if_marked(RunState& run) {
  if (run.settings.pipe_mark && run.table.open) read_input(run, kPipeFile);
}

void run_line(RunState& run, const std::string& argument) {
  check(run, run_shell(run, argument), Message::CantExecuteRun);
  read_pipe_file_if_marked(run);
}

void pipe_line(RunState& run, const std::string& argument) {
  // After a signal the pipe file is left as it is, as the command is not run.
  check_signal();
  int capture = create_pipe_file(run);
  run.settings.pipe_mark = true;
  bool started = run_shell(run, argument, capture);
  close(capture);
  check(run, started, Message::CantExecuteRun);
  read_pipe_file_if_marked(run);
}

void wait_for_key(RunState& run) {
  std::fflush(run.out);
  // A signal that came while the output above was flushed ends the run before the prompt.
  check_signal();
  int fd = fileno(run.in);
  if (!run.saved_terminal) run.saved_terminal = std::make_shared<SavedTerminal>();
  if (isatty(fd) && tcgetattr(fd, &run.saved_terminal->mode) == 0) {
    struct termios raw = run.saved_terminal->mode;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    run.terminal_changed = true;
    tcsetattr(fd, TCSANOW, &raw);
  }
  // The prompt comes only once the terminal is in its one-key mode, so a key
  // pressed at once is neither echoed nor held back for an Enter.
  std::fputs("Press any key...", run.err);
  std::fflush(run.err);
  // One byte, from where the lines of standard input go on, so a script or an
  // inline block there loses nothing. A signal ends the wait; the driver then
  // restores the terminal.
  take_input_byte(run);
  check_signal();
  restore_terminal(run);
  std::fputc('\n', run.out);
}

[[noreturn]] void quit(RunState& run) {
  finish_header(run);
  close_table(run);
  delete_pipe_file(run);
  end_run(0);
}

}  // namespace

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

void restore_terminal(RunState& run) {
  if (run.terminal_changed) tcsetattr(STDIN_FILENO, TCSANOW, &run.saved_terminal->mode);
  run.terminal_changed = false;
}

std::optional<Command> lookup_command(std::string_view word) {
  std::size_t n = word.size() < kLookupLength ? word.size() : kLookupLength;
  std::string head(word.substr(0, n));
  for (std::size_t i = 0; i < std::size(kCommandNames); ++i) {
    if (std::strncmp(kCommandNames[i], head.c_str(), n) == 0) return static_cast<Command>(i);
  }
  return std::nullopt;
}

void delete_pipe_file(RunState& run) {
  // unlink, not remove: a directory of that name is none of rowcast's.
  if (run.settings.pipe_mark) unlink(kPipeFile);
}

namespace {

bool run_shell(RunState& run, const std::string& command_line, int output) {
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
  // The command gets an empty mask and the default action for every signal
  // that rowcast changed: its own SIGXFSZ ignore and noting handlers are not
  // for it. What rowcast's caller ignored (nohup's SIGHUP) stays ignored.
  sigset_t reset, none;
  sigemptyset(&reset);
  sigemptyset(&none);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN && signal_number != SIGXFSZ) continue;
    sigaddset(&reset, signal_number);
  }
  // A signal noted by now, while the output above was flushed say, ends the
  // run before the command starts; one that comes later waits for the start.
  check_signal_and_hold();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  pid_t child = 0;
  int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
  release_signals();
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  int status = 0;
  // A signal for rowcast ends the run at once; the command is left to finish.
  // The wait is on a descriptor of the child where the kernel has one, so a
  // signal noted just before it ends the run too.
  int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (child_fd >= 0) {
    struct FdCloser {
      int fd;
      ~FdCloser() { close(fd); }
    } closer{child_fd};
    wait_for_input(child_fd);
  }
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) check_signal();
  return true;
}

}  // namespace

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
      pipe_line(run, argument);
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
