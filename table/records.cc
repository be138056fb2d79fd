#include "table/records.h"

#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

void build_record(RunState& run, char* line) {
  TableState& table = run.table;
  std::string& bytes = table.pending_records;
  bytes.push_back(' ');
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
  count_record(run);
  // Records go to the stream a block at a time, or in safe mode each at once,
  // so that the unbuffered table only ever receives whole records.
  if (table.unbuffered || bytes.size() >= kLargeBufferSize) write_pending_records(run);
}

void read_plain(RunState& run, InputLines& lines) {
  while (read_input_line(lines)) {
    drop_last_character(lines);
    build_record(run, lines.text);
  }
}

}  // namespace rowcast
