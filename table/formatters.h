#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/run_state.h"
#include "table/dates.h"
#include "table/numbers.h"

namespace rowcast {

// A value writer writes one value into its field's place in a record, which
// holds the field's width of spaces, and gives the end of the place.
using ValueWriter = char* (*)(RunState& run, const Field& field, std::string_view value, char* place);

// The bytes of a value longer than `width` that are kept when no UTF-8
// character may be cut: the cut moves back to the lead byte of a well-formed
// sequence that the width falls inside. Other bytes are cut where the width falls.
std::size_t utf8_cut_length(std::string_view value, std::size_t width);

// Text cut to the width (under -C with UTF-8 never inside a character); the
// spaces already there pad it.
char* write_character(RunState& run, const Field& field, std::string_view value, char* place);
// "T" for a value that is empty or begins with one of "tTyY1" after at most
// one full stop, else "F". Under -Z "F" only for one of "fFnN0", and a blank
// for any other.
char* write_logical(RunState& run, const Field& field, std::string_view value, char* place);
// Under -M a value that is not empty is stored in the memo file, and its
// place holds the number of its first block, right-aligned; otherwise, and
// without -M, the place stays ten spaces.
char* write_memo(RunState& run, const Field& field, std::string_view value, char* place);

inline constexpr std::size_t kLogicalWidth = 1;
inline constexpr std::size_t kMemoWidth = 10;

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
