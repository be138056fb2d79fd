/*
 * Turns a field description into a checked entry of the open table. A specification is split into
 * run.current_field, which define_current_field then validates in place, enters and writes out as
 * a descriptor, so the steps share that one field. The first memo field also makes the memo file
 * on the way. Definitions are accepted only while the table is open and its header is not
 * finished.
 */
#include "table/fields.h"

#include <cstdio>

#include "common/failure.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"
#include "table/memo_file.h"
#include "table/table_files.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

constexpr std::size_t kMemoFileSize = 512;

// Upper case only, so validate_current_field must raise the name's case before it applies the name
// rule.
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

bool is_name_character(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '!'; }

// The name rule: 1 to 10 of A-Z, 0-9, '_' and '!', starting with a letter,
// and no single letter from A to J.
bool is_valid_field_name(const std::string& name) {
  if (name.empty() || name.size() > kMaxFieldNameLength || !is_letter(name[0])) return false;
  if (name.size() == 1 && name[0] <= 'J') return false;
  for (char c : name) {
    if (!is_name_character(c)) return false;
  }
  return true;
}

void settle_width_and_decimals(Field& field) {
  switch (field.type) {
    case 'N':
      if (field.width < 1 || field.width > kMaxNumericWidth) field.width = kDefaultNumericWidth;
      if (field.decimals < 0 || field.decimals > field.width || field.decimals > kMaxNumericDecimals) {
        field.decimals = static_cast<std::int16_t>(field.width - 2 < 2 ? 2 : field.width - 2);
      }
      return;
    case 'D':
    case 'L':
    case 'M':
      // value_width gives these types 8, 1 or 10, whatever width was asked for.
      field.width = static_cast<std::int16_t>(value_width(field));
      break;
    default:
      if (field.width < 1 || field.width > kMaxCharacterWidth) field.width = kDefaultCharacterWidth;
      break;
  }
  field.decimals = 0;
}

void make_memo_file(RunState& run) {
  std::string name = memo_name(run.table_name);
  // A memo name equal to the table's own would back up and truncate the open table.
  check(run, name != run.table_name, Message::CantCreateDbtFile);
  mark_memo_table(run);
  run.table.memo_pending = false;
  if (!run.settings.no_backup) check(run, back_up_file(name, BackupKind::Memo), Message::CantCreateDbtFile);
  // A memo file short of its one block is none; the backup of an older one stays.
  char block[kMemoFileSize] = {1};
  // The block is a 1 and then zeros: the next free block in little-endian form, which
  // open_memo_file assumes without reading it back.
  write_side_file(run, name, {block, kMemoFileSize}, Message::CantCreateDbtFile, Message::CantWriteFile);
  if (run.settings.memo_text) open_memo_file(run, name);
}

}  // namespace

std::string memo_name(const std::string& table_name) {
  std::string name = table_name;
  if (name.empty()) return name;
  char& last = name.back();
  // "sales.dbf" gives "sales.dbt". A name already ending in 'T' comes back unchanged, which
  // make_memo_file refuses.
  last = (last >= 'a' && last <= 'z' && last != 't') ? 't' : 'T';
  return name;
}

bool validate_current_field(RunState& run) {
  Field& field = run.current_field;
  if (field.name.empty()) {
    // With no name given, "sales.dbf" supplies "sales"; a file name without a dot is taken whole.
    std::string_view file = file_name_part(run.table_name);
    field.name = file.substr(0, file.find('.'));
  }
  // Cut before the name rule, which would reject the length and turn the name into LINE:
  // CUSTOMER_NUMBER becomes CUSTOMER_N instead.
  if (field.name.size() > kMaxFieldNameLength) {
    field.name.resize(kMaxFieldNameLength);
    warn(run, Message::FieldNameTruncated);
  }
  upper_case_ascii(field.name);
  if (!is_valid_field_name(field.name)) {
    field.name = "LINE";
    warn(run, Message::IllegalFieldName);
  }
  check(run, run.table.fields.size() < kMaxFields, Message::MoreThan128Fields);
  switch (field.type) {
    case 'C':
    case 'D':
    case 'L':
    case 'M':
    case 'N':
      break;
    default:
      // A missing type, held as a zero byte, becomes character too. This must come before the
      // widths are settled, since they depend on the type.
      field.type = 'C';
  }
  settle_width_and_decimals(field);
  // make_memo_file clears memo_pending, so a second memo field does not make the file again.
  if (field.type == 'M' && run.table.memo_pending) make_memo_file(run);
  EnterResult result = enter_field(run);
  check(run, result != EnterResult::Duplicate, Message::DuplicateName);
  return result == EnterResult::Entered;
}

void define_current_field(RunState& run) {
  if (!run.table.open) {
    warn(run, Message::FieldsWithoutOpenFile);
    return;
  }
  // A descriptor written among the records would corrupt the table.
  if (run.table.header_finished) {
    check(run, false, Message::FieldAfterHeader);
    return;
  }
  if (!validate_current_field(run)) return;
  append_field_descriptor(run);
  if (run.settings.verbose) list_field(run, run.table.fields.size());
}

void read_field_specifications(RunState& run, const std::vector<std::string>& words) {
  static constexpr DelimSet kSpecDelims{","};
  std::string word;
  for (const std::string& w : words) {
    if (w.find(',') == std::string::npos) continue;
    // The scan runs on a copy, which must outlive the null calls that go on from where the scanner
    // stopped. "price,n,8,2" gives the name price, type N, width 8 and 2 decimals.
    word = w;
    Field& field = run.current_field;
    field.name = std::string(next_token(run.field_scanner, word.data(), kSpecDelims));
    std::string_view type = next_token(run.field_scanner, nullptr, kSpecDelims);
    field.type = type.empty() ? '\0' : to_upper_ascii(type[0]);
    field.width = read_int16(next_token(run.field_scanner, nullptr, kSpecDelims));
    field.decimals = read_int16(next_token(run.field_scanner, nullptr, kSpecDelims));
    define_current_field(run);
  }
}

void list_field(RunState& run, std::size_t i) {
  // i must lie between 1 and the number of fields; 0 would wrap round.
  const Field& field = run.table.fields[i - 1];
  if (field.type == 'N') {
    std::fprintf(run.out, "%s%s%c%s%d%s%d\n", field.name.c_str(), "\t\t", field.type, "\t\t", field.width, "\t\t",
                 field.decimals);
  } else {
    std::fprintf(run.out, "%s%s%c%s%d\n", field.name.c_str(), "\t\t", field.type, "\t\t", field.width);
  }
}

}  // namespace rowcast
