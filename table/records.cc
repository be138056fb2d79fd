#include "table/records.h"

#include <cstring>
#include <string>

#include "common/run_state.h"
#include "common/text.h"
#include "table/csv_values.h"
#include "table/formatters.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

// The values of a line cut by the CSV rules; under -R the last field takes the
// rest of the line as written.
void write_csv_values(RunState& run, char* line, char* place) {
  const std::vector<Field>& fields = run.table.fields;
  CsvCursor cursor{std::string_view(line)};
  std::size_t cut = run.settings.rest_of_line && !fields.empty() ? fields.size() - 1 : fields.size();
  run.csv_scratch.resize(cursor.text.size());
  char* pieces = run.csv_scratch.data();
  std::string_view value;
  for (std::size_t i = 0; i < cut; ++i) {
    next_csv_value(cursor, run.record_delims, pieces, value);
    place = writer_for(fields[i].type)(run, fields[i], value, place);
  }
  if (cut < fields.size()) {
    rest_of_csv_line(cursor, value);
    writer_for(fields.back().type)(run, fields.back(), value, place);
  }
}

}  // namespace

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
  } else if (run.settings.csv) {
    write_csv_values(run, line, place);
  } else {
    const DelimSet& delims = run.record_delims;
    char* start_of_line = line;
    std::size_t cut = run.settings.rest_of_line && !fields.empty() ? fields.size() - 1 : fields.size();
    for (std::size_t i = 0; i < cut; ++i) {
      place = writer_for(fields[i].type)(run, fields[i], next_token(run.field_scanner, start_of_line, delims), place);
      start_of_line = nullptr;
    }
    if (cut < fields.size()) {
      const Field& last = fields.back();
      writer_for(last.type)(run, last, rest_of_text(run.field_scanner, start_of_line, delims), place);
    }
  }
  count_record(run);
  // Records go to the stream a block of whole records at a time; in safe mode
  // straight to the file, so it only ever receives whole records.
  if (table.pending_size >= kRecordBlockSize) write_pending_records(run);
}

}  // namespace rowcast
