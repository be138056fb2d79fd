/*
 * Reports failures to `run.out` and decides whether the run goes on. A failed `check` looks its
 * message up in one table, whose class picks the wording and what follows: warnings and syntax
 * errors return to the caller, fatal ones end in a `RunEnd` exception. `run.fatal_message` carries
 * over from one fatal failure to the next.
 */
#include "common/failure.h"

#include <cstdio>

#include "common/run_state.h"

namespace rowcast {

namespace {

enum class Class { Warning, Syntax, Fatal };

struct MessageRow {
  Message message;
  Class message_class;
  const char* text;
};

constexpr MessageRow kMessages[] = {
    {Message::IllegalFlag, Class::Warning, "Illegal flag"},
    {Message::FieldNameTruncated, Class::Warning, "Field name truncated"},
    {Message::IllegalFieldName, Class::Warning, "Illegal field name: using LINE"},
    {Message::FieldsWithoutOpenFile, Class::Warning, "can't create fields without open file"},
    {Message::DuplicateName, Class::Syntax, "duplicate name"},
    {Message::MoreThan128Fields, Class::Syntax, "more than 128 fields"},
    {Message::CantExecuteRun, Class::Syntax, "can't execute #run command"},
    {Message::FieldAfterHeader, Class::Syntax, "can't create fields after input"},
    {Message::LineTooLong, Class::Syntax, "line too long"},
    {Message::CantCreateFile, Class::Fatal, "Can't create file"},
    {Message::SafeCantReopen, Class::Fatal, "SAFE can't reopen file"},
    {Message::InsufficientMemory, Class::Fatal, "Insufficient memory"},
    {Message::CantOpenInputFile, Class::Fatal, "Can't open input file"},
    {Message::CantOpenDefinitionFile, Class::Fatal, "Can't open definition file"},
    {Message::CantCreateDbtFile, Class::Fatal, "Can't create DBT file"},
    {Message::InputWithoutOpenFile, Class::Fatal, "can't input without an open file"},
    {Message::CantWriteFile, Class::Fatal, "Can't write file"},
};

// A message with no row falls back to the first one, so it would print "Illegal flag" and, under
// `check`, no longer stop the run.
const MessageRow& row_of(Message message) {
  for (const MessageRow& row : kMessages) {
    if (row.message == message) return row;
  }
  return kMessages[0];
}

void print_error(RunState& run, const char* text) { std::fprintf(run.out, "Rowcast Error: %s\n\a", text); }

}  // namespace

// The row's class is ignored here: even a Fatal message is only printed.
void warn(RunState& run, Message message) { print_error(run, row_of(message).text); }

void check(RunState& run, bool holds, Message message) {
  if (holds) return;
  const MessageRow& row = row_of(message);
  switch (row.message_class) {
    case Class::Warning:
      print_error(run, row.text);
      return;
    case Class::Syntax:
      std::fprintf(run.out, "Rowcast syntax error: Line %d: %s\n\a", run.script_line_number, row.text);
      return;
    case Class::Fatal:
      // One failure, one message: what completing the table meets on the way out goes unsaid.
      if (!run.fatal_message) print_error(run, row.text);
      // Set before the throw, which leaves at once; a later fatal failure replaces it and throws
      // too.
      run.fatal_message = message;
      end_run(1, true);
  }
}

void end_run(int status, bool fatal) { throw RunEnd{status, fatal}; }

}  // namespace rowcast
