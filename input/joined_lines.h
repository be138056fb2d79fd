#pragma once

#include <string>
#include <string_view>

namespace rowcast {

class DelimSet;
struct LineSource;

// Gives the next line of the source as read_line does, except that a line
// whose text ends inside a quoted CSV value goes on with the next line of the
// stream, joined by its newline, while the quote stays open; at the end of the
// stream the line ends with it. A part whose text ends at a NUL byte ends the
// line: nothing after the NUL is text. Each part is looked at once, from
// where the part before it left the quoting. A joined line is put together in
// `joined`, which `line` then views, with kLineSlack bytes after it that may be
// read; any other line is the source's own.
bool read_joined_line(LineSource& source, const DelimSet& delims, std::string& joined, std::string_view& line);

}  // namespace rowcast
