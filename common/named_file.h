#pragma once

#include <cstdio>
#include <string_view>

namespace rowcast {

struct RunState;
enum class Message;

// True for "CON" and "STDIN" in any case: names of standard input.
bool is_console_name(std::string_view name);

// Opens a named file with a stdio mode; CON and STDIN give the run's standard
// input. A file that cannot be opened, or a directory, is the fatal `failure`.
std::FILE* open_named_file(RunState& run, const std::string& name, const char* mode, Message failure);

// Closes a stream from open_named_file. Standard input is left empty, so later
// reads of it find no lines.
void close_named_file(RunState& run, std::FILE* stream);

}  // namespace rowcast
