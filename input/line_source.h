#pragma once

// A line source: the bytes of one stream, read in large blocks, given a line
// at a time as text mode reads them, or a byte at a time for WAIT.

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {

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

// The source goes on after `bytes` taken straight from its block.
inline void pass_over(LineSource& source, std::size_t bytes) {
  if (bytes == 0) return;
  source.begin += bytes;
  source.searched = 0;
}

}  // namespace rowcast
