#include "common/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "common/run_state.h"
#include "run/driver.h"
#include "tests/test_util.h"

namespace {

// While armed, the allocation this many allocations ahead fails, and every one
// after it: memory that has run out stays out.
long allocations_before_failure = -1;
bool allocation_failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_before_failure == 0) {
    allocation_failed = true;
    throw std::bad_alloc();
  }
  if (allocations_before_failure > 0) --allocations_before_failure;
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// The replacements pair malloc with free; inlined into their callers, GCC
// sees free meet memory that it believes operator new gave.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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

  // The input is the table itself, refused at the read, when its fields are defined.
  TempDir second;
  write_file(second.path("in"), "ab\ncd\n");
  write_file(second.path("t.DBF"), "older");
  RunState again;
  EXPECT_EQ(1, run_in(second, again, {"rowcast", "-it.DBF", "x,c,2", "t"}));
  EXPECT_EQ("Rowcast Error: Can't open input file\n\aFatal error.\n", read_file(second.path("out")));
  const std::string table = read_file(second.path("t.DBF"));
  ASSERT_EQ(66u, table.size());
  EXPECT_EQ(std::string("\x41\x00\x03\x00", 4), table.substr(8, 4));   // header and record length
  EXPECT_EQ(std::string("X\0\0\0\0\0\0\0\0\0\0C", 12), table.substr(32, 12));
  EXPECT_EQ("\x0d\x1a", table.substr(64));
}

std::uint32_t get_u32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

// The table's header counts exactly the records on disk, and the end mark follows them.
void expect_complete_table(const std::string& table, std::uint32_t records) {
  ASSERT_GE(table.size(), 33u);
  std::uint32_t header_length = get_u32(table, 8) & 0xFFFF;
  std::uint32_t record_length = get_u32(table, 10) & 0xFFFF;
  EXPECT_EQ(records, get_u32(table, 4));
  EXPECT_EQ(header_length + records * record_length + 1, table.size());
  EXPECT_EQ('\x1a', table.back());
}

TEST(Failure, RunningOutOfMemoryAnywhereCompletesTheTable) {
  const std::vector<std::string> words = {"rowcast", "-fjob", "t"};
  // Long enough for every text to need memory of its own.
  const std::string script =
      "customer,c,12\n"
      "#inline\n"
      "first-customer-of-the-day\n"
      "second-customer-of-the-day\n"
      "#end\n"
      "#echo an echo too long to fit inside a short string\n"
      "#input data.txt\n";
  bool ran_short = true;
  for (long n = 0; ran_short; ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    write_file(dir.path("job.DEF"), script);
    // INLINE's skip passes over as many lines of the file as the script had before it.
    write_file(dir.path("data.txt"), "skipped\nskipped\nthird-customer-of-the-day\n");
    std::string here = std::filesystem::current_path();
    std::filesystem::current_path(dir.root());
    RunState run;
    run.out = std::fopen("out", "w");
    allocation_failed = false;
    allocations_before_failure = n;
    int status = run_program(run, words);
    allocations_before_failure = -1;
    ran_short = allocation_failed;
    std::fclose(run.out);
    std::filesystem::current_path(here);
    const std::string out = read_file(dir.path("out"));
    const std::string table = read_file(dir.path("t.DBF"));
    if (!ran_short) {
      EXPECT_EQ(0, status);
      expect_complete_table(table, 3);
      EXPECT_GT(n, 0);   // the run does need memory, so some runs above ran short
      break;
    }
    EXPECT_EQ(1, status);
    const std::string_view ending = "Rowcast Error: Insufficient memory\n\aFatal error.\n";
    ASSERT_GE(out.size(), ending.size()) << out;
    EXPECT_EQ(ending, out.substr(out.size() - ending.size()));
    if (std::filesystem::exists(dir.path("t.DBF"))) {
      std::uint32_t records = table.size() >= 8 ? get_u32(table, 4) : 0;
      EXPECT_LE(records, 3u);
      expect_complete_table(table, records);
    }
  }
}

TEST(Failure, NotedSignalEndsTheRunWithTheTableComplete) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  struct sigaction saved[4];
  for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &saved[i]);
  for (int signal_number : signals) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    write_file(dir.path("in"), "ab\ncd\n");
    catch_signals();
    std::raise(signal_number);   // noted, not acted on: the run goes as far as its first line
    RunState run;
    EXPECT_EQ(128 + signal_number, run_in(dir, run, {"rowcast", "-iin", "x,c,2", "t"}));
    EXPECT_EQ("", read_file(dir.path("out")));   // no "Fatal error."
    expect_complete_table(read_file(dir.path("t.DBF")), 0);
  }
  for (int i = 0; i < 4; ++i) sigaction(signals[i], &saved[i], nullptr);
}

TEST(Failure, SignalNotedBeforeAReadOfASilentPipeEndsTheRun) {
  struct sigaction saved;
  sigaction(SIGTERM, nullptr, &saved);
  TempDir dir;
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // The pipe stays open and silent: a read of it would wait for ever.
  RunState run;
  run.in = fdopen(ends[0], "r");
  ASSERT_NE(nullptr, run.in);
  catch_signals();
  std::raise(SIGTERM);
  alarm(10);   // a run that waits on the pipe fails here instead of hanging
  EXPECT_EQ(128 + SIGTERM, run_in(dir, run, {"rowcast", "x,c,2", "t"}));
  alarm(0);
  expect_complete_table(read_file(dir.path("t.DBF")), 0);
  std::fclose(run.in);
  close(ends[1]);
  sigaction(SIGTERM, &saved, nullptr);
}

TEST(Failure, SignalNotedBeforeTheOpenOfAFifoWithNoWriterEndsTheRun) {
  struct sigaction saved;
  sigaction(SIGTERM, nullptr, &saved);
  TempDir dir;
  // No process ever opens it for writing: a plain open of it would wait for ever.
  ASSERT_EQ(0, mkfifo(dir.path("in.fifo").c_str(), 0600));
  catch_signals();
  std::raise(SIGTERM);
  alarm(10);   // a run that waits in the open fails here instead of hanging
  RunState run;
  EXPECT_EQ(128 + SIGTERM, run_in(dir, run, {"rowcast", "-iin.fifo", "x,c,2", "t"}));
  alarm(0);
  EXPECT_EQ("", read_file(dir.path("out")));
  expect_complete_table(read_file(dir.path("t.DBF")), 0);
  sigaction(SIGTERM, &saved, nullptr);
}

// The WAIT prompt is written after a check for a signal; one that comes just
// after the check must not leave the prompt waiting on a full standard error.
TEST(Failure, AfterASignalAFullPipeOnStandardErrorTakesNoMoreAndNeverBlocks) {
  struct sigaction saved;
  sigaction(SIGTERM, nullptr, &saved);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // Filled to its last byte while it cannot block, then made to block again.
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, O_NONBLOCK));
  char block[4096] = {};
  while (write(ends[1], block, sizeof block) > 0) {
  }
  while (write(ends[1], block, 1) > 0) {
  }
  ASSERT_EQ(0, fcntl(ends[1], F_SETFL, 0));
  std::fflush(stderr);
  int own_stderr = dup(STDERR_FILENO);
  ASSERT_EQ(STDERR_FILENO, dup2(ends[1], STDERR_FILENO));
  catch_signals();
  std::raise(SIGTERM);
  alarm(10);   // a write that waits fails here instead of hanging
  ssize_t written = write(STDERR_FILENO, "x", 1);
  int error = errno;
  alarm(0);
  dup2(own_stderr, STDERR_FILENO);
  close(own_stderr);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ(-1, written);
  EXPECT_EQ(EAGAIN, error);
  EXPECT_THROW(check_signal(), RunEnd);   // the note is taken, for the tests after this one
  sigaction(SIGTERM, &saved, nullptr);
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
