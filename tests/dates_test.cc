/*
 * Checks how a text value becomes the eight characters of a D field, going through write_value as
 * a whole. The value is cut into parts at delimiters, the run's date order says which part is
 * year, month or day, and low years are moved up before the parts are written as year, month, day.
 * A part that does not fit blanks the field; the calendar is consulted only when null_blanks is
 * set. Each case has its own RunState, so no setting carries over.
 */
#include "table/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "tests/value_writing.h"

namespace rowcast {
namespace {

// Each part is read as a leading number, so 25th gives 25 and Dec gives 0, and missing parts are 0
// too. Only the low 16 bits count, as a signed number: 70000 - 65536 = 4464, and 65535 becomes -1,
// which fills the two month places. Without null_blanks, impossible dates such as month 13 are
// written as they are.
TEST(DateFormatter, PartsInTheRunsDateOrder) {
  struct Case { DateOrder order; std::string_view value, bytes; };
  const Case cases[] = {
      {DateOrder::Amer, "12/25/87", "19871225"},
      {DateOrder::Amer, "12-25-87", "19871225"},
      {DateOrder::Amer, "12.25.87", "19871225"},
      {DateOrder::Amer, "12 25 87", "19871225"},
      {DateOrder::Amer, "12/-/25..87", "19871225"},   // runs of delimiters count as one
      {DateOrder::Amer, "3-17-87", "19870317"},
      {DateOrder::Amer, "12/25/1987", "19871225"},
      {DateOrder::Amer, "12/25/87/99", "19871225"},   // parts after the third don't matter
      {DateOrder::Amer, "7/4", "19000704"},
      {DateOrder::Amer, "//12", "19001200"},
      {DateOrder::Amer, "Dec/25/87", "19870025"},
      {DateOrder::Amer, "25th/12/87th", "19872512"},
      {DateOrder::Amer, "13/45/87", "19871345"},
      {DateOrder::Amer, "12/25/-1", "19011225"},    // '-' is a delimiter: no part is negative
      {DateOrder::Amer, "12/25/70000", "44641225"},  // the low 16 bits of 70000
      // A part whose low 16 bits are negative keeps its sign, which takes one of its places.
      {DateOrder::Amer, "65535/2/87", "1987-102"},
      {DateOrder::Amer, "1/65535/87", "198701-1"},
      {DateOrder::Amer, "1/2/63537", "-0990102"},   // -1999, and 1900 added
      {DateOrder::Amer, "", "19000000"},
      {DateOrder::Amer, "C", "19000000"},
      {DateOrder::Ansi, "1987-12-25", "19871225"},
      {DateOrder::Ansi, "12/25/87", "19122587"},
      {DateOrder::Other, "25.12.1987", "19871225"},
      {DateOrder::Other, "12/25/87", "19872512"},
  };
  for (const Case& c : cases) {
    // The order belongs in the trace because the same text, such as 12/25/87, appears under
    // several orders with different results.
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " order " +
                 std::to_string(static_cast<int>(c.order)));
    RunState run;
    run.settings.date_order = c.order;
    std::string out = write_value(run, Field{"DAY", 'D', 8, 0}, c.value);
    EXPECT_EQ(c.bytes, out);
  }
}

// Years up to 199 count from 1900, so 105 gives 2005 and 199 gives 2099. From 200 on the year
// stands as written, padded to four places.
TEST(DateFormatter, YearsBelow200AreInTheTwentiethCentury) {
  struct Case { std::string_view value, bytes; };
  const Case cases[] = {
      {"1/2/0", "19000102"},
      {"1/2/87", "19870102"},
      {"1/2/105", "20050102"},
      {"1/2/199", "20990102"},
      {"1/2/200", "02000102"},
      {"1/2/500", "05000102"},
      {"1/2/9999", "99990102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunState run;
    std::string out = write_value(run, Field{"DAY", 'D', 8, 0}, c.value);
    EXPECT_EQ(c.bytes, out);
  }
}

// Month and day have two places and the year four, with a minus sign using one. So 65526, read as
// -10, is too long for a month, and 56636 is -8900, which plus 1900 gives -7000, five characters.
// One bad part blanks the whole field, not just its own places.
TEST(DateFormatter, APartTooLongLeavesTheDateBlank) {
  const std::string_view values[] = {"123/25/87", "12/250/87", "12/25/10000", "65526/2/87", "1/2/56636"};
  for (std::string_view value : values) {
    SCOPED_TRACE(value);
    RunState run;
    std::string out = write_value(run, Field{"DAY", 'D', 8, 0}, value);
    EXPECT_EQ("        ", out);
  }
}

TEST(DateFormatter, NullBlanksForNoDayOfTheCalendar) {
  struct Case { DateOrder order; std::string_view value, bytes; };
  const Case cases[] = {
      {DateOrder::Amer, "", "        "},
      {DateOrder::Amer, "C", "        "},
      {DateOrder::Amer, "13/45/87", "        "},
      {DateOrder::Amer, "0/12/87", "        "},
      {DateOrder::Amer, "13/12/87", "        "},
      {DateOrder::Amer, "12/0/87", "        "},
      {DateOrder::Amer, "12/32/87", "        "},
      {DateOrder::Amer, "4/31/87", "        "},
      {DateOrder::Amer, "2/30/99", "        "},
      {DateOrder::Amer, "2/29/00", "        "},     // 1900 is no leap year
      {DateOrder::Amer, "2/29/2100", "        "},
      {DateOrder::Amer, "Dec/25/87", "        "},
      {DateOrder::Amer, "7/4", "19000704"},         // no year is year 0, which is 1900
      {DateOrder::Amer, "1/1/63636", "        "},   // the low 16 bits are -1900: year 0
      {DateOrder::Amer, "12/25/10000", "        "},
      {DateOrder::Amer, "2/29/2000", "20000229"},
      {DateOrder::Amer, "2/29/96", "19960229"},
      {DateOrder::Amer, "2/28/00", "19000228"},
      {DateOrder::Amer, "12/31/9999", "99991231"},
      {DateOrder::Amer, "1/1/200", "02000101"},
      {DateOrder::Amer, "3-17-87", "19870317"},
      {DateOrder::Ansi, "1987-12-25", "19871225"},
      {DateOrder::Ansi, "1987-25-12", "        "},
      {DateOrder::Other, "31.12.1987", "19871231"},
      {DateOrder::Other, "12/31/87", "        "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.value)) + " order " +
                 std::to_string(static_cast<int>(c.order)));
    RunState run;
    // This setting adds the calendar check: 13/45/87 is blank here but 19871345 without it. The
    // check sees the adjusted year, so 2/29/00 fails as a day of 1900 while 2/29/2000 passes.
    run.settings.null_blanks = true;
    run.settings.date_order = c.order;
    std::string out = write_value(run, Field{"DAY", 'D', 8, 0}, c.value);
    EXPECT_EQ(c.bytes, out);
  }
}


// The date is split while the caller is still partway through the line. If the formatter used
// run.field_scanner for that, the last call, which passes nullptr to go on from the saved place,
// would not return next.
TEST(DateFormatter, LeavesTheFieldScannerInItsPlace) {
  RunState run;
  char line[] = "12/25/87 next";
  const DelimSet data(" ");
  std::string_view value = next_token(run.field_scanner, line, data);
  std::string out = write_value(run, Field{"DAY", 'D', 8, 0}, value);
  EXPECT_EQ("19871225", out);
  EXPECT_EQ("next", next_token(run.field_scanner, nullptr, data));
}

}  // namespace
}  // namespace rowcast
