#include "input/delimiters.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {
namespace {

constexpr std::string_view kDefault = " \t,@\n\r";

TEST(SetDelimiters, RestoresEmptiesOrAddsByPiece) {
  struct Case {
    std::string_view start;  // the set before the call
    std::string_view argument;
    std::string_view set;    // the set after it
  };
  const std::string_view d = kDefault;
  const std::string with_semicolon = std::string(d) + ";";
  const std::string with_comma = std::string(d) + ",";
  const std::string with_tab = std::string(d) + "\t";
  const std::string with_bar = std::string(d) + "|";
  const std::string with_ff = std::string(d) + "\xff";
  const Case cases[] = {
      {"\t,", "", d},                        // empty restores the default set
      {d, "d", ""},                          // a leading d empties the set
      {d, "D", ""},
      {d, "dD", ""},                         // the second D is a piece, and no number
      {d, R"(\59)", with_semicolon},         // no d: the default set is kept
      {d, ";", d},                           // a character is not named by itself
      {d, "x", d},
      {d, R"(d\t)", "\t"},
      {d, R"(d\t\44)", "\t,"},               // in the order of the pieces
      {d, "d44", ","},                       // the first d replaces, 44 is its code
      {d, "T", d},                           // escape letters are lower case only
      {d, "N", d},
      {d, "t", with_tab},                    // a tab, standing in the set twice
      {d, "tab", with_tab},                  // only a piece's first character counts
      {d, "9x", with_tab},                   // the number ends at the first non-digit
      {d, R"(\\\t\\)", with_tab},            // runs of backslashes make no empty pieces
      {d, "124", with_bar},
      {d, R"( 124)", with_bar},              // blanks before a number are passed over
      {d, "300", with_comma},                // 300 - 256 = 44
      {d, "65580", with_comma},              // low 16 bits: 44
      {d, "-212", with_comma},               // -212 + 256 = 44
      {d, "-1", with_ff},
      {d, "256", d},                         // code 0 adds nothing
      {d, "0", d},
      {d, R"(d\)", ""},                      // backslashes only: no piece
      {d, R"(d\a\b\f\n\r\t\v\"\')", "\a\b\f\n\r\t\v\"'"},
      {"", R"(\44)", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start \"" << c.start << "\", argument \"" << c.argument << "\"");
    RunState run;
    run.settings.data_delims = c.start;
    set_delimiters(run, c.argument);
    EXPECT_EQ(c.set, run.settings.data_delims);
  }
}

TEST(SetDelimiters, StopsAddingAtFiftyCharacters) {
  struct Case {
    std::string start;
    std::string_view argument;
    std::string set;
  };
  const std::string forty_nine(49, 'x');
  const std::string fifty(50, 'x');
  std::string fifty_pieces;
  for (int i = 0; i < 50; ++i) fifty_pieces += R"(\59)";
  const Case cases[] = {
      {forty_nine, R"(\44\59)", forty_nine + ","},   // the 50th place is taken, the 51st is not
      {fifty, R"(\44)", fifty},
      {std::string(kDefault), fifty_pieces, std::string(kDefault) + std::string(44, ';')},
      {fifty, "d", ""},                              // emptying still works at the limit
      {fifty, "", std::string(kDefault)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start of " << c.start.size() << ", argument \"" << c.argument << "\"");
    RunState run;
    run.settings.data_delims = c.start;
    set_delimiters(run, c.argument);
    EXPECT_EQ(c.set, run.settings.data_delims);
  }
}

TEST(SetDelimiters, LeavesTheFieldScannerAlone) {
  // A DELIM between two values of a line must not move the field scanner.
  RunState run;
  char line[] = "ab cd";
  const DelimSet blank(" ");
  EXPECT_EQ("ab", next_token(run.field_scanner, line, blank));
  set_delimiters(run, R"(d\59)");
  EXPECT_EQ("cd", next_token(run.field_scanner, nullptr, blank));
}

}  // namespace
}  // namespace rowcast
