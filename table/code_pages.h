#pragma once

#include <string_view>

namespace rowcast {

// The language driver number that byte 29 of a table's header holds for the
// encoding -C names: a DOS or Windows code page by its number alone, or after
// "CP", "IBM" (the DOS pages) or "WINDOWS-" (the Windows pages), in any case.
// 0 for any other name, UTF-8 among them.
unsigned char language_driver(std::string_view encoding);

}  // namespace rowcast
