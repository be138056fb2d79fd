#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rowcast {

struct RunState;

// The script commands, in the order in which a shortened word finds them.
enum class Command {
  Delim,
  Run,
  Echo,
  File,
  Close,
  Input,
  Wait,
  Quit,
  Help,
  Empty,
  Verbose,
  Safe,
  Detab,
  Pipe,
  Open,
  List,
  Date,
  Skip,
  Inline,
  Noparse,
};

inline constexpr char kPipeFile[] = "pipe.xyz";

// The command an upper-cased word names: the first in table order whose first
// n characters, n being the word's length but at most 4, equal the word's.
std::optional<Command> lookup_command(std::string_view word);

// Sets the date order as DATE does: empty or AMER... month, day, year; ANSI...
// year, month, day; anything else day, month, year.
void set_date_order(RunState& run, std::string_view argument);

// Carries out one script command; a word that names no command does nothing.
void run_command(RunState& run, std::optional<Command> command, std::string& argument);

// Gives the terminal back the mode it had before WAIT took it; nothing when
// WAIT holds none. The driver calls it on every way out of a run.
void restore_terminal(RunState& run);

// Deletes the pipe file when the pipe mark is on; a directory of that name stays.
void delete_pipe_file(RunState& run);

}  // namespace rowcast
