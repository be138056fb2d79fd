#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace rowcast {

inline constexpr int kEndOfText = 26;   // byte 26 ends a text stream
inline constexpr std::size_t kInputReadMax = 511;   // longer lines arrive in pieces

// The text from its first character whose code is not between 1 and 32.
std::string_view skip_blanks(std::string_view text);
char* skip_blanks(char* text);

// Skips spaces and tabs, reads a sign and digits (none gives 0), keeps the low 16 bits.
std::int16_t read_int16(std::string_view text);

// Reads one line as rowcast reads text: at most `max` characters, newline
// included; a CR just before LF is dropped and byte 26 ends the stream.
// False at the end of the stream.
bool read_text_line(std::FILE* in, std::size_t max, std::string& line);

// The file-name part of a path: the text after its last '/', or the whole text
// when it holds none. Extensions and backup names are judged on this part only.
std::string_view file_name_part(std::string_view path);

inline constexpr std::size_t kReadAheadSize = 65536;

// The lines of one stream, each read as read_text_line reads it with the limit
// kInputReadMax. With a block they are read ahead from the stream's file in
// large reads, which suits a stream that no other reader shares. Without one
// they are read through the stream's own buffer, never past a newline, so a
// later reader of the stream finds the rest.
struct InputLines {
  std::FILE* stream = nullptr;
  char* block = nullptr;
  std::size_t block_size = 0;
  std::size_t begin = 0, end = 0;   // the bytes of the block not yet read
  std::size_t next_nul = 0;         // the first NUL byte of the block from `begin` on, or `end`
  bool file_ended = false;          // also at byte 26, where the block ends
  // A read through the stream. Past its characters the buffer holds newlines,
  // which gives the length of a read however many NUL bytes it holds.
  char bytes[kInputReadMax + 1];
  std::size_t written = sizeof bytes;   // bytes to set back to newlines before the next read
  char* text = bytes;        // the current read, in the block or in `bytes`
  std::size_t length = 0;    // its characters, the newline included
  std::size_t as_read = 0;   // its characters before the first NUL byte
};

// Reads the next line; false at the end of the stream. An interrupted read is
// tried again. The line may be cut in place.
bool read_input_line(InputLines& lines);

// The line as read, up to its first NUL byte.
inline std::string_view line_as_read(const InputLines& lines) { return {lines.text, lines.as_read}; }

// Removes the last character of the line and ends it at its first NUL byte;
// the text is terminated where it stands.
std::string_view drop_last_character(InputLines& lines);

char to_upper_ascii(char c);
void upper_case_ascii(std::string& text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace rowcast
