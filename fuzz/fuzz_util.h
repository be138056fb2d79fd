#pragma once

// What the fuzz targets share: the input as text, /dev/null for a run's
// messages, a temporary directory that goes when the fuzzer ends, the bytes of
// a file, the numbers of a table header and bytes printed for a failure.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace rowcast::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Opens /dev/null with `mode`; the fuzzer cannot run without it.
inline std::FILE* open_dev_null(const char* mode) {
  std::FILE* dev_null = std::fopen("/dev/null", mode);
  if (dev_null == nullptr) std::abort();
  return dev_null;
}

// Makes a directory of its own under $TMPDIR (/tmp without it), named after
// the target, and has it removed with all it holds when the fuzzer exits.
inline std::string make_temporary_directory(const char* target) {
  static std::string made;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + target + ".XXXXXX";
  if (!made.empty() || mkdtemp(pattern.data()) == nullptr) std::abort();
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

// The bytes of a file; false when it cannot be opened.
inline bool read_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return true;
}

// A number of `size` bytes at `offset`, low byte first, as a table header stores it.
inline std::uint32_t get_le(std::string_view bytes, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  return value;
}

// Writes bytes to standard error in double quotes, each byte outside
// printable ASCII as \xHH.
inline void print_bytes(std::string_view bytes) {
  std::fprintf(stderr, "\"");
  for (char c : bytes) std::fprintf(stderr, c >= ' ' && c < 127 ? "%c" : "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"");
}

}  // namespace rowcast::fuzz
