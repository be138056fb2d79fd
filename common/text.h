#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rowcast {

inline constexpr int kEndOfText = 26;   // byte 26 ends a text stream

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

// The file-name part of a path: the text after its last '/', or the whole text
// when it holds none. Extensions and backup names are judged on this part only.
std::string_view file_name_part(std::string_view path);

char to_upper_ascii(char c);
void upper_case_ascii(std::string& text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace rowcast
