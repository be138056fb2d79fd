#include "table/code_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace rowcast {
namespace {

TEST(LanguageDriver, NamesACodePageExactlyInAnyCase) {
  struct Case { std::string_view name; unsigned driver; };
  const Case cases[] = {
      {"437", 0x01},          {"cp437", 0x01},       {"IBM437", 0x01},   {"Cp437", 0x01},
      {"850", 0x02},          {"ibm850", 0x02},      {"1252", 0x03},     {"windows-1252", 0x03},
      {"CP1252", 0x03},       {"852", 0x64},         {"iBm852", 0x64},   {"866", 0x65},
      {"cp866", 0x65},        {"1250", 0xC8},        {"WINDOWS-1250", 0xC8},
      {"cp1251", 0xC9},       {"Windows-1251", 0xC9},
      // Names that only look like one: another spelling, a prefix a page does
      // not have, a digit or letter too many, blanks, UTF-8.
      {"cp-437", 0},          {"0437", 0},           {"ibm1252", 0},     {"cp437x", 0},
      {"windows-437", 0},     {"windows1252", 0},    {"win-1252", 0},    {"cp 437", 0},
      {"437 ", 0},            {" 437", 0},           {"cp", 0},          {"IBM", 0},
      {"43", 0},              {"4370", 0},           {"UTF-8", 0},       {"", 0},
      {"latin1", 0},          {"iso-8859-1", 0},     {"cp1253", 0},      {"865", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.driver, language_driver(c.name));
  }
}

}  // namespace
}  // namespace rowcast
