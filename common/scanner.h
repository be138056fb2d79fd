#pragma once

#include <array>
#include <string_view>

namespace rowcast {

// A set of delimiter characters, looked up by character code. A NUL byte ends
// every text, so it ends a token but is never a delimiter.
class DelimSet {
 public:
  constexpr explicit DelimSet(std::string_view chars) {
    for (char c : chars) {
      if (c != '\0') kind_[static_cast<unsigned char>(c)] = kDelimiter | kTokenEnd;
    }
    kind_[0] = kTokenEnd;
  }
  constexpr bool contains(char c) const { return (kind_[static_cast<unsigned char>(c)] & kDelimiter) != 0; }
  // A delimiter or the NUL byte.
  constexpr bool ends_token(char c) const { return (kind_[static_cast<unsigned char>(c)] & kTokenEnd) != 0; }

 private:
  static constexpr unsigned char kDelimiter = 1, kTokenEnd = 2;
  std::array<unsigned char, 256> kind_{};
};

// The place where the previous call of one scanner instance stopped.
struct Scanner {
  char* position = nullptr;
};

// Gives the next token of a terminated text, cutting it in place: leading
// delimiters are skipped and the delimiter that ends the token is overwritten
// with a terminator. Called with a text it starts there; called with nullptr it
// goes on where the previous call stopped. No token (the end of the text, or no
// text yet) gives an empty view, since a token is never empty. Defined here
// so that the record builder's loop over a line takes it in.
inline std::string_view next_token(Scanner& scanner, char* text, const DelimSet& delims) {
  if (text != nullptr) scanner.position = text;
  char* p = scanner.position;
  if (p == nullptr) return {};
  while (delims.contains(*p)) ++p;
  if (*p == '\0') {
    scanner.position = p;
    return {};
  }
  char* start = p;
  // The first character belongs to the token; the rest are looked at four a round.
  for (;;) {
    if (delims.ends_token(p[1])) {
      p += 1;
      break;
    }
    if (delims.ends_token(p[2])) {
      p += 2;
      break;
    }
    if (delims.ends_token(p[3])) {
      p += 3;
      break;
    }
    if (delims.ends_token(p[4])) {
      p += 4;
      break;
    }
    p += 4;
  }
  std::string_view token(start, static_cast<std::size_t>(p - start));
  if (*p != '\0') {
    *p = '\0';
    ++p;
  }
  scanner.position = p;
  return token;
}

}  // namespace rowcast
