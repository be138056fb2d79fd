/*
 * Cuts a terminated text into tokens in place, one a call, with the scanner's position carrying
 * the place between calls.
 */
#include "common/scanner.h"

namespace rowcast {

std::string_view next_token(Scanner& scanner, char* text, const DelimSet& delims) {
  if (text != nullptr) scanner.position = text;
  char* p = scanner.position;
  if (p == nullptr) return {};
  while (delims.contains(*p)) ++p;
  if (*p == '\0') {
    scanner.position = p;
    return {};
  }
  char* start = p;
  while (!delims.ends_token(*p)) ++p;
  std::string_view token(start, static_cast<std::size_t>(p - start));
  // At the NUL byte the position stays put, so the next call finds the end again.
  if (*p != '\0') {
    *p = '\0';
    ++p;
  }
  scanner.position = p;
  return token;
}

}  // namespace rowcast
