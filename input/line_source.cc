#include "input/line_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/line_masks.h"
#include "common/process.h"
#include "common/run_state.h"
#include "table/table_writer.h"

namespace rowcast {

// A source reads its stream in large reads into one block and gives each line
// as a view of that block: no line is copied, except the part of one that a
// read cut off, which moves to the front of the block before the next read.
// The block grows only when a single line does not fit in it.

namespace {

// The first block of a source; it doubles whenever a line does not fit.
constexpr std::size_t kFirstBlockSize = 65536;

long read_descriptor(LineSource& source, char* into, std::size_t room) {
  // Input that is not there yet may be long in coming: the records built so
  // far reach the table first. At full speed the input is always there.
  if (source.run != nullptr && source.may_wait && !input_ready(source.fd)) write_pending_records(*source.run);
  // A signal noted before the read, or one that interrupts the wait, ends the run here.
  wait_for_input(source.fd);
  return read(source.fd, into, room);
}

long read_stream(LineSource& source, char* into, std::size_t room) {
  std::FILE* stream = source.stream;
  std::size_t got = std::fread(into, 1, room, stream);
  if (got > 0) return static_cast<long>(got);
  return std::ferror(stream) ? -1 : 0;
}

// Moves the bytes not yet taken to the front of the block, growing it when
// they fill it, and reads more after them. False when no byte came: the end of
// the stream, a read error, or byte 26, which ends the stream where it stands.
bool read_more(LineSource& source) {
  if (source.ended) return false;
  std::size_t kept = source.end - source.begin;
  // One byte stays free past the data, for the newline of a last line without one.
  if (kept + 1 >= source.block_size) {
    std::size_t size = source.block_size == 0 ? kFirstBlockSize : source.block_size * 2;
    // The block scan and the record builder read up to kLineSlack bytes past the block; what they
    // hold never reaches a record, but they are set once.
    std::unique_ptr<char[]> grown(new char[size + kLineSlack]);
    std::memset(grown.get() + size, 0, kLineSlack);
    if (kept > 0) std::memcpy(grown.get(), source.block.get() + source.begin, kept);
    source.block = std::move(grown);
    source.block_size = size;
  } else if (source.begin > 0) {
    std::memmove(source.block.get(), source.block.get() + source.begin, kept);
  }
  source.begin = 0;
  source.end = kept;
  char* into = source.block.get() + kept;
  long got = 0;
  while ((got = source.read_bytes(source, into, source.block_size - kept - 1)) < 0 && errno == EINTR) {
    check_signal();
  }
  if (got <= 0) {
    source.ended = true;
    return false;
  }
  std::size_t count = static_cast<std::size_t>(got);
  if (const void* stop = std::memchr(into, kEndOfText, count)) {
    count = static_cast<std::size_t>(static_cast<const char*>(stop) - into);
    source.ended = true;
  }
  source.end = kept + count;
  return count > 0;
}

}  // namespace

void open_line_source(LineSource& source, std::FILE* stream) {
  source.stream = stream;
  source.fd = fileno(stream);
  source.read_bytes = source.fd >= 0 ? read_descriptor : read_stream;
  // A regular file has its bytes there at once, to its end.
  struct stat info;
  source.may_wait = source.fd >= 0 && (fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode));
  source.begin = source.end = source.searched = 0;
  source.ended = false;
}

LineSource& line_source_for(RunState& run, std::FILE* stream, LineSource& own) {
  if (stream != run.in) {
    open_line_source(own, stream);
    own.run = &run;
    return own;
  }
  if (run.standard_input.stream != stream) open_line_source(run.standard_input, stream);
  run.standard_input.run = &run;
  return run.standard_input;
}

bool read_line(LineSource& source, std::string_view& line) {
  for (;;) {
    char* start = source.block.get() + source.begin;
    std::size_t available = source.end - source.begin;
    // A long line is searched once, whatever number of reads it takes.
    const void* found = nullptr;
    if (available > source.searched) found = std::memchr(start + source.searched, '\n', available - source.searched);
    if (found != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - start);
      source.begin += at + 1;
      source.searched = 0;
      if (at > 0 && start[at - 1] == '\r') {
        start[at - 1] = '\n';
        line = std::string_view(start, at);
      } else {
        line = std::string_view(start, at + 1);
      }
      return true;
    }
    source.searched = available;
    if (read_more(source)) continue;
    // The bytes left, if any, moved to the front of the block; the last line
    // has no newline, so it gets one, over a CR at its end or in the free byte.
    start = source.block.get() + source.begin;
    available = source.end - source.begin;
    source.begin = source.end;
    source.searched = 0;
    if (available == 0) return false;
    if (start[available - 1] == '\r') --available;
    start[available] = '\n';
    line = std::string_view(start, available + 1);
    return true;
  }
}

char* writable_line(LineSource& source, std::string_view line) {
  return source.block.get() + (line.data() - source.block.get());
}

bool take_input_byte(RunState& run) {
  LineSource unused;
  LineSource& source = line_source_for(run, run.in, unused);
  if (source.begin == source.end && !read_more(source)) return false;
  // A byte as text mode gives it: a CR directly before a LF is dropped, so
  // the LF is taken, and so is a CR that ends the stream. Which it is may take
  // one more read. A terminal gives keys: its CR is a key of its own.
  if (source.block[source.begin] == '\r' && !isatty(source.fd)) {
    if (source.begin + 1 == source.end) read_more(source);
    if (source.begin + 1 < source.end && source.block[source.begin + 1] == '\n') pass_over(source, 1);
  }
  pass_over(source, 1);
  return true;
}

}  // namespace rowcast
