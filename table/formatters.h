#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/run_state.h"
#include "table/dates.h"
#include "table/numbers.h"
#include "table/value_places.h"

namespace rowcast {

// A value writer writes one value into its field's place in a record, which
// holds the field's width of spaces, and gives the end of the place.
using ValueWriter = char* (*)(RunState& run, const Field& field, std::string_view value, char* place);

// The bytes of a value longer than `width` that are kept when no UTF-8
// character may be cut: the cut moves back to the lead byte of a well-formed
// sequence that the width falls inside. Other bytes are cut where the width falls.
std::size_t utf8_cut_length(std::string_view value, std::size_t width);

// Each type's general writer is declared here or in its own unit's header,
// and its fast writer, which the record builder's loop takes in, is defined
// beside it. Which of the two writes a value is the record builder's choice.

// The bytes of a value that a field `width` wide keeps: all of a shorter
// value; else its first `width`, under -C with UTF-8 never cut inside a character.
inline std::size_t kept_length(std::string_view value, std::size_t width, bool utf8_cut) {
  if (value.size() <= width) return value.size();
  return utf8_cut ? utf8_cut_length(value, width) : width;
}

// Text cut to the width (kept_length); the spaces already there pad it.
char* write_character(RunState& run, const Field& field, std::string_view value, char* place);

// The fast character writer: the same bytes, padded with its own spaces.
// `text` may be read 16 bytes past its end.
ROWCAST_INLINE void put_text(char* place, const char* text, std::size_t size, std::size_t width, bool utf8_cut) {
  std::size_t copy = kept_length(std::string_view(text, size), width, utf8_cut);
  // Most values and fields take one move each.
  move16(place, text);
  for (std::size_t i = kMove; i < copy; i += kMove) move16(place + i, text + i);
  move16(place + copy, kSpaces);
  for (std::size_t i = copy + kMove; i < width; i += kMove) move16(place + i, kSpaces);
}

inline constexpr std::size_t kLogicalWidth = 1;

// One of "tTyY1", the first letters of a true logical value.
ROWCAST_INLINE bool is_truth_letter(char c) {
  switch (c) {
    case 't':
    case 'T':
    case 'y':
    case 'Y':
    case '1':
      return true;
    default:
      return false;
  }
}

// "T" for a value that is empty or begins with a truth letter after at most
// one full stop, else "F". Under -Z "F" only for one of "fFnN0", and a blank
// for any other.
char* write_logical(RunState& run, const Field& field, std::string_view value, char* place);

// The fast logical writer, for a run without -Z.
ROWCAST_INLINE void put_logical(char* place, const char* text, std::size_t size) {
  std::size_t rest = size != 0 && text[0] == '.' ? 1 : 0;
  *place = rest == size || is_truth_letter(text[rest]) ? 'T' : 'F';
}

inline constexpr std::size_t kMemoWidth = 10;

// Under -M a value that is not empty is stored in the memo file, and its
// place holds the number of its first block, right-aligned; otherwise, and
// without -M, the place stays ten spaces.
char* write_memo(RunState& run, const Field& field, std::string_view value, char* place);

// The fast memo writer: ten spaces of its own.
ROWCAST_INLINE void put_memo(char* place) { put_spaces(place, 0, kMemoWidth); }

// The bytes a field's value takes in a record: its width, 8 for a date, 1 for
// a logical value and 10 for a memo.
inline constexpr auto kFixedValueWidths = [] {
  std::array<unsigned char, 256> widths{};
  widths['D'] = kDateWidth;
  widths['L'] = kLogicalWidth;
  widths['M'] = kMemoWidth;
  return widths;
}();

inline std::size_t value_width(const Field& field) {
  std::size_t fixed = kFixedValueWidths[static_cast<unsigned char>(field.type)];
  return fixed != 0 ? fixed : static_cast<std::size_t>(field.width);
}

struct FormatterRow {
  char type;
  ValueWriter writer;
};

// The formatter table: the value writer of each field type letter.
inline constexpr FormatterRow kFormatters[] = {
    {'C', write_character}, {'D', write_date}, {'L', write_logical}, {'M', write_memo}, {'N', write_numeric},
};

// The formatter table by type letter, for a lookup per value; the character
// writer for any other letter.
inline constexpr auto kWriterByType = [] {
  std::array<ValueWriter, 256> table{};
  for (ValueWriter& writer : table) writer = kFormatters[0].writer;
  for (const FormatterRow& row : kFormatters) table[static_cast<unsigned char>(row.type)] = row.writer;
  return table;
}();

inline ValueWriter writer_for(char type) { return kWriterByType[static_cast<unsigned char>(type)]; }

}  // namespace rowcast
