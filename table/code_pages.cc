#include "table/code_pages.h"

#include "common/text.h"

namespace rowcast {

namespace {

struct CodePage {
  std::string_view number;
  unsigned char driver;
  std::string_view prefix;   // the name a page has besides "CP" and its number alone
};

constexpr CodePage kCodePages[] = {
    {"437", 0x01, "IBM"},       {"850", 0x02, "IBM"},       {"1252", 0x03, "WINDOWS-"},
    {"852", 0x64, "IBM"},       {"866", 0x65, "IBM"},       {"1250", 0xC8, "WINDOWS-"},
    {"1251", 0xC9, "WINDOWS-"},
};

// Whether `name` is `prefix` then `number`, the prefix in any case.
bool is_prefixed(std::string_view name, std::string_view prefix, std::string_view number) {
  return name.size() == prefix.size() + number.size() && equals_ignoring_case(name.substr(0, prefix.size()), prefix) &&
         name.substr(prefix.size()) == number;
}

}  // namespace

unsigned char language_driver(std::string_view encoding) {
  for (const CodePage& page : kCodePages) {
    if (encoding == page.number || is_prefixed(encoding, "CP", page.number) ||
        is_prefixed(encoding, page.prefix, page.number)) {
      return page.driver;
    }
  }
  return 0;
}

}  // namespace rowcast
