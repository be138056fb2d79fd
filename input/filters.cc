#include "input/filters.h"

#include <cstdint>

#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

namespace {

constexpr std::size_t kIgnoreMax = 79;   // a longer ignore string keeps its first 78
constexpr std::int16_t kDefaultTabCount = 8;

}  // namespace

void set_detab(RunState& run, std::string_view argument) {
  std::int16_t count = read_int16(skip_blanks(argument));
  run.settings.detab = true;
  run.settings.tab_count = count == 0 ? kDefaultTabCount : count;
}

void set_skip(RunState& run, std::string_view argument) {
  run.settings.skip = true;
  run.settings.skip_count = read_int16(skip_blanks(argument));
}

void set_ignore(RunState& run, std::string_view argument) {
  argument = skip_blanks(argument);
  if (argument.empty()) return;
  if (argument.size() > kIgnoreMax) argument = argument.substr(0, kIgnoreMax - 1);
  run.settings.ignore = true;
  run.settings.ignore_string = argument;
}

}  // namespace rowcast
