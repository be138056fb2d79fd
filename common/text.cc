#include "common/text.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/process.h"

namespace rowcast {

namespace {

bool is_blank_code(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// A read that a noted signal interrupts ends the run there; the line read so
// far never becomes a record.
int read_byte(std::FILE* in) {
  for (;;) {
    int c = getc_unlocked(in);
    if (c != EOF || !std::ferror(in) || errno != EINTR) return c;
    std::clearerr(in);
    check_signal();
  }
}

}  // namespace

std::string_view skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_code(text[i])) ++i;
  return text.substr(i);
}

const char* skip_blanks(const char* text) {
  while (is_blank_code(*text)) ++text;
  return text;
}

char* skip_blanks(char* text) {
  while (is_blank_code(*text)) ++text;
  return text;
}

std::int16_t read_int16(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps, and its low 16 bits are those of the number read.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

bool read_text_line(std::FILE* in, std::size_t max, std::string& line) {
  line.clear();
  while (line.size() < max) {
    int c = read_byte(in);
    if (c == EOF) break;
    if (c == kEndOfText) {
      // Left in the stream, so every later read ends here too.
      std::ungetc(c, in);
      break;
    }
    if (c == '\r') {
      int next = read_byte(in);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, in);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

void drop_last_character(std::string& line) {
  if (!line.empty()) line.pop_back();
  std::size_t nul = line.find('\0');
  if (nul != std::string::npos) line.resize(nul);
}

std::string_view file_name_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

std::size_t offset_of(const void* found, const char* start, std::size_t none) {
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - start) : none;
}

// Moves the bytes not yet read to the front of the block and reads more after
// them; false at the end of the file. A read error ends it as the end does.
// Byte 26 ends the file where it stands, so no read goes past it.
bool read_more(InputLines& lines) {
  if (lines.file_ended) return false;
  std::size_t kept = lines.end - lines.begin;
  std::memmove(lines.block, lines.block + lines.begin, kept);
  lines.begin = 0;
  lines.end = kept;
  // The bytes moved, so the NUL found among them moved too.
  lines.next_nul = offset_of(std::memchr(lines.block, '\0', kept), lines.block, kept);
  ssize_t got = 0;
  // A signal noted before the read, or one that interrupts it, ends the run there.
  int fd = fileno(lines.stream);
  do {
    wait_for_input(fd);
  } while ((got = read(fd, lines.block + kept, lines.block_size - kept)) < 0 && errno == EINTR);
  if (got <= 0) {
    lines.file_ended = true;
    return false;
  }
  std::size_t read_end = kept + static_cast<std::size_t>(got);
  lines.end = offset_of(std::memchr(lines.block + kept, kEndOfText, read_end - kept), lines.block, read_end);
  lines.file_ended = lines.end < read_end;
  lines.next_nul = offset_of(std::memchr(lines.block, '\0', lines.end), lines.block, lines.end);
  return lines.end > kept;
}

bool read_line_ahead(InputLines& lines) {
  constexpr std::size_t kWindow = kInputReadMax + 1;   // a CR and LF count as one character
  std::size_t raw = 0;      // bytes the read takes from the block
  std::size_t length = 0;   // characters it gives
  char* start = nullptr;
  for (;;) {
    start = lines.block + lines.begin;
    std::size_t available = lines.end - lines.begin;
    const void* newline = std::memchr(start, '\n', available < kWindow ? available : kWindow);
    if (newline != nullptr) {
      std::size_t at = offset_of(newline, start, 0);
      bool cr_before = at > 0 && start[at - 1] == '\r';
      if (at < kInputReadMax || cr_before) {
        raw = at + 1;
        length = cr_before ? at : at + 1;
        if (cr_before) start[at - 1] = '\n';
      } else {
        raw = length = kInputReadMax;
      }
      break;
    }
    if (available >= kWindow) {
      raw = length = kInputReadMax;
      break;
    }
    if (read_more(lines)) continue;
    // The bytes left moved to the front of the block.
    start = lines.block + lines.begin;
    raw = length = lines.end - lines.begin;
    break;
  }
  std::size_t line_start = lines.begin;
  if (lines.next_nul < line_start) {
    lines.next_nul = offset_of(std::memchr(start, '\0', lines.end - line_start), lines.block, lines.end);
  }
  std::size_t before_nul = lines.next_nul - line_start;
  lines.begin += raw;
  lines.text = start;
  lines.length = length;
  lines.as_read = before_nul < length ? before_nul : length;
  return length > 0;
}

bool read_line_through_stream(InputLines& lines) {
  std::FILE* in = lines.stream;
  char* bytes = lines.bytes;
  std::memset(bytes, '\n', lines.written);
  lines.text = bytes;
  lines.length = lines.as_read = 0;
  lines.written = 0;
  while (fgets_unlocked(bytes, sizeof lines.bytes, in) == nullptr) {
    if (!std::ferror(in) || errno != EINTR) return false;
    std::clearerr(in);
    check_signal();
  }
  // The data holds no newline but as its last character, and the terminator
  // that fgets wrote is followed by the newlines set before the read.
  std::size_t length = kInputReadMax;
  if (const void* found = std::memchr(bytes, '\n', sizeof lines.bytes)) {
    std::size_t at = offset_of(found, bytes, 0);
    length = at + 1 < sizeof lines.bytes && bytes[at + 1] == '\0' ? at + 1 : at - 1;
  }
  lines.written = length + 1;
  if (const void* end = std::memchr(bytes, kEndOfText, length)) {
    // The read took the rest of the line after byte 26; giving the byte back
    // is enough, since every later read ends there.
    std::ungetc(kEndOfText, in);
    length = offset_of(end, bytes, 0);
  } else if (length >= 2 && bytes[length - 1] == '\n' && bytes[length - 2] == '\r') {
    bytes[length - 2] = '\n';
    --length;
  } else if (length == kInputReadMax && bytes[length - 1] == '\r') {
    // A CR and LF count as one character, so the newline still belongs to this read.
    int next = getc_unlocked(in);
    if (next == '\n') {
      bytes[length - 1] = '\n';
    } else if (next != EOF) {
      std::ungetc(next, in);
    }
  }
  lines.length = length;
  lines.as_read = offset_of(std::memchr(bytes, '\0', length), bytes, length);
  return length > 0;
}

}  // namespace

bool read_input_line(InputLines& lines) {
  return lines.block != nullptr ? read_line_ahead(lines) : read_line_through_stream(lines);
}

std::string_view drop_last_character(InputLines& lines) {
  std::size_t size = lines.as_read < lines.length ? lines.as_read : lines.length - 1;
  lines.text[size] = '\0';
  return std::string_view(lines.text, size);
}

char to_upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_case_ascii(std::string& text) {
  for (char& c : text) c = to_upper_ascii(c);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_upper_ascii(a[i]) != to_upper_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace rowcast
