#include "run/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "tests/test_util.h"

namespace rowcast {
namespace {

constexpr std::string_view kIllegalFlag = "Rowcast Error: Illegal flag\n\a";

// The settings that differ from those of a fresh run, in a fixed order: a
// switch as its letter, a setting with a value as LETTER=value ("off" marks a
// value left without its switch).
std::string changed_settings(const RunState& run) {
  const Settings& s = run.settings;
  std::vector<std::string> parts;
  auto add = [&](bool on, const char* letter) {
    if (on) parts.emplace_back(letter);
  };
  auto add_value = [&](bool on, bool changed, const char* letter, const std::string& value) {
    if (on || changed) parts.push_back(std::string(letter) + (on ? "=" : " off=") + value);
  };
  add(s.dbase3_header, "3");
  add_value(s.detab, s.tab_count != 0, "B", std::to_string(s.tab_count));
  add_value(s.encoding_declared, !s.encoding.empty(), "C", s.encoding);
  add(s.utf8_cut, "whole-utf8");
  add_value(s.data_delims != kDefaultDataDelims, false, "D", s.data_delims);
  add(s.empty_table, "E");
  add_value(s.script_named, !run.script_name.empty(), "F", run.script_name);
  add_value(s.ignore, !s.ignore_string.empty(), "G", s.ignore_string);
  add_value(s.input_named, !run.input_name.empty(), "I", run.input_name);
  add_value(s.skip, s.skip_count != 0, "K", std::to_string(s.skip_count));
  add(s.empty_numeric_stars, "N");
  add(s.csv, "Q");
  add(s.rest_of_line, "R");
  add(s.safe, "S");
  add(s.trim, "T");
  add(s.no_backup, "U");
  add(s.verbose, "V");
  add(s.whole_line_run, "X");
  add_value(s.date_order != DateOrder::Amer, false, "Y", s.date_order == DateOrder::Ansi ? "ansi" : "dmy");
  add(s.null_blanks, "Z");
  add(s.pipe_mark || s.data_read || !run.table_name.empty(), "other");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

struct Case {
  std::vector<std::string> words;
  std::string settings;
  int illegal_flags;
};

void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& word : c.words) words += "'" + word + "' ";
    SCOPED_TRACE(words);
    TempDir dir;
    RunState run;
    run.out = std::fopen(dir.path("out").c_str(), "w");
    ASSERT_NE(nullptr, run.out);
    for (const std::string& word : c.words) apply_options(run, word);
    std::fclose(run.out);
    EXPECT_EQ(c.settings, changed_settings(run));
    std::string warnings;
    for (int i = 0; i < c.illegal_flags; ++i) warnings += kIllegalFlag;
    EXPECT_EQ(warnings, read_file(dir.path("out")));
  }
}

TEST(ApplyOptions, ScansLettersAfterEachMark) {
  check_cases({
      {{"-v-t"}, "T V", 0},
      {{"/v/t"}, "T V", 0},
      {{"-v/t"}, "T V", 0},
      {{"-V"}, "V", 0},
      {{"-vt"}, "V", 0},            // a letter not after a mark is ignored
      {{"-3x"}, "3", 0},
      {{"--v"}, "", 1},             // the second '-' is the letter
      {{"-j-v"}, "V", 1},
      {{"-"}, "", 1},
      {{"/"}, "", 1},
      {{"-v-"}, "V", 1},
      {{"-?"}, "", 1},
      {{"-1"}, "", 1},              // 3 is the only digit that is an option
      {{"-v-?-t"}, "T V", 1},
      {{"-j-w-"}, "", 3},
      {{"-e-n-s-t-u-v-x-z-3"}, "3 E N S T U V X Z", 0},
      {{"/E/N/S/T/U/V/X/Z"}, "E N S T U V X Z", 0},
      {{"-zv"}, "Z", 0},
  });
}

TEST(ApplyOptions, LetterWithArgumentTakesTheRestOfTheWord) {
  check_cases({
      {{"-b"}, "B=8", 0},
      {{"-b0"}, "B=8", 0},
      {{"-b4"}, "B=4", 0},
      {{"-B4"}, "B=4", 0},
      {{"-bx"}, "B=8", 0},
      {{"-b65536"}, "B=8", 0},        // its low 16 bits are 0
      {{"-b-2"}, "B=-2", 0},
      {{"-b -3"}, "B=-3", 0},         // one word: blanks before the number are removed
      {{"-b", "-3"}, "3 B=8", 0},
      {{"-bd"}, "B=8", 0},            // the d is B's argument, not an option
      {{"-k"}, "K=0", 0},
      {{"-k3-v"}, "K=3", 0},
      {{"-k \t5"}, "K=5", 0},
      {{"-k-2"}, "K=-2", 0},
      {{"-t-b3-v"}, "B=3 T", 0},
      {{"-g--"}, "G=--", 0},
      {{"-gab-v"}, "G=ab-v", 0},
      {{"-g ab"}, "G=ab", 0},
      {{"-g"}, "", 0},                // an empty ignore argument changes nothing
      {{"-g \t"}, "", 0},
      {{"-fjob-v"}, "F=job-v", 0},
      {{"-f"}, "F=", 0},              // script named, with an empty name
      {{"-f job"}, "F= job", 0},      // the name is taken unchanged
      {{"-iin.txt-v"}, "I=in.txt-v", 0},
      {{"-I"}, "I=", 0},
      {{"-i con"}, "I= con", 0},
      {{"-dd"}, "D=", 0},
      {{"-d d"}, "D=", 0},            // blanks before the D are removed
      {{R"(-d\59)"}, "D= \t,@\n\r;", 0},
      {{R"(-DD\t\44)"}, "D=\t,", 0},
      {{"-d"}, "", 0},
      {{"-3-d44-v"}, "3 D= \t,@\n\r,", 0},
      {{"-c"}, "C=UTF-8 whole-utf8", 0},        // an empty name means UTF-8
      {{"-c \t"}, "C=UTF-8 whole-utf8", 0},
      {{"-cutf8"}, "C=utf8 whole-utf8", 0},     // the name is kept as given
      {{"-CUtF-8"}, "C=UtF-8 whole-utf8", 0},
      {{"-c UTF-8"}, "C=UTF-8 whole-utf8", 0},  // blanks before the name are removed
      {{"-cUTF-8-v"}, "C=UTF-8-v", 0},          // the rest of the word is the name
      {{"-cUTF-16"}, "C=UTF-16", 0},
      {{"-cLATIN1"}, "C=LATIN1", 0},
      {{"/ccp1252"}, "C=cp1252", 0},
  });
}

TEST(ApplyOptions, CsvTakesTheCharacterOfItsFirstPiece) {
  check_cases({
      {{"-q"}, "D=, Q", 0},                 // no piece: a comma
      {{"-Q59"}, "D=; Q", 0},
      {{R"(-Q\59)"}, "D=; Q", 0},
      {{R"(-Q\\59\44)"}, "D=; Q", 0},     // only the first piece counts
      {{"-Qt"}, "D=\t Q", 0},
      {{"-Q124"}, "D=| Q", 0},
      {{"-Q \t58"}, "D=: Q", 0},            // blanks before the piece are removed
      {{"-Q300"}, "D=, Q", 0},              // 300 - 256
      {{"-Q34"}, "D=\" Q", 0},
      {{"-Q\""}, "D=\" Q", 0},
      {{"-Q0"}, "D=, Q", 0},                // a piece that names none: a comma
      {{"-Q256"}, "D=, Q", 0},
      {{"-Q;"}, "D=, Q", 0},
      {{"-Qd"}, "D=, Q", 0},                // no 'd' that empties the set here
      {{"-QT"}, "D=, Q", 0},                // escape letters are lower case
      {{R"(-Q\)"}, "D=, Q", 0},
      {{"-Q59-v"}, "D=; Q", 0},             // the rest of the word is the argument
      {{"-Q59", "-d"}, "Q", 0},             // a later -d changes the set, CSV stays on
      {{"-Q59", R"(-d\44)"}, "D=;, Q", 0},
      {{"-dd", "-Q"}, "D=, Q", 0},
      {{"-Qt", "-Q"}, "D=, Q", 0},
  });
}

TEST(ApplyOptions, RestOfLineAndDateOrder) {
  check_cases({
      {{"-r"}, "R", 0},
      {{"-r-v"}, "R V", 0},
      {{"-Yansi"}, "Y=ansi", 0},
      {{"-y ANSI"}, "Y=ansi", 0},        // blanks before the word are removed
      {{"-yansix"}, "Y=ansi", 0},
      {{"-yans"}, "Y=dmy", 0},           // all four letters are needed
      {{"-yeuro"}, "Y=dmy", 0},
      {{"-y"}, "", 0},                   // empty: month, day, year
      {{"-yAmerican"}, "", 0},
      {{"-yame"}, "Y=dmy", 0},
      {{"-yansi-v"}, "Y=ansi", 0},       // the rest of the word is the argument
      {{"-yansi", "-y"}, "", 0},         // a later -y sets it again
      {{"-yeuro", "-yansi"}, "Y=ansi", 0},
  });
}

TEST(ApplyOptions, ALaterOptionActsAgain) {
  check_cases({
      {{"-b4", "-b2"}, "B=2", 0},
      {{"-b4", "-b"}, "B=8", 0},
      {{"-k3", "-k1"}, "K=1", 0},
      {{"-fone", "-ftwo"}, "F=two", 0},
      {{"-ione", "-itwo"}, "I=two", 0},
      {{"-gab", "-gcd"}, "G=cd", 0},
      {{"-gab", "-g"}, "G=ab", 0},
      {{"-dd", "-d"}, "", 0},
      {{R"(-d\59)", R"(-d\124)"}, "D= \t,@\n\r;|", 0},
      {{"-v", "-v"}, "V", 0},         // -v turns verbose on; it does not toggle
      {{"-cutf-8", "-ccp1252"}, "C=cp1252", 0},
      {{"-clatin1", "-c"}, "C=UTF-8 whole-utf8", 0},
  });
}

TEST(ApplyOptions, IgnoreStringOfEightyOrMoreKeepsSeventyEight) {
  const std::string x78(78, 'x'), x79(79, 'x'), x80(80, 'x'), x120(120, 'x');
  check_cases({
      {{"-g" + x78}, "G=" + x78, 0},
      {{"-g" + x79}, "G=" + x79, 0},
      {{"-g" + x80}, "G=" + x78, 0},
      {{"-g" + x120}, "G=" + x78, 0},
      {{"-g " + x79}, "G=" + x79, 0},   // counted after the blanks are removed
  });
}

}  // namespace
}  // namespace rowcast
