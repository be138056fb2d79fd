#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/line_source.h"

namespace rowcast {

struct RunState;
struct LineSource;

// True for "#END" in any case, followed by a tab, CR, newline, space or the end.
bool is_end_line(std::string_view line);

// The line with each tab replaced by `tab_count` spaces (none when it is 0 or
// less), however long it grows, in `buffer` with kLineSlack bytes after it,
// as the record builder reads a text; the line itself when it holds no tab.
std::string_view detab(std::string_view line, std::int16_t tab_count, std::string& buffer);

// Whether a line that ends inside a quoted value under the CSV rules goes on
// with the next: it does in standard input, input files and the pipe file,
// never in a script's own lines, which inline blocks are.
enum class LineJoining { Quoted, Never };

// Reads the stream into the open table: the plain loop when no filter setting
// is on, else the filtered loop, which may stop early at an end line.
void read_lines(RunState& run, std::FILE* stream, LineJoining joining = LineJoining::Quoted);

// Reads the file of the input name (CON or STDIN: standard input) into the open table.
void read_input_file(RunState& run, LineJoining joining = LineJoining::Quoted);

}  // namespace rowcast
