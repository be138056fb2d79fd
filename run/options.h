#pragma once

#include <string_view>

namespace rowcast {

struct RunState;

// Applies the option letters of one word that begins with '-' or '/'.
void apply_options(RunState& run, std::string_view word);

}  // namespace rowcast
