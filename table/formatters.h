#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {

struct RunState;
struct Field;

// A value formatter appends exactly the field's width in bytes to `out`.
using Formatter = void (*)(RunState& run, const Field& field, std::string_view value, std::string& out);
// A value writer writes the same bytes in place: into the field's place in a
// record, which holds the field's width of spaces. It gives the end of the place.
using ValueWriter = char* (*)(RunState& run, const Field& field, std::string_view value, char* place);

// Text cut or padded with spaces to the width.
void format_character(RunState& run, const Field& field, std::string_view value, std::string& out);
// A right-aligned fixed-point number, rounded to 16 digits and then to the
// decimals, half away from zero; asterisks when it does not fit.
void format_numeric(RunState& run, const Field& field, std::string_view value, std::string& out);
// Eight digits, year, month and day, from parts in the run's date order.
void format_date(RunState& run, const Field& field, std::string_view value, std::string& out);
// "T" or "F".
void format_logical(RunState& run, const Field& field, std::string_view value, std::string& out);
// Ten spaces: no memo text is stored.
void format_memo(RunState& run, const Field& field, std::string_view value, std::string& out);

char* write_numeric(RunState& run, const Field& field, std::string_view value, char* place);
char* write_date(RunState& run, const Field& field, std::string_view value, char* place);
char* write_logical(RunState& run, const Field& field, std::string_view value, char* place);
char* write_memo(RunState& run, const Field& field, std::string_view value, char* place);

// The numeric writer's two ways, which give the same bytes. From the digits
// of the text, for a number whose 16-digit rounding is the text's own digits
// (false, with nothing written, for any other); and from the double read.
bool write_numeric_from_digits(const Field& field, std::string_view value, char* place);
void write_numeric_from_double(RunState& run, const Field& field, std::string_view value, char* place);

inline constexpr std::size_t kDateWidth = 8;

// Copies bytes; most values are short, and up to 16 bytes two moves of a
// fixed size that overlap cost less than a call.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    std::memcpy(to, from, size);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + size - 2, from + size - 2, 2);
  } else if (size == 1) {
    *to = *from;
  }
}

// The bytes of a value longer than `width` that are kept when no UTF-8
// character may be cut: the cut moves back to the lead byte of a well-formed
// sequence that the width falls inside. Other bytes are cut where the width falls.
std::size_t utf8_cut_length(std::string_view value, std::size_t width);

// Defined here so that the record builder, which writes more character
// values than any other, takes it in.
inline char* write_character(RunState& run, const Field& field, std::string_view value, char* place) {
  std::size_t width = static_cast<std::size_t>(field.width);
  std::size_t length = value.size();
  if (length > width) length = run.settings.utf8_cut ? utf8_cut_length(value, width) : width;
  copy_bytes(place, value.data(), length);
  return place + width;
}
inline constexpr std::size_t kMemoWidth = 10;

// The bytes a field's value takes in a record: its width, 8 for a date, 1 for
// a logical value and 10 for a memo.
inline constexpr auto kFixedValueWidths = [] {
  std::array<unsigned char, 256> widths{};
  widths['D'] = kDateWidth;
  widths['L'] = 1;
  widths['M'] = kMemoWidth;
  return widths;
}();

inline std::size_t value_width(const Field& field) {
  std::size_t fixed = kFixedValueWidths[static_cast<unsigned char>(field.type)];
  return fixed != 0 ? fixed : static_cast<std::size_t>(field.width);
}

struct FormatterRow {
  char type;
  Formatter formatter;
  ValueWriter writer;
};

inline constexpr FormatterRow kFormatters[] = {
    {'C', format_character, write_character}, {'D', format_date, write_date},
    {'L', format_logical, write_logical},     {'M', format_memo, write_memo},
    {'N', format_numeric, write_numeric},
};

// The formatter table by type letter, for a lookup per value; the character
// formatter for any other letter.
inline constexpr auto kFormatterByType = [] {
  std::array<FormatterRow, 256> table{};
  for (FormatterRow& row : table) row = kFormatters[0];
  for (const FormatterRow& row : kFormatters) table[static_cast<unsigned char>(row.type)] = row;
  return table;
}();

inline Formatter formatter_for(char type) { return kFormatterByType[static_cast<unsigned char>(type)].formatter; }
inline ValueWriter writer_for(char type) { return kFormatterByType[static_cast<unsigned char>(type)].writer; }

// Reads the number at the start of a value: sign, digits with one optional
// point, and an optional exponent (E or D). Anything else reads as 0.
double read_number(std::string_view value);

}  // namespace rowcast
