#include "table/records.h"

#include <cstring>
#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

void take_delimiter_set(RunState& run) { run.record_delims = DelimSet(run.settings.data_delims); }

void build_record(RunState& run, char* line) {
  TableState& table = run.table;
  const std::vector<Field>& fields = table.fields;
  // The record is laid out blank, and each value is written into its place.
  char* place = add_record_place(run, table.record_length);
  std::memset(place, ' ', table.record_length);
  ++place;
  if (table.whole_line) {
    if (!fields.empty()) {
      place = write_character(run, fields[0], line, place);
      // Fields after the first, possible only with -X, get the empty value.
      for (std::size_t i = 1; i < fields.size(); ++i) place = writer_for(fields[i].type)(run, fields[i], {}, place);
    }
  } else {
    const DelimSet& delims = run.record_delims;
    char* start_of_line = line;
    for (const Field& field : fields) {
      place = writer_for(field.type)(run, field, next_token(run.field_scanner, start_of_line, delims), place);
      start_of_line = nullptr;
    }
  }
  count_record(run);
  // Records go to the stream a block of whole records at a time; in safe mode
  // straight to the file, so it only ever receives whole records.
  if (table.pending_size >= kRecordBlockSize) write_pending_records(run);
}

}  // namespace rowcast
