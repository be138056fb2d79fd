#pragma once

#include <string>
#include <string_view>

namespace rowcast {

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the fixture goes out of scope unless keep() was called.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "rowcast-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The full path of `name` inside the directory.
  std::string path(std::string_view name) const;
  const std::string& root() const { return root_; }
  // Leaves the directory on disk for inspection.
  void keep() { kept_ = true; }

 private:
  std::string root_;
  bool kept_ = false;
};

// The whole file, byte for byte. A file that can't be read gives the text
// "<can't read PATH>", so a comparison with any expected bytes fails visibly.
std::string read_file(const std::string& path);

// Creates or truncates the file and writes `bytes`; stops the process if it can't.
void write_file(const std::string& path, std::string_view bytes);

}  // namespace rowcast
