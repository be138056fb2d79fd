// Fuzzes the line reader against a reference that reads one byte at a time.
//
// The input is a plan and the bytes of a stream. Its first byte gives the
// plan's length (0 to 15) and the size of the reader's first block (1 to 16
// bytes, so that long lines make it grow); the plan's bytes follow, then the
// stream. The plan is used round and round: for each read of the stream, the
// low three bits of the next plan byte say how much that read gives (an
// interrupted read of nothing, 1 byte, 7, a block and a half, ...); after each
// line, a plan byte with its top bit set has one byte taken before the next
// line, as WAIT takes a key between the lines of an inline block.
// Every line must equal the reference's, and the caller's writes into a line
// must not reach the next.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "fuzz/fuzz_util.h"
#include "input/line_reader.h"

namespace rowcast {
namespace {

constexpr int kEndOfStream = 26;

// The rules of a text stream, one byte at a time: the stream ends at its first
// byte 26; a CR just before LF is dropped, and so is a CR at the very end; a
// last line without a newline is read as if it had one.
struct Reference {
  std::string_view bytes;
  std::size_t at = 0;

  explicit Reference(std::string_view stream) : bytes(stream.substr(0, stream.find(char{kEndOfStream}))) {}

  bool read_line(std::string& line) {
    if (at == bytes.size()) return false;
    line.clear();
    while (at < bytes.size()) {
      char c = bytes[at++];
      if (c == '\n') break;
      line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.push_back('\n');
    return true;
  }

  // WAIT's byte, as text mode gives it: the LF of a CR LF.
  void take_byte() {
    if (at + 1 < bytes.size() && bytes[at] == '\r' && bytes[at + 1] == '\n') ++at;
    if (at < bytes.size()) ++at;
  }
};

struct Plan {
  std::string_view steps;
  std::string_view stream;
  std::size_t next_read = 0, next_line = 0;
  std::size_t given = 0;
  bool interrupted = false;
  unsigned step(std::size_t& next) {
    if (steps.empty()) return 1;   // plain reads of a block, no byte taken
    return static_cast<unsigned char>(steps[next++ % steps.size()]);
  }
};

std::size_t read_size(unsigned step) {
  switch (step & 7) {
    case 0: return 0;   // interrupted before any byte
    case 1: return 1;
    case 2: return 7;
    case 3: return 98304;   // a block and a half
    case 4: return 2 + (step >> 3 & 15);
    case 5: return 65535;
    case 6: return 100 + (step >> 3 & 15) * 37;
    default: return 65536;
  }
}

long read_planned(LineSource& source, char* into, std::size_t room) {
  Plan& plan = *static_cast<Plan*>(source.context);
  std::size_t size = read_size(plan.step(plan.next_read));
  // An interrupted read is tried again, so the one after it gives a byte at least.
  if (size == 0 && !plan.interrupted) {
    plan.interrupted = true;
    errno = EINTR;
    return -1;
  }
  plan.interrupted = false;
  if (size == 0) size = 1;
  std::size_t count = std::min({size, room, plan.stream.size() - plan.given});
  std::memcpy(into, plan.stream.data() + plan.given, count);
  plan.given += count;
  return static_cast<long>(count);
}

[[noreturn]] void fail(const char* what, std::size_t line_number, std::string_view got, std::string_view expected) {
  std::fprintf(stderr, "line_reader_fuzz: line %zu: %s\n", line_number, what);
  for (std::string_view bytes : {got, expected}) {
    std::fprintf(stderr, "  ");
    fuzz::print_bytes(bytes);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

}  // namespace
}  // namespace rowcast

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rowcast;
  if (size == 0) return 0;
  std::string_view input = fuzz::as_text(data, size);
  std::size_t plan_length = std::min<std::size_t>(input[0] & 15, size - 1);
  std::size_t first_block = 1 + (static_cast<unsigned char>(input[0]) >> 4);
  Plan plan{input.substr(1, plan_length), input.substr(1 + plan_length)};

  // The standard input of a run, so that a byte is taken as WAIT takes it.
  // The stream only names it: the plan gives the bytes.
  static std::FILE* const standard_input = fuzz::open_dev_null("r");
  RunState run;
  run.in = standard_input;
  LineSource& source = run.standard_input;
  source.stream = run.in;
  source.read_bytes = read_planned;
  source.context = &plan;
  source.block.reset(new char[first_block]);
  source.block_size = first_block;

  Reference reference(plan.stream);
  std::string expected;
  std::string_view line;
  for (std::size_t number = 1;; ++number) {
    bool got = read_line(source, line);
    bool wanted = reference.read_line(expected);
    if (got != wanted) fail(got ? "a line after the end" : "the end before a line", number, got ? line : "", expected);
    if (!got) break;
    if (line != expected) fail("lines differ", number, line, expected);
    // The loops write into the line: a terminator, the scanner's cuts.
    std::memset(writable_line(source, line), 0x55, line.size());
    if (plan.step(plan.next_line) & 0x80) {
      take_input_byte(run);
      reference.take_byte();
    }
  }
  if (read_line(source, line)) fail("a line after the end was read", 0, line, "");
  return 0;
}
