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

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that
// no table or input file can take their place and receive messages or prompts.
void hold_standard_descriptors();

// Closes a stream from open_named_file. Standard input is left empty, so later
// reads of it find no lines.
void close_named_file(RunState& run, std::FILE* stream);

// Closes a named file's stream, other than standard input, when a fatal error
// or a signal unwinds past its reader; the reader's own end closes it and sets
// `stream` to null first.
struct StreamCloser {
  RunState& run;
  std::FILE*& stream;
  ~StreamCloser();
};

}  // namespace rowcast
