/*
 * Checks how next_token cuts a writable text into tokens in place. The first call hands over the
 * text and later calls pass nullptr, so the place reached is kept in the Scanner, while the
 * delimiter set comes anew with each call. An empty token means the text is used up, which is why
 * tokens_of can stop at the first one.
 */
#include "common/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace rowcast {
namespace {

// Every token of `text`, taken with the same delimiter set.
std::vector<std::string> tokens_of(std::string text, std::string_view delims) {
  const DelimSet set(delims);
  Scanner scanner;
  std::vector<std::string> tokens;
  // `text` is taken by value because the cuts are written into it; it has to outlive the loop,
  // since the later calls go on reading it.
  std::string_view token = next_token(scanner, text.data(), set);
  while (!token.empty()) {
    // The token is a view into `text`, which is gone on return, so its bytes are copied.
    tokens.emplace_back(token);
    token = next_token(scanner, nullptr, set);
  }
  return tokens;
}

TEST(TokenScanner, CutsAtDelimitersAndPassesOverRuns) {
  using Tokens = std::vector<std::string>;
  struct Case { std::string_view text, delims; Tokens tokens; };
  const Case cases[] = {
      {"name,c,8", ",", {"name", "c", "8"}},
      {"a,,b", ",", {"a", "b"}},                       // a run of delimiters gives no empty token
      {",,a,", ",", {"a"}},
      {"  COMMAND  COM    25307", " \t", {"COMMAND", "COM", "25307"}},
      {"12/25/87", "-/. \t", {"12", "25", "87"}},
      {"//12", "-/. \t", {"12"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"a, b ,c", "", {"a, b ,c"}},                    // no delimiters: the rest is one token
      {"\xe4\xf6,\x80", ",", {"\xe4\xf6", "\x80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.tokens, tokens_of(std::string(c.text), c.delims));
  }
}

TEST(TokenScanner, CutsTheTextInPlace) {
  const DelimSet comma(",");
  char text[] = "ab,,cd,e";
  Scanner scanner;
  EXPECT_EQ("ab", next_token(scanner, text, comma));
  EXPECT_EQ('\0', text[2]);   // the delimiter that ends the token
  EXPECT_EQ(',', text[3]);    // the rest of the run is left as it is
  EXPECT_EQ("cd", next_token(scanner, nullptr, comma));
  EXPECT_EQ('\0', text[6]);
  EXPECT_EQ("e", next_token(scanner, nullptr, comma));
  EXPECT_EQ("", next_token(scanner, nullptr, comma));
  EXPECT_EQ("", next_token(scanner, nullptr, comma));   // stays at the end
  // The length is given because the text now holds NULs, at 2 and 6, where a plain C string
  // comparison would stop.
  EXPECT_EQ(std::string_view("ab\0,cd\0e", 8), std::string_view(text, 8));
}

TEST(TokenScanner, TakesANewSetAtEveryCall) {
  char text[] = "a b-c d,e f";
  Scanner scanner;
  // The space stays in "a b" because only '-' cuts here; the next call then cuts the same text at
  // spaces.
  EXPECT_EQ("a b", next_token(scanner, text, DelimSet("-")));
  EXPECT_EQ("c", next_token(scanner, nullptr, DelimSet(" ")));
  EXPECT_EQ("d,e f", next_token(scanner, nullptr, DelimSet("")));
  EXPECT_EQ("", next_token(scanner, nullptr, DelimSet("")));
}

TEST(TokenScanner, GivesNothingBeforeItWasGivenAText) {
  Scanner scanner;
  EXPECT_EQ("", next_token(scanner, nullptr, DelimSet(",")));
}

TEST(TokenScanner, TwoInstancesKeepTheirOwnPlaces) {
  const DelimSet data(" ,");
  const DelimSet date("-/. \t");
  char line[] = "x 12/25/87 y";
  Scanner field_scanner, part_scanner;
  EXPECT_EQ("x", next_token(field_scanner, line, data));
  std::string_view value = next_token(field_scanner, nullptr, data);
  EXPECT_EQ("12/25/87", value);
  std::string copy(value);
  EXPECT_EQ("12", next_token(part_scanner, copy.data(), date));
  // The calls alternate on purpose: with one shared place, this call would go on in the copy and
  // give "25/87".
  EXPECT_EQ("y", next_token(field_scanner, nullptr, data));
  EXPECT_EQ("25", next_token(part_scanner, nullptr, date));
  EXPECT_EQ("", next_token(field_scanner, nullptr, data));
  EXPECT_EQ("87", next_token(part_scanner, nullptr, date));
  EXPECT_EQ("", next_token(part_scanner, nullptr, date));
}

}  // namespace
}  // namespace rowcast
