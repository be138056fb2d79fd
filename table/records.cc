#include "table/records.h"

#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

void build_record(RunState& run, char* line) {
  TableState& table = run.table;
  // The record is built whole and goes to the table in one write, so a table
  // without a stream buffer only ever receives whole records.
  std::string& bytes = run.record_bytes;
  bytes.assign(1, ' ');
  const std::vector<Field>& fields = table.fields;
  if (table.whole_line) {
    if (!fields.empty()) {
      format_character(run, fields[0], line, bytes);
      // Fields after the first, possible only with -X, get the empty value.
      for (std::size_t i = 1; i < fields.size(); ++i) formatter_for(fields[i].type)(run, fields[i], {}, bytes);
    }
  } else {
    if (run.record_delims_made_from != run.settings.data_delims) {
      run.record_delims = DelimSet(run.settings.data_delims);
      run.record_delims_made_from = run.settings.data_delims;
    }
    const DelimSet& delims = run.record_delims;
    char* start = line;
    for (const Field& field : fields) {
      std::string_view value = next_token(run.field_scanner, start, delims);
      start = nullptr;
      formatter_for(field.type)(run, field, value, bytes);
    }
  }
  fwrite_unlocked(bytes.data(), 1, bytes.size(), table.stream);
  count_record(run);
  check_table_written(run);
}

void read_plain(RunState& run, InputLines& lines) {
  while (read_input_line(lines)) {
    drop_last_character(lines);
    build_record(run, lines.text);
  }
}

}  // namespace rowcast
