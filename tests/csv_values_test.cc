#include "table/csv_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/scanner.h"

namespace rowcast {
namespace {

// Every value of a line, each in brackets, then "|" and the rest of the line
// from where the value after `before_rest` values starts ("-" when used up).
std::string cut_all(std::string_view line, std::string_view delims, std::size_t before_rest) {
  DelimSet set(delims);
  CsvCursor cursor{line};
  std::string scratch(line.size(), '\0'), text;
  char* pieces = scratch.data();
  std::string_view value;
  // Every value is looked at once the line is used up: each stays where it was put.
  std::vector<std::string_view> values;
  while (next_csv_value(cursor, set, pieces, value)) {
    values.push_back(value);
    if (values.size() > 40) return "runs on";
  }
  for (std::string_view v : values) text += "[" + std::string(v) + "]";
  CsvCursor again{line};
  pieces = scratch.data();
  for (std::size_t i = 0; i < before_rest; ++i) next_csv_value(again, set, pieces, value);
  std::string_view rest;
  return text + "|" + (rest_of_csv_line(again, rest) ? std::string(rest) : std::string("-"));
}

TEST(CsvValues, EveryDelimiterEndsAValue) {
  struct Case {
    std::string_view line, delims;
    std::size_t before_rest;
    std::string_view cut;
  };
  const Case cases[] = {
      {"a,b,c", ",", 1, "[a][b][c]|b,c"},
      {"a,,b", ",", 1, "[a][][b]|,b"},
      {",a", ",", 1, "[][a]|a"},
      {"a,", ",", 1, "[a][]|"},             // an empty value after the last delimiter
      {"a,", ",", 2, "[a][]|-"},
      {"", ",", 0, "[]|"},                   // an empty line holds one empty value
      {"", ",", 1, "[]|-"},
      {",,", ",", 0, "[][][]|,,"},
      {"a b,c", ",", 0, "[a b][c]|a b,c"},   // only the set's characters cut
      {"a b\tc", " \t", 1, "[a][b][c]|b\tc"},
      {"a  b", " ", 1, "[a][][b]| b"},
      {"x", "", 0, "[x]|x"},                 // an empty set: one value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.cut, cut_all(c.line, c.delims, c.before_rest));
  }
}

TEST(CsvValues, AQuotedValueHoldsDelimitersAndDoubledQuotes) {
  struct Case {
    std::string_view line, delims;
    std::size_t before_rest;
    std::string_view cut;
  };
  const Case cases[] = {
      {R"("Copenhagen, DK",3)", ",", 1, "[Copenhagen, DK][3]|3"},
      {R"("",x)", ",", 0, R"([][x]|"",x)"},
      {R"(a,"b""c",d)", ",", 1, R"([a][b"c][d]|"b""c",d)"},
      {R"("""")", ",", 0, R"(["]|"""")"},
      {R"("a""")", ",", 0, R"([a"]|"a""")"},
      {R"("ab"cd,e)", ",", 1, "[abcd][e]|e"},            // after the closing quote: as written
      {R"("ab"c"d,e)", ",", 1, R"([abc"d][e]|e)"},
      {R"("a""b"x""y,z)", ",", 1, R"([a"bx""y][z]|z)"},
      {R"("open,to the end)", ",", 0, "[open,to the end]|\"open,to the end"},
      {R"("a""b)", ",", 0, R"([a"b]|"a""b)"},            // never closed, after a doubled quote
      {R"("a"")", ",", 0, R"([a"]|"a"")"},
      {"\"", ",", 0, "[]|\""},
      {R"(a"b,c")", ",", 1, R"([a"b][c"]|c")"},          // not at the start: ordinary
      {R"( "a,b")", ",", 1, R"([ "a][b"]|b")"},          // a blank before it too
      {"\"a\nb\",c", ",", 1, "[a\nb][c]|c"},             // a newline inside is text
      {R"("a,b",c)", "\",", 1, R"([][a][b][][c]|a,b",c)"},  // a quote in the set is a delimiter
      {"\"a;b\";\"\"", ";", 1, "[a;b][]|\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.cut, cut_all(c.line, c.delims, c.before_rest));
  }
}

TEST(CsvValues, QuotingAtTheEndOfTheText) {
  struct Case {
    std::string_view text, delims;
    bool open;
  };
  const Case cases[] = {
      {"a,b", ",", false},
      {"a,\"b", ",", true},
      {"\"", ",", true},
      {"\"\"", ",", false},
      {"\"\"\"", ",", true},        // a doubled quote inside: still open
      {"\"a\"\"", ",", true},
      {"\"a\"b", ",", false},       // closed, then text as written
      {"\"a\"b\"", ",", false},     // a quote after the closing one is ordinary
      {"a\"b", ",", false},
      {"x,\"a,b\",\"c", ",", true},
      {"x,\"a,b\",c\"", ",", false},
      {"a,\"b", "\",", false},      // a quote in the set opens nothing
      {"\"a", ";", true},
      {"x;\"a,b", ";", true},
      {",\"", ",", true},
      {" \"", ",", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.open, csv_quoting_after(c.text, DelimSet(c.delims)) == CsvQuoting::Quoted);
  }
}

// The quoting after each character, one at a time, as the rules read.
CsvQuoting quoting_by_characters(std::string_view text, const DelimSet& delims, CsvQuoting quoting) {
  for (char c : text) {
    bool quote = c == '"' && !delims.contains(c);
    switch (quoting) {
      case CsvQuoting::ValueStart:
        quoting = quote ? CsvQuoting::Quoted : delims.contains(c) ? CsvQuoting::ValueStart : CsvQuoting::Unquoted;
        break;
      case CsvQuoting::Unquoted:
        if (delims.contains(c)) quoting = CsvQuoting::ValueStart;
        break;
      case CsvQuoting::Quoted:
        if (quote) quoting = CsvQuoting::QuoteInQuoted;
        break;
      case CsvQuoting::QuoteInQuoted:
        quoting = quote ? CsvQuoting::Quoted : delims.contains(c) ? CsvQuoting::ValueStart : CsvQuoting::Unquoted;
        break;
    }
  }
  return quoting;
}

TEST(CsvValues, QuotingOfEveryShortTextFromEveryPlace) {
  const char alphabet[] = {'a', ',', '"'};
  const CsvQuoting places[] = {CsvQuoting::ValueStart, CsvQuoting::Unquoted, CsvQuoting::Quoted,
                               CsvQuoting::QuoteInQuoted};
  for (std::string_view set : {",", ",\""}) {
    DelimSet delims(set);
    for (unsigned size = 0, count = 1; size <= 10; ++size, count *= 3) {
      for (unsigned n = 0; n < count; ++n) {
        std::string text;
        for (unsigned i = 0, rest = n; i < size; ++i, rest /= 3) text.push_back(alphabet[rest % 3]);
        for (CsvQuoting from : places) {
          if (from == CsvQuoting::Quoted || from == CsvQuoting::QuoteInQuoted) {
            if (delims.contains('"')) continue;   // no value is ever quoted
          }
          SCOPED_TRACE(text + " from " + std::to_string(static_cast<int>(from)));
          EXPECT_EQ(quoting_by_characters(text, delims, from), csv_quoting_after(text, delims, from));
        }
      }
    }
  }
}

TEST(CsvValues, QuotingGoesOnFromWhereAPartLeftIt) {
  struct Case {
    std::vector<std::string_view> parts;
    bool open;
  };
  const Case cases[] = {
      {{"x,\"ab", "cd"}, true},
      {{"x,\"ab", "cd\""}, false},
      {{"x,\"ab", "\""}, false},
      {{"x,\"ab", "\"\""}, true},      // a doubled quote at the start of the next part
      {{"x,\"ab", "\"\"\""}, false},
      {{"x,\"ab", "c\",\"d"}, true},
      {{"x,\"ab\"", "\""}, false},     // closed at the end of the first part already
      {{"\"", "", ""}, true},
  };
  DelimSet delims(",");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parts[0]) + "/" + std::string(c.parts[1]));
    // Each part is read on from where the one before left, as if joined by a newline.
    CsvQuoting quoting = CsvQuoting::ValueStart;
    std::string whole;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      if (i > 0 && quoting != CsvQuoting::Quoted) break;
      quoting = csv_quoting_after(c.parts[i], delims, quoting);
      whole += std::string(i > 0 ? "\n" : "") + std::string(c.parts[i]);
    }
    EXPECT_EQ(c.open, quoting == CsvQuoting::Quoted);
    EXPECT_EQ(c.open, csv_quoting_after(whole, delims) == CsvQuoting::Quoted);
  }
}

// Every line of up to 10 characters of "a", the delimiter and the quote: the
// bits of a short line give the values that the cutter gives, or send the line
// to it, and they call it open exactly when it ends inside a quoted value.
TEST(CsvValueBits, GiveTheCuttersValuesForEveryShortLine) {
  const char alphabet[] = {'a', ',', '"'};
  for (bool quote_is_delimiter : {false, true}) {
    DelimSet delims(quote_is_delimiter ? ",\"" : ",");
    for (unsigned size = 0; size <= 10; ++size) {
      unsigned count = 1;
      for (unsigned i = 0; i < size; ++i) count *= 3;
      for (unsigned n = 0; n < count; ++n) {
        std::string line;
        std::uint64_t delim_bits = 0, quote_bits = 0;
        for (unsigned i = 0, rest = n; i < size; ++i, rest /= 3) {
          line.push_back(alphabet[rest % 3]);
          if (delims.contains(line.back())) delim_bits |= std::uint64_t{1} << i;
          if (line.back() == '"' && !quote_is_delimiter) quote_bits |= std::uint64_t{1} << i;
        }
        SCOPED_TRACE(line);
        std::uint64_t starts = 0, ends = 0;
        CsvBits bits = csv_value_bits(delim_bits, quote_bits, size, starts, ends);
        if (quote_bits == 0) {
          EXPECT_EQ(CsvBits::Values, bits);
        }
        bool open = csv_quoting_after(line, delims) == CsvQuoting::Quoted;
        EXPECT_EQ(open, bits == CsvBits::Open);
        EXPECT_EQ(open, csv_bits_open(delim_bits, quote_bits, size));
        if (bits != CsvBits::Values) continue;
        CsvCursor cursor{line};
        std::string scratch(line.size(), '\0');
        char* pieces = scratch.data();
        std::string_view value;
        while (next_csv_value(cursor, delims, pieces, value)) {
          ASSERT_NE(0u, starts);
          auto start = static_cast<unsigned>(__builtin_ctzll(starts));
          auto end = static_cast<unsigned>(__builtin_ctzll(ends));
          EXPECT_EQ(value, std::string_view(line).substr(start, end - start));
          EXPECT_EQ(value.data(), line.data() + start);   // the line's own text
          starts &= starts - 1;
          ends &= ends - 1;
        }
        EXPECT_EQ(0u, starts);
      }
    }
  }
}

}  // namespace
}  // namespace rowcast
