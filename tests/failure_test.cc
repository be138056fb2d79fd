#include "common/failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "run/driver.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

struct MessageCase {
  Message message;
  std::string_view text;
};

TEST(Failure, FatalReportsAndThrowsStatusOne) {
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
    bool thrown = false;
    try {
      check(run, false, c.message);
    } catch (const RunEnd& end) {
      thrown = true;
      EXPECT_EQ(1, end.status);
      EXPECT_TRUE(end.fatal);
    }
    EXPECT_TRUE(thrown);
    std::fclose(run.out);
    EXPECT_EQ("Rowcast Error: " + std::string(c.text) + "\n\a", read_file(dir.path("out")));
  }
}

// Runs the driver inside `dir`, with standard output into the file "out" there.
int run_in(const TempDir& dir, RunState& run, const std::vector<std::string>& words) {
  std::string here = std::filesystem::current_path();
  std::filesystem::current_path(dir.root());
  run.out = std::fopen("out", "w");
  int status = run_program(run, words);
  std::fclose(run.out);
  std::filesystem::current_path(here);
  return status;
}

TEST(Failure, FatalCompletesTheOpenTable) {
  TempDir dir;
  write_file(dir.path("in"), "ab\ncd\n");
  RunState run;
  EXPECT_EQ(1, run_in(dir, run, {"rowcast", "-iin", "-fmissing", "x,c,2", "t"}));
  EXPECT_EQ("Rowcast Error: Can't open definition file\n\aFatal error.\n", read_file(dir.path("out")));
  // The script never defined a field: the table is complete with none.
  EXPECT_EQ(std::string("\x21\x00\x01\x00", 4), read_file(dir.path("t.DBF")).substr(8, 4));
  EXPECT_EQ("\x0d\x1a", read_file(dir.path("t.DBF")).substr(32));

  TempDir second;
  write_file(second.path("in"), "ab\ncd\n");
  RunState again;
  EXPECT_EQ(1, run_in(second, again, {"rowcast", "-imissing", "x,c,2", "t"}));
  EXPECT_EQ("Rowcast Error: Can't open input file\n\aFatal error.\n", read_file(second.path("out")));
  const std::string table = read_file(second.path("t.DBF"));
  ASSERT_EQ(66u, table.size());
  EXPECT_EQ(std::string("\x41\x00\x03\x00", 4), table.substr(8, 4));   // header and record length
  EXPECT_EQ(std::string("X\0\0\0\0\0\0\0\0\0\0C", 12), table.substr(32, 12));
  EXPECT_EQ("\x0d\x1a", table.substr(64));
}

TEST(Failure, QuitEndsTheRunWithStatusZero) {
  TempDir dir;
  write_file(dir.path("job.DEF"), "x,c,2\n#inline\nab\n#end\n#quit\n#echo not reached\n");
  RunState run;
  EXPECT_EQ(0, run_in(dir, run, {"rowcast", "-fjob", "t"}));
  EXPECT_EQ("", read_file(dir.path("out")));
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), read_file(dir.path("t.DBF")).substr(4, 4));
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

TEST(Failure, EarlyEndsCloseTheFilesTheRunOpened) {
  struct Case {
    std::string_view name;
    std::vector<std::string> words;
    std::string_view script;
    int status;
  };
  const Case cases[] = {
      {"fatal while the script and an input file are open", {"rowcast", "-fjob"},
       "#file t\nx,c,2\n#input t.DBF\n", 1},
      {"fatal in the closing read of the open table", {"rowcast", "-it.DBF", "x,c,2", "t"}, "", 1},
      {"QUIT in the script", {"rowcast", "-fjob"}, "#file t\n#quit\n", 0},
      {"QUIT in an inline block's script", {"rowcast", "-fjob"}, "#file t\nx,c,2\n#inline\nab\n#end\n#quit\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path("job.DEF"), c.script);
    std::size_t before = open_descriptors();
    RunState run;
    EXPECT_EQ(c.status, run_in(dir, run, c.words));
    EXPECT_EQ(before, open_descriptors());
  }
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
