#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rowcast {

struct RunState;
struct LineSource;

inline constexpr int kEndOfText = 26;   // byte 26 ends a text stream

// Makes `source` read `stream`: through its descriptor in blocks, or through
// the stream itself when it has none. Whatever the source held is dropped.
void open_line_source(LineSource& source, std::FILE* stream);

// The source that reads `stream`: the run's one source for standard input, so
// that no reader of it loses bytes another read ahead, or else `own`, made to
// read `stream`.
LineSource& line_source_for(RunState& run, std::FILE* stream, LineSource& own);

// Gives the next line of the source whole, however long, as a text stream
// reads it: a CR just before LF is dropped, byte 26 ends the stream for good,
// and a last line without a newline, or with a lone CR at the very end, is
// read as if it ended with one. So `line` always ends with '\n' and may hold
// NUL bytes. False at the end of the stream; a read error ends it as the end
// does, and a read that a noted signal interrupts ends the run.
// The bytes of `line` are the source's own: the caller may write into them
// (writable_line) until its next read of the source.
bool read_line(LineSource& source, std::string_view& line);

// The bytes of the line that read_line gave last, for writing in place.
char* writable_line(LineSource& source, std::string_view line);

// Takes one byte of standard input, waiting for it, from where its lines go
// on; false at the end of the stream.
bool take_input_byte(RunState& run);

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
