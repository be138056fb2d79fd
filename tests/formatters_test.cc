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
