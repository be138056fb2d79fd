#pragma once

#include <cstddef>
#include <string_view>

namespace rowcast {

struct RunState;
struct Field;

inline constexpr std::size_t kDateWidth = 8;

// Writes a date value as eight digits, year, month and day ("%04d%02d%02d"),
// from its first three parts in the run's date order; a year below 200 is
// in 1900 to 2099. A part too long for its place leaves the date blank, and
// so, under -Z, does a date that is no day of the calendar.
// Gives the end of the place.
char* write_date(RunState& run, const Field& field, std::string_view value, char* place);

}  // namespace rowcast
