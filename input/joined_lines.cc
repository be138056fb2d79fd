#include "input/joined_lines.h"

#include <cstring>

#include "common/line_masks.h"
#include "common/scanner.h"
#include "input/line_reader.h"
#include "table/csv_values.h"

namespace rowcast {

namespace {

// The text of a line from read_line, which ends with its newline: all before its
// newline. False when it holds a NUL byte, which ends the text before it.
bool nul_free_text(std::string_view line, std::string_view& text) {
  text = line.substr(0, line.size() - 1);
  return std::memchr(text.data(), '\0', text.size()) == nullptr;
}

}  // namespace

bool read_joined_line(LineSource& source, const DelimSet& delims, std::string& joined, std::string_view& line) {
  if (!read_line(source, line)) return false;
  std::string_view text;
  if (!nul_free_text(line, text)) return true;
  CsvQuoting quoting = csv_quoting_after(text, delims);
  if (quoting != CsvQuoting::Quoted) return true;
  // The next read may move the block, so the line is copied before it.
  joined.assign(line);
  std::string_view part;
  while (quoting == CsvQuoting::Quoted && read_line(source, part)) {
    joined.append(part);
    if (!nul_free_text(part, text)) break;
    quoting = csv_quoting_after(text, delims, quoting);
  }
  // The record builder may read past a line's end.
  std::size_t size = joined.size();
  joined.append(kLineSlack, ' ');
  line = std::string_view(joined.data(), size);
  return true;
}

}  // namespace rowcast
