/*
 * Gives the tests a scratch directory and whole-file reading and writing. A directory or file that
 * can't be made aborts the process, while a failed read comes back as text for the test to
 * compare.
 */
#include "tests/test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace rowcast {

TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = (base != nullptr && *base != '\0') ? base : "/tmp";
  tmpl += '/';
  tmpl += prefix;
  tmpl += "-XXXXXX";
  // mkdtemp replaces the six X's in the buffer itself, so it needs writable, NUL-ended bytes;
  // root_ is taken from them afterwards.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    std::perror(tmpl.c_str());
    std::abort();
  }
  root_ = name.data();
}

TempDir::~TempDir() {
  if (kept_) return;
  // With an error_code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

std::string TempDir::path(std::string_view name) const {
  std::string full = root_;
  full += '/';
  full += name;
  return full;
}

std::string read_file(const std::string& path) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return "<can't read " + path + ">";
  std::string bytes;
  char buffer[8192];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, count);
  // A directory opens but fails at the first read.
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  return failed ? "<can't read " + path + ">" : bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  bool written = stream != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  // fclose writes out what is still buffered, so a full disk may show only now.
  if (stream != nullptr && std::fclose(stream) != 0) written = false;
  if (!written) {
    std::perror(path.c_str());
    std::abort();
  }
}

}  // namespace rowcast
