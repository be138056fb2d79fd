#include "common/line_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rowcast {
namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

constexpr std::uint64_t bits(std::initializer_list<unsigned> places) {
  std::uint64_t mask = 0;
  for (unsigned place : places) mask |= std::uint64_t{1} << place;
  return mask;
}

// The compares the processor can run: the narrow ones always, the wide ones where it has them.
std::vector<bool> widths() {
  if (has_wide_compares()) return {false, true};
  return {false};
}

// A text of 64 'x' with other bytes at some places, and the slack a mask may read.
std::string text_with(std::initializer_list<std::pair<unsigned, char>> bytes) {
  std::string text(kMaskWidth + kLineSlack, 'x');
  for (auto [place, c] : bytes) text[place] = c;
  return text;
}

// Delimiters at the edges of the 16- and 32-byte compares, sets of 0 to 8
// characters, and the places past a short text, which all count as delimiters.
TEST(DelimiterMasks, FindTheSetAtEveryPlaceOfBothWidths) {
  struct Case {
    std::string_view set;
    std::string text;
    std::size_t size;
    std::uint64_t mask;
  };
  const Case cases[] = {
      {" ", text_with({{1, ' '}}), 3, bits({1}) | kAll << 3},
      {",", text_with({{15, ','}, {16, ','}}), 64, bits({15, 16})},
      {",", text_with({{0, ','}, {31, ','}, {32, ','}, {63, ','}}), 64, bits({0, 31, 32, 63})},
      {",", text_with({{40, ','}}), 100, bits({40})},                 // a longer text: its first 64 places
      {"abcdefgh", "a.b.c.d.e.f.g.h." + std::string(120, '.'), 16, 0x5555 | kAll << 16},
      {"", text_with({{5, ' '}}), 10, kAll << 10},                     // no delimiters
      {"\n,\n", text_with({{2, '\n'}, {3, ','}}), 5, bits({3}) | kAll << 5},   // a newline is no delimiter
      {"\xff ", text_with({{7, '\xff'}, {8, '\0'}}), 64, bits({7})},  // high bytes compare as bytes
  };
  for (bool wide : widths()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(wide ? "wide, set \"" : "narrow, set \"") + std::string(c.set) + "\" size " +
                   std::to_string(c.size));
      DelimiterMasks masks;
      ASSERT_TRUE(make_delimiter_masks(c.set, masks, wide));
      EXPECT_EQ(c.mask, masks.find_mask(masks, c.text.data(), c.size));
    }
  }
}

TEST(DelimiterMasks, RefuseANinthCharacter) {
  DelimiterMasks masks;
  EXPECT_TRUE(make_delimiter_masks("abcdefghaa\n", masks, false));   // repeats and the newline need no compare
  EXPECT_FALSE(make_delimiter_masks("abcdefghi", masks, false));
}

// A window of a block finds newlines too, and double quotes when the masks
// are made with them; a NUL byte is neither.
TEST(DelimiterMasks, WindowsFindNewlinesAndQuotes) {
  const std::string text =
      text_with({{3, '"'}, {10, '\n'}, {20, '\0'}, {40, '\n'}, {47, ','}, {48, ','}, {62, '"'}, {63, ','}});
  for (bool wide : widths()) {
    for (bool quotes : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + (quotes ? ", quotes" : ""));
      DelimiterMasks masks;
      ASSERT_TRUE(make_delimiter_masks(",", masks, wide, quotes));
      BlockWindow window = masks.find_window(masks, text.data());
      EXPECT_EQ(bits({47, 48, 63}), window.delims);
      EXPECT_EQ(bits({10, 40}), window.newlines);
      ASSERT_EQ(quotes, masks.find_quoted_window != nullptr);
      if (!quotes) continue;
      QuotedWindow quoted = masks.find_quoted_window(masks, text.data());
      EXPECT_EQ(bits({47, 48, 63}), quoted.window.delims);
      EXPECT_EQ(bits({10, 40}), quoted.window.newlines);
      EXPECT_EQ(bits({3, 62}), quoted.quotes);
    }
  }
}

}  // namespace
}  // namespace rowcast
