#pragma once

namespace rowcast {

struct RunState;

enum class Message {
  IllegalFlag,
  FieldNameTruncated,
  IllegalFieldName,
  FieldsWithoutOpenFile,
  DuplicateName,
  MoreThan128Fields,
  CantExecuteRun,
  FieldAfterHeader,
  LineTooLong,
  CantCreateFile,
  SafeCantReopen,
  InsufficientMemory,
  CantOpenInputFile,
  CantOpenDefinitionFile,
  CantCreateDbtFile,
  InputWithoutOpenFile,
  CantWriteFile,
};

// Prints "Rowcast Error: <text>\n" and the bell; the run goes on.
void warn(RunState& run, Message message);

// Does nothing when `holds`. Otherwise a warning or a syntax error prints and
// returns; a fatal error prints as a warning and throws RunEnd{1}, which only
// the run driver catches: it completes the open table and prints "Fatal error.".
// Only the first fatal error of a run is printed: one that completing the
// table meets on the way out, a failed write after a failed side file say,
// is not.
void check(RunState& run, bool holds, Message message);

// How a run ends early: a fatal error (1), QUIT (0), a signal (128 + n).
// Thrown to the run driver, which completes the open table and returns the status.
struct RunEnd {
  int status;
  bool fatal;   // "Fatal error." follows once the table is complete
};

// Ends the run by throwing RunEnd to the driver.
[[noreturn]] void end_run(int status, bool fatal = false);

}  // namespace rowcast
