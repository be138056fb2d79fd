#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rowcast {

inline constexpr int kEndOfText = 26;   // byte 26 ends a text stream
inline constexpr std::size_t kInputReadMax = 511;   // longer lines arrive in pieces

// The text from its first character whose code is not between 1 and 32.
std::string_view skip_blanks(std::string_view text);
const char* skip_blanks(const char* text);
char* skip_blanks(char* text);

// Skips spaces and tabs, reads a sign and digits (none gives 0), keeps the low 16 bits.
std::int16_t read_int16(std::string_view text);

// Reads one line as rowcast reads text: at most `max` characters, newline
// included; a CR just before LF is dropped and byte 26 ends the stream.
// False at the end of the stream.
bool read_text_line(std::FILE* in, std::size_t max, std::string& line);

// Removes the last character of a line read by read_text_line (normally its
// newline) and ends it at its first NUL byte.
void drop_last_character(std::string& line);

// One read of an input line, as read_text_line reads it with the limit
// kInputReadMax. Past the characters read the buffer holds newlines, which
// gives the length of a read however many NUL bytes it holds.
struct InputLine {
  char bytes[kInputReadMax + 1];
  std::size_t length = 0;                    // characters read, the newline included
  std::size_t written = sizeof bytes;        // bytes to set back to newlines before the next read
};

// Reads the next line into `line` through the stream's own buffer, never past
// its newline, so a later reader of the stream finds the rest; false at the
// end. An interrupted read is tried again.
bool read_input_line(std::FILE* in, InputLine& line);

// The line as read, up to its first NUL byte.
std::string_view line_as_read(const InputLine& line);

// Removes the last character of the line and ends it at its first NUL byte;
// the text is terminated in the buffer, where it may be cut in place.
std::string_view drop_last_character(InputLine& line);

char to_upper_ascii(char c);
void upper_case_ascii(std::string& text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace rowcast
