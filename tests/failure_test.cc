#include "run/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "table/fields.h"
#include "table/table_writer.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

struct MessageCase {
  Message message;
  std::string_view text;
};

TEST(FailureDeathTest, FatalReportsAndEndsWithStatusOne) {  // *DeathTest suites run first
  const MessageCase cases[] = {
      {Message::CantCreateFile, "Can't create file"},
      {Message::SafeCantReopen, "SAFE can't reopen file"},
      {Message::InsufficientMemory, "Insufficient memory"},
      {Message::CantOpenInputFile, "Can't open input file"},
      {Message::CantOpenDefinitionFile, "Can't open definition file"},
      {Message::CantCreateDbtFile, "Can't create DBT file"},
      {Message::InputWithoutOpenFile, "can't input without an open file"},
      {Message::CantWriteFile, "Can't write file"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    RunState run;
    run.script_line_number = 3;   // a fatal error names no line
    run.out = std::fopen(dir.path("out").c_str(), "w");
    EXPECT_EXIT(check(run, false, c.message), testing::ExitedWithCode(1), "");
    std::fclose(run.out);
    EXPECT_EQ("Rowcast Error: " + std::string(c.text) + "\n\aFatal error.\n", read_file(dir.path("out")));
  }
}

TEST(FailureDeathTest, FatalCompletesTheOpenTable) {
  TempDir dir;
  RunState run;
  run.out = std::fopen(dir.path("out").c_str(), "w");
  run.table_name = dir.path("t.DBF");
  create_table(run);
  run.current_field = Field{"x", 'C', 2, 0};
  define_current_field(run);
  // The child process writes the rest; nothing of it may wait in this process's buffer.
  std::fflush(run.table.stream);
  EXPECT_EXIT(check(run, false, Message::CantOpenInputFile), testing::ExitedWithCode(1), "");
  EXPECT_EQ("Rowcast Error: Can't open input file\n\aFatal error.\n", read_file(dir.path("out")));
  const std::string table = read_file(dir.path("t.DBF"));
  ASSERT_EQ(66u, table.size());
  EXPECT_EQ(std::string("\x41\x00\x03\x00", 4), table.substr(8, 4));   // header and record length
  EXPECT_EQ(std::string("X\0\0\0\0\0\0\0\0\0\0C", 12), table.substr(32, 12));
  EXPECT_EQ("\x0d\x1a", table.substr(64));
  std::fclose(run.table.stream);
  std::fclose(run.out);
}

TEST(Failure, CheckThatHoldsDoesNothing) {
  TempDir dir;
  RunState run;
  run.out = std::fopen(dir.path("out").c_str(), "w");
  check(run, true, Message::CantCreateFile);
  check(run, true, Message::DuplicateName);
  std::fclose(run.out);
  EXPECT_EQ("", read_file(dir.path("out")));
}

TEST(Failure, WarningsAndSyntaxErrorsLetTheRunGoOn) {
  struct Case { Message message; int line_number; std::string_view output; };
  const Case cases[] = {
      {Message::IllegalFlag, 4, "Rowcast Error: Illegal flag\n\a"},
      {Message::FieldNameTruncated, 4, "Rowcast Error: Field name truncated\n\a"},
      {Message::IllegalFieldName, 4, "Rowcast Error: Illegal field name: using LINE\n\a"},
      {Message::FieldsWithoutOpenFile, 4, "Rowcast Error: can't create fields without open file\n\a"},
      {Message::DuplicateName, 0, "Rowcast syntax error: Line 0: duplicate name\n\a"},
      {Message::DuplicateName, 12, "Rowcast syntax error: Line 12: duplicate name\n\a"},
      {Message::MoreThan128Fields, 130, "Rowcast syntax error: Line 130: more than 128 fields\n\a"},
      {Message::CantExecuteRun, 2, "Rowcast syntax error: Line 2: can't execute #run command\n\a"},
      {Message::FieldAfterHeader, 5, "Rowcast syntax error: Line 5: can't create fields after input\n\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    RunState run;
    run.script_line_number = c.line_number;
    run.out = std::fopen(dir.path("out").c_str(), "w");
    check(run, false, c.message);
    std::fputs("on\n", run.out);
    std::fclose(run.out);
    EXPECT_EQ(std::string(c.output) + "on\n", read_file(dir.path("out")));
  }
}

TEST(Failure, WarnPrintsTheMessageAndTheBell) {
  TempDir dir;
  RunState run;
  run.script_line_number = 9;
  run.out = std::fopen(dir.path("out").c_str(), "w");
  warn(run, Message::IllegalFlag);
  warn(run, Message::FieldNameTruncated);
  std::fclose(run.out);
  EXPECT_EQ("Rowcast Error: Illegal flag\n\aRowcast Error: Field name truncated\n\a", read_file(dir.path("out")));
}

}  // namespace
}  // namespace rowcast
