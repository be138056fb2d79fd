#include "common/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace rowcast {
namespace {

TEST(BlankSkipper, PassesOverCodesOneTo32Only) {
  struct Case { std::string_view text, rest; };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {" \t\r\nabc", "abc"},
      {"\x01\x1f\x20x y", "x y"},       // every code from 1 to 32
      {"\x21x", "\x21x"},               // '!' is the first code kept
      {"\x80x", "\x80x"},               // codes of 128 and above are kept
      {"\xff", "\xff"},
      {"    ", ""},
      {std::string_view("\0 x", 3), std::string_view("\0 x", 3)},  // NUL is no blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.rest, skip_blanks(c.text));
    if (c.text.find('\0') == std::string_view::npos) {
      std::string text(c.text);
      EXPECT_EQ(c.rest, std::string_view(skip_blanks(text.data())));
    }
  }
}

TEST(IntegerReading, SignDigitsAndLow16Bits) {
  struct Case { std::string_view text; std::int16_t value; };
  const Case cases[] = {
      {"12", 12},
      {"  \t 12", 12},
      {"-12", -12},
      {"+12", 12},
      {"12abc", 12},
      {"12,c,8", 12},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"\n5", 0},          // only spaces and tabs are passed over
      {"\x01" "5", 0},
      {"32767", 32767},
      {"32768", -32768},
      {"40000", -25536},
      {"65536", 0},
      {"70000", 4464},
      {"-70000", -4464},
      {"4294967297", 1},   // past 32 bits the low 16 still count
      {"00000000000000000000007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(c.value, read_int16(c.text));
  }
}

// Every read of a stream holding `bytes`, as read_text_line gives them, and
// one more read after the end.
std::vector<std::string> read_all(std::string_view bytes, std::size_t max, bool& read_after_end) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::rewind(stream);
  std::vector<std::string> lines;
  std::string line;
  while (read_text_line(stream, max, line)) lines.push_back(line);
  read_after_end = read_text_line(stream, max, line);
  std::fclose(stream);
  return lines;
}

TEST(TextLineReading, ReadsAsATextStream) {
  using Lines = std::vector<std::string>;
  struct Case { std::string_view name, bytes; std::size_t max; Lines lines; };
  const std::string long_line = std::string(511, 'a') + "\n";
  const std::string line_510 = std::string(510, 'b') + "\n";
  const std::string script_line = std::string(100, 's');
  const Case cases[] = {
      {"empty stream", "", 511, {}},
      {"lines keep their newline", "ab\ncd\n", 511, {"ab\n", "cd\n"}},
      {"empty lines", "\n\n", 511, {"\n", "\n"}},
      {"last line without newline", "ab\ncd", 511, {"ab\n", "cd"}},
      {"CR LF becomes LF", "ab\r\ncd\r\n", 511, {"ab\n", "cd\n"}},
      {"lone CR is kept", "a\rb\n", 511, {"a\rb\n"}},
      {"CR CR LF keeps the first CR", "a\r\r\n", 511, {"a\r\n"}},
      {"CR at the end of the stream", "ab\r", 511, {"ab\r"}},
      {"byte 26 ends the stream", "ab\n\x1a" "cd\n", 511, {"ab\n"}},
      {"byte 26 inside a line", "ab\x1a" "cd\n", 511, {"ab"}},
      {"byte 26 after CR", "ab\r\x1a", 511, {"ab\r"}},
      {"NUL bytes are read", std::string_view("a\0b\n", 4), 511, {std::string("a\0b\n", 4)}},
      {"510 characters and newline arrive whole", line_510, 511, {line_510}},
      {"511 characters and newline arrive in two", long_line, 511,
       {std::string(511, 'a'), "\n"}},
      {"CR LF counts once toward the limit", "abc\r\n", 4, {"abc\n"}},
      {"script lines of 99", script_line, 99, {std::string(99, 's'), "s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool read_after_end = true;
    EXPECT_EQ(c.lines, read_all(c.bytes, c.max, read_after_end));
    EXPECT_FALSE(read_after_end);
  }
}

TEST(TextLineReading, ByteTwentySixEndsEveryLaterRead) {
  std::FILE* stream = std::tmpfile();
  std::fputs("ab\n\x1a" "cd\n", stream);
  std::rewind(stream);
  std::string line;
  EXPECT_TRUE(read_text_line(stream, 511, line));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(read_text_line(stream, 511, line));
    EXPECT_EQ("", line);
  }
  std::fclose(stream);
}

// Reads the same bytes with read_text_line and with read_input_line, either
// ahead in a small block, so that lines cross the ends of its reads, or
// through the stream. Through the stream one byte is read with getc after each
// line, as WAIT may take one between the lines of an inline block, and both
// readers must leave the same byte there.
void expect_same_reads(std::string_view bytes, bool ahead) {
  std::FILE* streams[2] = {std::tmpfile(), std::tmpfile()};
  for (std::FILE* stream : streams) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
    std::rewind(stream);
  }
  char block[600];
  InputLines lines;
  lines.stream = streams[1];
  if (ahead) {
    lines.block = block;
    lines.block_size = sizeof block;
  }
  std::string line;
  for (int read = 0;; ++read) {
    SCOPED_TRACE(read);
    bool text_read = read_text_line(streams[0], kInputReadMax, line);
    ASSERT_EQ(text_read, read_input_line(lines));
    if (text_read) {
      ASSERT_EQ(line, std::string(lines.text, lines.length));
      drop_last_character(lines);   // as the loops do: it must not reach the next line
    }
    if (ahead) {
      if (!text_read) break;
      continue;
    }
    int byte = getc_unlocked(streams[0]);
    ASSERT_EQ(byte, getc_unlocked(streams[1]));
    // Past byte 26 nothing is read: the input reader has taken the rest of its line.
    if (byte == EOF || byte == kEndOfText) break;
  }
  if (ahead) {
    EXPECT_FALSE(read_input_line(lines));
  }
  for (std::FILE* stream : streams) std::fclose(stream);
}

TEST(InputLineReading, ReadsAsReadTextLineDoes) {
  const std::string a509(509, 'a'), a510(510, 'a'), a511(511, 'a');
  const std::string cases[] = {
      "", "ab\ncd\n", "ab\ncd", "\n\n\n", "ab\r\ncd\r\n", "a\rb\n", "a\r\r\n", "ab\r",
      "ab\n\x1a" "cd\n", "ab\x1a" "cd\nef\n", "ab\r\x1a", std::string("a\0b\n\0\n", 6),
      std::string("ab\0", 3), std::string("\0", 1), a510 + "\n", a511 + "\n", a509 + "\r\n",
      a510 + "\r\n", a510 + "\r", a510 + "\rb\n", a510 + "\r\x1a", a511 + "\r\n",
      a510 + std::string("\0\n", 2), std::string(1200, 'x') + "\n#END\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.size() > 40 ? bytes.substr(bytes.size() - 20) : bytes));
    expect_same_reads(bytes, true);
    expect_same_reads(bytes, false);
  }
  // Lines of every length around the limit, with CR, NUL and byte 26 strewn in.
  std::mt19937 random(26);
  const char rare[] = {'\r', '\0', '\x1a', '\n'};
  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    while (bytes.size() < 2000) {
      std::size_t length = 505 + random() % 10;
      if (random() % 2) length = random() % 20;
      for (std::size_t j = 0; j < length; ++j) {
        bytes.push_back(random() % 40 == 0 ? rare[random() % (i % 10 == 0 ? 4 : 2)] : 'x');
      }
      bytes += random() % 3 ? "\n" : "\r\n";
    }
    SCOPED_TRACE(i);
    expect_same_reads(bytes, true);
    expect_same_reads(bytes, false);
  }
}

TEST(LastCharacter, IsRemovedAndTheTextEndsAtNul) {
  struct Case { std::string_view line, text; };
  const Case cases[] = {
      {"abc\n", "abc"},
      {"abc", "ab"},       // a line without newline loses its last real character
      {"\n", ""},
      {"", ""},
      {std::string_view("ab\0cd\n", 6), "ab"},
      {std::string_view("\0abc\n", 5), ""},
      {std::string_view("abc\0", 4), "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    std::FILE* stream = std::tmpfile();
    std::fwrite(c.line.data(), 1, c.line.size(), stream);
    std::rewind(stream);
    InputLines lines;
    lines.stream = stream;
    if (c.line.empty()) {
      EXPECT_FALSE(read_input_line(lines));
    } else {
      ASSERT_TRUE(read_input_line(lines));
      EXPECT_EQ(c.text, drop_last_character(lines));
    }
    std::fclose(stream);
  }
}

TEST(UpperCase, IsPlainAscii) {
  std::string text = "az AZ 09 _!\xe4\xc4{`";
  upper_case_ascii(text);
  EXPECT_EQ("AZ AZ 09 _!\xe4\xc4{`", text);
  EXPECT_TRUE(equals_ignoring_case("stdin", "STDIN"));
  EXPECT_TRUE(equals_ignoring_case("CoN", "con"));
  EXPECT_FALSE(equals_ignoring_case("con", "con "));
  EXPECT_FALSE(equals_ignoring_case("\xe4", "\xc4"));
}

}  // namespace
}  // namespace rowcast
