#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rowcast {

// The text from its first character whose code is not between 1 and 32.
std::string_view skip_blanks(std::string_view text);
char* skip_blanks(char* text);

// Skips spaces and tabs, reads a sign and digits (none gives 0), keeps the low 16 bits.
std::int16_t read_int16(std::string_view text);

// The file-name part of a path: the text after its last '/', or the whole text
// when it holds none. Extensions and backup names are judged on this part only.
std::string_view file_name_part(std::string_view path);

char to_upper_ascii(char c);
void upper_case_ascii(std::string& text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace rowcast
