/*
 * Checks which command a script word selects and what running a command changes. The lookup test
 * maps words to commands without a run; the other tests pass a command straight to run_command
 * with a fresh RunState, so the two steps can fail separately. Their results are read back from
 * run.settings or, for output, from a file that run.out points to.
 */
#include "script/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "tests/test_util.h"

namespace rowcast {

namespace {

// A word names an entry when its characters, at most the first four, match the start of the entry.
// Entry order settles ties, so moving DATE ahead of DELIM would change what D means in scripts.
// The empty word compares nothing and therefore takes the first entry.
TEST(LookupCommand, FindsTheFirstEntryThatAShortenedWordNames) {
  struct Case {
    std::string_view word;
    std::optional<Command> command;
  };
  const Case cases[] = {
      {"F", Command::File},
      {"FI", Command::File},
      {"FIL", Command::File},
      {"FILE", Command::File},
      {"D", Command::Delim},        // DELIM comes before DETAB and DATE
      {"DE", Command::Delim},
      {"DET", Command::Detab},
      {"DA", Command::Date},
      {"E", Command::Echo},         // ECHO comes before EMPTY
      {"EM", Command::Empty},
      {"S", Command::Safe},         // SAFE comes before SKIP
      {"SK", Command::Skip},
      {"I", Command::Input},        // INPUT comes before INLINE
      {"IN", Command::Input},
      {"INL", Command::Inline},
      {"DELIMITER", Command::Delim},  // only four characters are compared
      {"ECHOES", Command::Echo},
      {"VERB", Command::Verbose},
      {"R", Command::Run},
      {"RU", Command::Run},
      {"RUN", Command::Run},
      {"RUNS", std::nullopt},       // RUN has no fourth character to match the S
      {"", Command::Delim},         // a "#" alone
      {"Q", Command::Quit},
      {"N", Command::Noparse},
      {"X", std::nullopt},
      {"END", std::nullopt},        // the end line of an inline block
      {"fi", std::nullopt},         // the script reader upper-cases; lookup does not
      {"P", Command::Pipe},
      {"O", Command::Open},
      {"L", Command::List},
      {"C", Command::Close},
      {"W", Command::Wait},
      {"H", Command::Help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.command, lookup_command(c.word));
  }
}

// Four letters decide, in either case, and what follows them is ignored. Any other non-empty word
// selects Other instead of leaving the order as it was.
TEST(RunCommand, DateWordsSetTheDateOrder) {
  struct Case {
    std::string_view argument;
    DateOrder order;
  };
  const Case cases[] = {
      {"", DateOrder::Amer},
      {"AMER", DateOrder::Amer},
      {"american", DateOrder::Amer},
      {"  Amer", DateOrder::Amer},  // the runner removes the blanks first
      {"ANSI", DateOrder::Ansi},
      {"ansi-x3.30", DateOrder::Ansi},
      {"AME", DateOrder::Other},    // all four letters are needed
      {"ANS", DateOrder::Other},
      {"BRITISH", DateOrder::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunState run;
    // Start from an order that differs from the expected one, so a command that changes nothing
    // fails the case.
    run.settings.date_order = c.order == DateOrder::Other ? DateOrder::Amer : DateOrder::Other;
    std::string argument(c.argument);
    run_command(run, Command::Date, argument);
    EXPECT_EQ(c.order, run.settings.date_order);
  }
}

// Without a usable number DETAB falls back to 8 and SKIP to 0. DETAB also treats an explicit 0 as
// 8, but both keep negative counts. The switch goes on in every case, even when SKIP ends up with
// a count of 0.
TEST(RunCommand, DetabAndSkipTakeTheirCounts) {
  struct Case {
    Command command;
    std::string_view argument;
    std::int16_t count;
  };
  const Case cases[] = {
      {Command::Detab, "", 8},
      {Command::Detab, "0", 8},
      {Command::Detab, "x", 8},
      {Command::Detab, "4", 4},
      {Command::Detab, "\t3", 3},
      {Command::Detab, "-2", -2},
      {Command::Skip, "", 0},
      {Command::Skip, "x", 0},
      {Command::Skip, "12", 12},
      {Command::Skip, "-1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunState run;
    std::string argument(c.argument);
    run_command(run, c.command, argument);
    if (c.command == Command::Detab) {
      EXPECT_TRUE(run.settings.detab);
      EXPECT_EQ(c.count, run.settings.tab_count);
    } else {
      EXPECT_TRUE(run.settings.skip);
      EXPECT_EQ(c.count, run.settings.skip_count);
    }
  }
}

// The long cases sit on either side of the length limit: 79 characters are kept whole, while 80
// leave only the first 78.
TEST(RunCommand, NoparseWithoutArgumentKeepsTheIgnoreString) {
  struct Case {
    std::string argument;
    bool ignore;
    std::string ignore_string;
  };
  const std::string long79(79, 'g');
  const Case cases[] = {
      {"", false, ""},
      {"  ", false, ""},
      {"Total", true, "Total"},
      {long79, true, long79},
      {long79 + "h", true, std::string(78, 'g')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunState run;
    std::string argument = c.argument;
    run_command(run, Command::Noparse, argument);
    EXPECT_EQ(c.ignore, run.settings.ignore);
    EXPECT_EQ(c.ignore_string, run.settings.ignore_string);
  }
  // In a fresh run an untouched string and a cleared one look alike, so a text is set first. The
  // empty argument must then leave both the text and the switch alone.
  RunState run;
  std::string first = "old", none = "";
  run_command(run, Command::Noparse, first);
  run_command(run, Command::Noparse, none);
  EXPECT_TRUE(run.settings.ignore);
  EXPECT_EQ("old", run.settings.ignore_string);
}

TEST(RunCommand, SwitchCommandsTurnSettingsOnAndVerboseToggles) {
  RunState run;
  std::string argument;
  run_command(run, Command::Verbose, argument);
  EXPECT_TRUE(run.settings.verbose);
  run_command(run, Command::Verbose, argument);
  EXPECT_FALSE(run.settings.verbose);

  run_command(run, Command::Safe, argument);
  EXPECT_TRUE(run.settings.safe);
  EXPECT_FALSE(run.settings.empty_table);

  // EMPTY turns safe on as well, which needs a new run to show because safe is already on in the
  // first one.
  RunState emptied;
  run_command(emptied, Command::Empty, argument);
  EXPECT_TRUE(emptied.settings.empty_table);
  EXPECT_TRUE(emptied.settings.safe);
}

TEST(RunCommand, DelimArgumentLosesItsLeadingBlanks) {
  struct Case {
    std::string_view argument;
    std::string_view set;
  };
  const Case cases[] = {
      {R"(D\t\44)", "\t,"},
      {R"( D\t)", "\t"},
      {" ", kDefaultDataDelims},  // two blanks before the quote leave only one
      {"", kDefaultDataDelims},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunState run;
    // The x shows whether the old set was replaced. If the blank in the second case were kept, D
    // would no longer lead and empty the set, and the x would remain beside the tab.
    run.settings.data_delims = "x";
    std::string argument(c.argument);
    run_command(run, Command::Delim, argument);
    EXPECT_EQ(c.set, run.settings.data_delims);
  }
}

TEST(RunCommand, EchoWritesTheRestOfTheLineAndUnknownWordsNothing) {
  TempDir dir;
  RunState run;
  run.out = std::fopen(dir.path("out").c_str(), "w");
  ASSERT_NE(nullptr, run.out);
  std::string echoed = " \t a, b;  c ";
  run_command(run, Command::Echo, echoed);
  std::string empty;
  run_command(run, Command::Echo, empty);
  std::string ignored = "anything";
  run_command(run, std::nullopt, ignored);
  // Close before reading, since buffered output may not have reached the file yet.
  std::fclose(run.out);
  EXPECT_EQ("a, b;  c \n\n", read_file(dir.path("out")));
}

}  // namespace

}  // namespace rowcast
