#include "table/records.h"

#include <string>

#include "common/process.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

void write_value(RunState& run, std::string& bytes) {
  fwrite_unlocked(bytes.data(), 1, bytes.size(), run.table.stream);
  bytes.clear();
}

}  // namespace

void build_record(RunState& run, char* line) {
  TableState& table = run.table;
  std::string& bytes = run.value_bytes;
  bytes.clear();
  putc_unlocked(' ', table.stream);
  const std::vector<Field>& fields = table.fields;
  if (table.whole_line) {
    if (!fields.empty()) {
      format_character(run, fields[0], line, bytes);
      // Fields after the first, possible only with -X, get the empty value.
      for (std::size_t i = 1; i < fields.size(); ++i) formatter_for(fields[i].type)(run, fields[i], {}, bytes);
      write_value(run, bytes);
    }
  } else {
    const DelimSet delims(run.settings.data_delims);
    char* start = line;
    for (const Field& field : fields) {
      std::string_view value = next_token(run.field_scanner, start, delims);
      start = nullptr;
      formatter_for(field.type)(run, field, value, bytes);
      write_value(run, bytes);
    }
  }
  count_record(run);
  check_table_written(run);
}

void read_plain(RunState& run, std::FILE* stream) {
  std::string line;
  line.reserve(kInputReadMax + 1);
  while (read_text_line(stream, kInputReadMax, line)) {
    check_signal();
    drop_last_character(line);
    build_record(run, line.data());
  }
}

}  // namespace rowcast
