/*
 * Blank skipping and case folding here go by byte codes, not by the locale, so bytes above 127 are
 * neither blanks nor letters and pass unchanged.
 */
#include "common/text.h"

#include "common/decimal.h"

namespace rowcast {

namespace {

bool is_blank_code(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // Code 0 is left out so that the scan of a terminated text stops at its terminator.
  return u >= 1 && u <= 32;
}

}  // namespace

std::string_view skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank_code(text[i])) ++i;
  return text.substr(i);
}

char* skip_blanks(char* text) {
  while (is_blank_code(*text)) ++text;
  return text;
}

std::int16_t read_int16(std::string_view text) {
  Decimal number = read_decimal(text, NumberForm::Integer);
  // The digits wrap modulo 2^64, so their low 16 bits are those of the number read.
  std::uint64_t value = number.negative ? 0 - number.digits : number.digits;
  // A number out of range wraps instead of failing: 70000 gives 4464, and 40000 gives -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}

std::string_view file_name_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  // "a/b.dbf" gives "b.dbf"; a path that ends in '/' gives an empty view.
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
