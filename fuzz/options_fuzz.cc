// Fuzzes the option words and the delimiter setter. Each line of the input is
// one word: a word that begins with '-' or '/' goes through the option reader,
// any other is a DELIM argument. After every word the settings must keep their
// limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/run_state.h"
#include "fuzz/fuzz_util.h"
#include "input/delimiters.h"
#include "run/options.h"

namespace rowcast {
namespace {

constexpr std::size_t kIgnoreStringMax = 79;

std::FILE* dev_null = nullptr;

[[noreturn]] void fail(const char* what, std::string_view word) {
  std::fprintf(stderr, "options_fuzz: %s after the word \"%.*s\"\n", what, static_cast<int>(word.size()), word.data());
  std::abort();
}

void check_settings(const RunState& run, std::string_view word) {
  const Settings& s = run.settings;
  if (s.data_delims.size() > kMaxDataDelims) fail("data delimiter set longer than 50", word);
  if (s.data_delims.find('\0') != std::string::npos) fail("NUL in the data delimiter set", word);
  if (s.ignore_string.size() > kIgnoreStringMax) fail("ignore string longer than 79", word);
  if (s.ignore && s.ignore_string.empty()) fail("ignore on with an empty ignore string", word);
  if (s.detab && s.tab_count == 0) fail("detab on with a tab count of 0", word);
}

}  // namespace
}  // namespace rowcast

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rowcast::dev_null = rowcast::fuzz::open_dev_null("w");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = rowcast::fuzz::as_text(data, size);
  rowcast::RunState run;
  run.out = rowcast::dev_null;
  while (true) {
    std::size_t end = input.find('\n');
    std::string_view word = input.substr(0, end);
    if (!word.empty() && (word[0] == '-' || word[0] == '/')) {
      rowcast::apply_options(run, word);
    } else {
      rowcast::set_delimiters(run, word);
    }
    rowcast::check_settings(run, word);
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
