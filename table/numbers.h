#pragma once

#include <string_view>

#include "common/decimal.h"

namespace rowcast {

struct RunState;
struct Field;

// Writes a value into its numeric field's place, which holds the field's
// width of spaces: a right-aligned fixed-point number, rounded to 16
// significant digits and then to the decimals, half away from zero; asterisks
// when it does not fit, and for a blank value under empty-numeric-stars.
// Under -Z a value that begins no number, or one that does not fit, stays blank.
// Gives the end of the place.
char* write_numeric(RunState& run, const Field& field, std::string_view value, char* place);

// The numeric writer's two ways, which give the same bytes. From the decimal
// digits read, for a number whose 16-digit rounding is those digits (false,
// with nothing written, for any other); and from the double nearest to the text.
bool write_numeric_from_digits(const Field& field, Decimal number, char* place);
void write_numeric_from_double(RunState& run, const Field& field, std::string_view value, const Decimal& number,
                               char* place);

}  // namespace rowcast
