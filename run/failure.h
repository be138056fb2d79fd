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

// Does nothing when `holds`. Otherwise a syntax error prints its line and returns;
// a fatal error prints as a warning, completes the open table, prints "Fatal error."
// and ends the run with status 1.
void check(RunState& run, bool holds, Message message);

// The one way out other than returning from main.
[[noreturn]] void end_run(RunState& run, int status);

}  // namespace rowcast
