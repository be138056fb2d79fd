/*
 * Turns backslash-separated text into delimiter characters; both entry points split it through the
 * run's shared part_scanner and decode each piece by the same rule.
 */
#include "input/delimiters.h"

#include <string>

#include "common/run_state.h"
#include "common/scanner.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr DelimSet kPieceSeparator{"\\"};

struct EscapeRow {
  char letter;
  char code;
};

constexpr EscapeRow kEscapes[] = {
    {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'},
    {'t', '\t'}, {'v', '\v'}, {'"', '"'},  {'\'', '\''},
};

// The character a piece names, or NUL for none.
char piece_character(std::string_view piece) {
  for (const EscapeRow& row : kEscapes) {
    // Only the first character is compared, so "tab" also gives a tab; callers must pass a
    // non-empty piece.
    if (piece[0] == row.letter) return row.code;
  }
  int code = read_int16(piece) % 256;
  // The remainder keeps its sign: 300 becomes 44, a comma, while -1 stays -1 and is raised to 255
  // here.
  if (code < 0) code += 256;
  return static_cast<char>(code);
}

}  // namespace

char first_piece_character(RunState& run, std::string_view text) {
  std::string copy(text);
  std::string_view piece = next_token(run.part_scanner, copy.data(), kPieceSeparator);
  return piece.empty() ? '\0' : piece_character(piece);
}

void set_delimiters(RunState& run, std::string_view argument) {
  std::string& set = run.settings.data_delims;
  if (argument.empty()) {
    set = kDefaultDataDelims;
    return;
  }
  if (argument[0] == 'D' || argument[0] == 'd') {
    set.clear();
    argument.remove_prefix(1);
  }
  std::string text(argument);
  char* start = text.data();
  for (std::string_view piece; !(piece = next_token(run.part_scanner, start, kPieceSeparator)).empty();) {
    start = nullptr;
    // Characters already in the set count toward the limit; once it is full, later pieces are
    // scanned but add nothing.
    if (set.size() >= kMaxDataDelims) continue;
    char c = piece_character(piece);
    if (c != '\0') set.push_back(c);
  }
}

}  // namespace rowcast
