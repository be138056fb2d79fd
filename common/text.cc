#include "common/text.h"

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
