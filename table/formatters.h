#pragma once

#include <array>
#include <string>
#include <string_view>

namespace rowcast {

struct RunState;
struct Field;

// A value formatter appends exactly the field's width in bytes to `out`.
using Formatter = void (*)(RunState& run, const Field& field, std::string_view value, std::string& out);

// Text cut or padded with spaces to the width.
void format_character(RunState& run, const Field& field, std::string_view value, std::string& out);
// A right-aligned fixed-point number, rounded to 16 digits and then to the
// decimals, half away from zero; asterisks when it does not fit.
void format_numeric(RunState& run, const Field& field, std::string_view value, std::string& out);
// The numeric formatter's two ways, which give the same bytes. From the digits
// of the text, for a number whose 16-digit rounding is the text's own digits
// (false, with nothing written, for any other); and from the double read.
bool format_numeric_from_digits(const Field& field, std::string_view value, std::string& out);
void format_numeric_from_double(RunState& run, const Field& field, std::string_view value, std::string& out);
// Eight digits, year, month and day, from parts in the run's date order.
void format_date(RunState& run, const Field& field, std::string_view value, std::string& out);
// "T" or "F".
void format_logical(RunState& run, const Field& field, std::string_view value, std::string& out);
// Ten spaces: no memo text is stored.
void format_memo(RunState& run, const Field& field, std::string_view value, std::string& out);

struct FormatterRow {
  char type;
  Formatter formatter;
};

inline constexpr FormatterRow kFormatters[] = {
    {'C', format_character}, {'D', format_date}, {'L', format_logical},
    {'M', format_memo},      {'N', format_numeric},
};

// The formatter table by type letter, for a lookup per value.
inline constexpr auto kFormatterByType = [] {
  std::array<Formatter, 256> table{};
  for (const FormatterRow& row : kFormatters) table[static_cast<unsigned char>(row.type)] = row.formatter;
  return table;
}();

// The formatter of a field type letter (the character formatter for any other).
inline Formatter formatter_for(char type) {
  Formatter formatter = kFormatterByType[static_cast<unsigned char>(type)];
  return formatter != nullptr ? formatter : format_character;
}

// Reads the number at the start of a value: sign, digits with one optional
// point, and an optional exponent (E or D). Anything else reads as 0.
double read_number(std::string_view value);

}  // namespace rowcast
