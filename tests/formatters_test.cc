/*
 * Pins down the exact bytes written for C, L and M fields. A case hands a field and a text value
 * to write_value and compares the string that comes back, so padding counts as much as content.
 * Two settings must be set on the run before the write: utf8_cut moves the place where a C value
 * is cut, and null_blanks adds a blank as a third result for L.
 */
#include "table/formatters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "tests/value_writing.h"

namespace rowcast {
namespace {

TEST(CharacterFormatter, CutsOrPadsToTheWidth) {
  struct Case { std::string_view value; std::int16_t width; std::string_view bytes; };
  const Case cases[] = {
      {"abc", 5, "abc  "},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcde"},
      {"", 5, "     "},
      {" a\tb", 5, " a\tb "},    // no trimming and no translation
      {"Ab", 1, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
    RunState run;
    std::string out = write_value(run, Field{"NAME", 'C', c.width, 0}, c.value);
    EXPECT_EQ(c.bytes, out);
  }
}

// The width counts bytes. When it falls inside a well-formed character, the cut moves back to that
// character's first byte and spaces fill the rest: "M\xC3\xBCller" in 2 bytes would split C3 BC,
// so "M" and a space are written.
TEST(CharacterFormatter, UnderUtf8CutsBeforeACharacterTheWidthFallsInside) {
  struct Case { std::string_view value; std::int16_t width; std::string_view bytes; };
  const Case cases[] = {
      {"M\xC3\xBCller", 1, "M"},
      {"M\xC3\xBCller", 2, "M "},               // inside the 2-byte \xFC
      {"M\xC3\xBCller", 3, "M\xC3\xBC"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 1, " "},   // two 3-byte characters
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 2, "  "},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 3, "\xE6\x9D\xB1"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4, "\xE6\x9D\xB1 "},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 5, "\xE6\x9D\xB1  "},
      {"\xF0\x9F\x98\x80x", 1, " "},           // a 4-byte character
      {"\xF0\x9F\x98\x80x", 2, "  "},
      {"\xF0\x9F\x98\x80x", 3, "   "},
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"ab\xC3\xBC", 2, "ab"},                   // the width ends before a lead byte
      {"\xC3\xBC", 5, "\xC3\xBC   "},             // a value that fits is not looked at
      // Bytes that are not UTF-8 are cut where the width falls.
      {"a\x80\x80\x80\x80", 3, "a\x80\x80"},     // continuation bytes with no lead byte
      {"caf\xE9s", 4, "caf\xE9"},                // Latin-1
      {"a\xE6\x9Dx", 2, "a\xE6"},                // a sequence cut short in the value
      {"a\xC0\x80", 2, "a\xC0"},                 // an overlong form
      {"a\xE0\x80\x80", 2, "a\xE0"},
      {"a\xED\xA0\x80", 2, "a\xED"},             // a surrogate
      {"a\xF4\x90\x80\x80", 2, "a\xF4"},         // past U+10FFFF
      {"a\xF8\x80\x80\x80", 2, "a\xF8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " in " + std::to_string(c.width));
    RunState run;
    run.settings.utf8_cut = true;
    std::string out = write_value(run, Field{"NAME", 'C', c.width, 0}, c.value);
    EXPECT_EQ(c.bytes, out);
  }
  // With utf8_cut left at its default, the value and width of the second case above keep the lone
  // lead byte C3.
  RunState bytes_run;
  std::string out = write_value(bytes_run, Field{"NAME", 'C', 2, 0}, "M\xC3\xBCller");
  EXPECT_EQ("M\xC3", out);   // without UTF-8, by bytes
}


// One leading dot is skipped, then a single character decides. So "..T" is judged by its second
// dot and " T" by its space, and both are false.
TEST(LogicalFormatter, TrueForTYOneOrNothing) {
  struct Case { std::string_view value; char letter; };
  const Case cases[] = {
      {".T.", 'T'}, {"t", 'T'}, {"T", 'T'}, {"Yes", 'T'}, {"y", 'T'}, {"Y", 'T'}, {"1", 'T'},
      {"", 'T'}, {".", 'T'},
      {".F.", 'F'}, {"F", 'F'}, {"no", 'F'}, {"0", 'F'}, {"x", 'F'}, {"..T", 'F'}, {" T", 'F'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    std::string out = write_value(run, Field{"OK", 'L', 1, 0}, c.value);
    EXPECT_EQ(std::string(1, c.letter), out);
  }
}

// Here F needs an explicit F, N or 0 in either case of letter. An empty value, T without the
// setting, and "x", otherwise F, both turn blank.
TEST(LogicalFormatter, NullBlanksForALetterOfNeitherValue) {
  struct Case { std::string_view value; char letter; };
  const Case cases[] = {
      {".T.", 'T'}, {"t", 'T'}, {"Yes", 'T'}, {"Y", 'T'}, {"1", 'T'},
      {".F.", 'F'}, {"f", 'F'}, {"no", 'F'}, {"N", 'F'}, {"0", 'F'},
      {"", ' '}, {".", ' '}, {"x", ' '}, {"..T", ' '}, {" T", ' '}, {"2", ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    run.settings.null_blanks = true;
    std::string out = write_value(run, Field{"OK", 'L', 1, 0}, c.value);
    EXPECT_EQ(std::string(1, c.letter), out);
  }
}


// The value has no effect, whatever its length: even 13 characters leave the field blank at its
// width of 10.
TEST(MemoFormatter, WritesTenSpaces) {
  for (std::string_view value : {"", "some memo text", "1234567890123"}) {
    SCOPED_TRACE(value);
    RunState run;
    std::string out = write_value(run, Field{"TEXT", 'M', 10, 0}, value);
    EXPECT_EQ("          ", out);
  }
}

}  // namespace
}  // namespace rowcast
