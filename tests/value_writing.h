#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/run_state.h"
#include "table/formatters.h"

namespace rowcast {

// A value as the record builder writes it: through the formatter table, into
// a place of spaces that it fills to the end.
inline std::string write_value(RunState& run, const Field& field, std::string_view value) {
  std::string place(value_width(field), ' ');
  char* end = writer_for(field.type)(run, field, value, place.data());
  EXPECT_EQ(place.data() + place.size(), end);
  return place;
}

}  // namespace rowcast
