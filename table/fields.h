#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rowcast {

struct RunState;

inline constexpr std::size_t kMaxFieldNameLength = 10;
// Widths and decimals outside these limits are set to the defaults below.
inline constexpr int kMaxNumericWidth = 19;
inline constexpr int kMaxNumericDecimals = 15;
inline constexpr int kMaxCharacterWidth = 253;
inline constexpr std::int16_t kDefaultNumericWidth = 18;
inline constexpr std::int16_t kDefaultCharacterWidth = 78;   // also the width of the default field

// Checks and defaults the current field in place. False when it cannot be
// entered (the 129th field or a duplicate name).
bool validate_current_field(RunState& run);

// Turns the current field into a field of the open table: validation, the
// memo file, the descriptor and, under verbose, the field listing.
void define_current_field(RunState& run);

// Defines a field from every word that holds a comma: "<name>,<type>,<size>,[decimals]".
void read_field_specifications(RunState& run, const std::vector<std::string>& words);

// Prints the listing line of field i, numbered from 1.
void list_field(RunState& run, std::size_t i);

// The memo file's name: the table name with its last character replaced by 'T'
// ('t' when it replaces a lower-case letter other than 't').
std::string memo_name(const std::string& table_name);

}  // namespace rowcast
