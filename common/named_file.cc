#include "common/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/failure.h"
#include "common/run_state.h"
#include "common/text.h"

namespace rowcast {

bool is_console_name(std::string_view name) {
  return equals_ignoring_case(name, "CON") || equals_ignoring_case(name, "STDIN");
}

std::FILE* open_named_file(RunState& run, const std::string& name, const char* mode, Message failure) {
  if (is_console_name(name)) return run.in;
  std::FILE* stream = std::fopen(name.c_str(), mode);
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
