#include "table/records.h"

#include <cstring>
#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

void build_record(RunState& run, char* line) {
  TableState& table = run.table;
  const std::vector<Field>& fields = table.fields;
  // The record is laid out blank, and each value is written into its place.
  std::size_t length = table.record_length;
  if (length == 0) {
    // Known once the header is finished; a record before that is no part of a table.
    length = 1;
    for (const Field& field : fields) length += value_width(field);
  }
  char* place = add_record_place(run, length);
  std::memset(place, ' ', length);
  ++place;
  if (table.whole_line) {
    if (!fields.empty()) {
      place = write_character(run, fields[0], line, place);
      // Fields after the first, possible only with -X, get the empty value.
      for (std::size_t i = 1; i < fields.size(); ++i) place = writer_for(fields[i].type)(run, fields[i], {}, place);
    }
  } else {
    if (run.record_delims_made_from != run.settings.data_delims) {
      run.record_delims = DelimSet(run.settings.data_delims);
      run.record_delims_made_from = run.settings.data_delims;
    }
    const DelimSet& delims = run.record_delims;
    // The field scanner's place is kept here while the line is cut, where the
    // writers cannot reach it, and given back at the end.
    Scanner scanner;
    char* start_of_line = line;
    for (const Field& field : fields) {
      std::string_view value = next_token(scanner, start_of_line, delims);
      start_of_line = nullptr;
      // Character values, the most common, are written here, without a call.
      if (field.type == 'C') {
        place = write_character(run, field, value, place);
      } else {
        place = writer_for(field.type)(run, field, value, place);
      }
    }
    if (!fields.empty()) run.field_scanner = scanner;
  }
  count_record(run);
  // Records go to the stream a block of whole records at a time; in safe mode
  // straight to the file, so it only ever receives whole records.
  if (table.pending_size >= kLargeBufferSize) write_pending_records(run);
}

}  // namespace rowcast
