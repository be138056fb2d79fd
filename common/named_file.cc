#include "common/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/failure.h"
#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

bool is_console_name(std::string_view name) {
  return equals_ignoring_case(name, "CON") || equals_ignoring_case(name, "STDIN");
}

namespace {

// Opens a file for reading as fopen would, except that a FIFO with no writer
// yet is waited for in a poll that a signal ends, also one noted just before
// the open: open(2) itself would wait on, signal or not.
std::FILE* open_for_reading(const std::string& name) {
  int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{fd};
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) wait_for_input(fd);
  // From here on reads wait as they would after a plain open.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  std::FILE* stream = fdopen(fd, "r");
  if (stream != nullptr) closer.fd = -1;
  return stream;
}

}  // namespace

std::FILE* open_named_file(RunState& run, const std::string& name, const char* mode, Message failure) {
  if (is_console_name(name)) return run.in;
  std::FILE* stream = std::string_view(mode) == "r" ? open_for_reading(name) : std::fopen(name.c_str(), mode);
  struct stat info;
  if (stream != nullptr && fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    // A directory opens for reading here but holds no lines.
    std::fclose(stream);
    stream = nullptr;
  }
  check(run, stream != nullptr, failure);
  return stream;
}

void hold_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Those below are held already, so the lowest free descriptor is this one.
    open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
}

void close_named_file(RunState& run, std::FILE* stream) {
  if (stream != run.in) {
    std::fclose(stream);
    return;
  }
  // What the line reader read ahead of standard input goes with it.
  run.standard_input.begin = run.standard_input.end;
  run.standard_input.ended = true;
  // A failed reopen closes descriptor 0, which no file may then take.
  if (run.in == stdin && std::freopen("/dev/null", "r", stdin) == nullptr) hold_standard_descriptors();
}

StreamCloser::~StreamCloser() {
  if (stream != nullptr && stream != run.in) std::fclose(stream);
  stream = nullptr;
}

}  // namespace rowcast
