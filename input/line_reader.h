#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rowcast {

struct RunState;

// True for "#END" in any case, followed by a tab, CR, newline, space or the end.
bool is_end_line(std::string_view line);

// The line with each tab replaced by `tab_count` spaces (none when it is 0 or
// less), however long it grows; the line itself when it holds no tab.
std::string_view detab(std::string_view line, std::int16_t tab_count, std::string& buffer);

// Reads the stream into the open table: the plain loop when no filter setting
// is on, else the filtered loop, which may stop early at an end line.
void read_lines(RunState& run, std::FILE* stream);

// Reads the file of the input name (CON or STDIN: standard input) into the open table.
void read_input_file(RunState& run);

}  // namespace rowcast
