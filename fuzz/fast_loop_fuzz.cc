// Proves the fast loop equal to the general record builder: arbitrary lines
// through both, for arbitrary field layouts and settings, must give the same
// record bytes.
//
// The input's first bytes choose the settings (-C's UTF-8 cut, -Z, -N, -X and
// the date order), a data delimiter set (the default one or up to 50 bytes of
// the input) and up to 12 fields of any type letter, width and decimals, which
// go through the same validation as the field words. The rest of the input is
// the data, one line per newline.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/run_state.h"
#include "input/delimiters.h"
#include "input/fast_loop.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/records.h"

namespace rowcast {
namespace {

constexpr std::size_t kMaxFuzzFields = 12;

std::FILE* dev_null = nullptr;

void print_bytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "%s \"", label);
  for (char c : bytes) std::fprintf(stderr, c >= ' ' && c < 127 ? "%c" : "\\x%02x", static_cast<unsigned char>(c));
  std::fprintf(stderr, "\"\n");
}

[[noreturn]] void fail(const RunState& run, std::string_view line, std::string_view general, std::string_view fast) {
  std::fprintf(stderr, "fast_loop_fuzz: the fast loop's record differs from the record builder's\n");
  for (const Field& field : run.table.fields) {
    std::fprintf(stderr, "  field %s,%c,%d,%d\n", field.name.c_str(), field.type, field.width, field.decimals);
  }
  print_bytes("  delimiters", run.settings.data_delims);
  std::fprintf(stderr, "  whole line %d, UTF-8 cut %d, -Z %d, -N %d, date order %d\n", run.table.whole_line,
               run.settings.utf8_cut, run.settings.null_blanks, run.settings.empty_numeric_stars,
               static_cast<int>(run.settings.date_order));
  print_bytes("  line", line);
  print_bytes("  record builder", general);
  print_bytes("  fast loop     ", fast);
  std::abort();
}

// The settings and fields of one run, as the options, DATE, DELIM and the
// field words would make them.
bool make_layout(RunState& run, FuzzedDataProvider& input) {
  Settings& s = run.settings;
  s.utf8_cut = input.ConsumeBool();
  s.null_blanks = input.ConsumeBool();
  s.empty_numeric_stars = input.ConsumeBool();
  s.whole_line_run = input.ConsumeBool();
  s.date_order = static_cast<DateOrder>(input.ConsumeIntegralInRange<int>(0, 2));
  if (input.ConsumeBool()) {
    std::string delims = input.ConsumeRandomLengthString(kMaxDataDelims);
    delims.erase(std::remove(delims.begin(), delims.end(), '\0'), delims.end());
    s.data_delims = delims;
  }
  run.table.memo_pending = false;   // no memo file is made
  std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, kMaxFuzzFields);
  try {
    for (std::size_t i = 0; i < count; ++i) {
      Field& field = run.current_field;
      field.name = "F" + std::to_string(i + 1);
      field.type = input.PickValueInArray({'C', 'N', 'D', 'L', 'M', 'x'});
      field.width = input.ConsumeIntegral<std::int16_t>();
      if (input.ConsumeBool()) field.width = input.ConsumeIntegralInRange<std::int16_t>(0, 24);
      field.decimals = input.ConsumeIntegralInRange<std::int16_t>(-2, 20);
      validate_current_field(run);
    }
  } catch (const RunEnd&) {
    return false;
  }
  TableState& table = run.table;
  table.record_length = 1;
  for (const Field& field : table.fields) table.record_length += value_width(field);
  table.whole_line = s.whole_line_run || (table.fields.size() == 1 && table.fields[0].type == 'C');
  return true;
}

// The bytes of the one record that `build` appends.
template <class Build>
std::string one_record(RunState& run, Build build) {
  TableState& table = run.table;
  table.pending_size = 0;
  build();
  return std::string(table.pending_records.get(), table.pending_size);
}

void fuzz_one(FuzzedDataProvider& input) {
  RunState run;
  run.out = dev_null;
  if (!make_layout(run, input)) return;
  take_delimiter_set(run);
  FastPlan plan;
  plan_fast_records(run, plan);
  if (!plan.usable) return;
  // The compares of 16 bytes, which a processor with wider ones does not take.
  FastPlan narrow_plan = plan;
  narrow_plan.usable = has_wide_compares() && make_delimiter_masks(run.settings.data_delims, narrow_plan.masks, false);
  std::string data = input.ConsumeRemainingBytesAsString();
  std::string general_line, fast_line;
  for (std::size_t start = 0; start < data.size();) {
    std::size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string_view line(data.data() + start, end - start);
    start = end + 1;
    // The loops give the fast loop no line that holds a NUL byte.
    if (line.find('\0') != std::string_view::npos) continue;
    general_line.assign(line);
    std::string general = one_record(run, [&] { build_record(run, general_line.data()); });
    // Past the line, bytes that could pass for more of it, as the read block holds.
    fast_line.assign(line);
    fast_line.append(kLineSlack, '7');
    std::string fast = one_record(run, [&] { build_fast_record(run, plan, fast_line.data(), line.size()); });
    if (general != fast) fail(run, line, general, fast);
    if (narrow_plan.usable) {
      fast = one_record(run, [&] { build_fast_record(run, narrow_plan, fast_line.data(), line.size()); });
      if (general != fast) fail(run, line, general, fast);
    }
  }
}

}  // namespace
}  // namespace rowcast

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rowcast::dev_null = std::fopen("/dev/null", "w");
  if (rowcast::dev_null == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  rowcast::fuzz_one(input);
  return 0;
}
