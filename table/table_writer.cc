#include "table/table_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/code_pages.h"
#include "table/disk_writes.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/memo_file.h"
#include "table/table_files.h"
#include "table/table_header.h"

namespace rowcast {

namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kNameBytes = 11;
constexpr std::size_t kTypeOffset = 11;
constexpr std::size_t kWidthOffset = 16;
constexpr std::size_t kDecimalsOffset = 17;
constexpr unsigned char kHeaderTerminator = 0x0D;

}  // namespace

void take_run_date(RunState& run) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  unsigned char* date = run.table.header + kDateOffset;
  date[0] = static_cast<unsigned char>(local.tm_year % 256);
  date[1] = static_cast<unsigned char>(local.tm_mon + 1);
  date[2] = static_cast<unsigned char>(local.tm_mday);
}

void create_table(RunState& run) {
  TableState& table = run.table;
  if (file_name_part(run.table_name).find('.') == std::string_view::npos) run.table_name += ".DBF";
  std::string encoding_file;
  if (run.settings.encoding_declared) {
    encoding_file = encoding_file_name(run.table_name);
    // One name for both would truncate the table: refused before either is touched.
    check(run, encoding_file != run.table_name, Message::CantCreateFile);
  }
  // The buffer is had first, so that a lack of memory leaves no empty file behind.
  if (!run.settings.safe && !run.table_buffer) {
    run.table_buffer.reset(new (std::nothrow) char[kLargeBufferSize]);
    check(run, run.table_buffer != nullptr, Message::InsufficientMemory);
  }
  // An older table that cannot be backed up is left as it is.
  if (!run.settings.no_backup) check(run, back_up_file(run.table_name, BackupKind::Table), Message::CantCreateFile);
  std::FILE* stream = open_named_file(run, run.table_name, "wb", Message::CantCreateFile);
  if (run.settings.safe) {
    std::setvbuf(stream, nullptr, _IONBF, 0);
  } else {
    give_large_stream_buffer(run, stream, run.table_buffer);
  }
  table.by_descriptor = false;
  table.pending_size = 0;
  table.record_length = 0;
  table.stream = stream;
  table.file_name = run.table_name;
  table.side_files.clear();
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) {
    // Without its device and inode a checkpoint could not find the file again.
    std::fclose(stream);
    std::remove(run.table_name.c_str());
    check(run, false, Message::CantCreateFile);
  }
  table.device = info.st_dev;
  table.inode = info.st_ino;
  table.memo_pending = true;
  run.current_field.type = 'C';
  run.current_field.width = kDefaultCharacterWidth;
  run.current_field.decimals = 0;
  table.header[kVersionOffset] = kVersionPlain;
  put_u16(table.header, kRecordLengthOffset, 0);
  put_u32(table.header, kCountOffset, 0);
  table.open = true;
  table.header_finished = false;
  table.whole_line = run.settings.whole_line_run;
  table.header[kLanguageDriverOffset] = run.settings.encoding_declared ? language_driver(run.settings.encoding) : 0;
  std::fwrite(table.header, 1, kHeaderSize, stream);
  if (run.settings.encoding_declared) write_encoding_file(run, encoding_file);
}

void append_field_descriptor(RunState& run) {
  TableState& table = run.table;
  const Field& field = run.current_field;
  table.record_length += value_width(field);
  unsigned char descriptor[kDescriptorSize] = {};
  for (std::size_t i = 0; i < field.name.size() && i < kNameBytes - 1; ++i) {
    descriptor[i] = static_cast<unsigned char>(field.name[i]);
  }
  descriptor[kTypeOffset] = static_cast<unsigned char>(field.type);
  descriptor[kWidthOffset] = static_cast<unsigned char>(field.width);
  descriptor[kDecimalsOffset] = static_cast<unsigned char>(field.decimals);
  std::fwrite(descriptor, 1, kDescriptorSize, table.stream);
}

EnterResult enter_field(RunState& run) {
  std::vector<Field>& fields = run.table.fields;
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->name == run.current_field.name) return EnterResult::Duplicate;
  }
  if (fields.size() >= kMaxFields) return EnterResult::Full;
  fields.push_back(run.current_field);
  return EnterResult::Entered;
}

void mark_memo_table(RunState& run) {
  TableState& table = run.table;
  long position = std::ftell(table.stream);
  table.header[kVersionOffset] = kVersionMemo;
  if (position < 0 || std::fseek(table.stream, kVersionOffset, SEEK_SET) != 0 ||
      std::fputc(kVersionMemo, table.stream) == EOF || std::fseek(table.stream, position, SEEK_SET) != 0) {
    fail_write(run);
  }
}

void finish_header(RunState& run) {
  TableState& table = run.table;
  if (!table.open || table.header_finished) return;
  std::fputc(kHeaderTerminator, table.stream);
  if (run.settings.dbase3_header) std::fputc(0x00, table.stream);
  table.record_length += 1;   // the deletion flag
  put_u16(table.header, kRecordLengthOffset, static_cast<std::uint16_t>(table.record_length));
  // The header length is taken from the stream's position only while every
  // write so far has succeeded: after a failed one the position says nothing.
  check_table_written(run);
  long position = std::ftell(table.stream);
  put_u16(table.header, kHeaderLengthOffset, static_cast<std::uint16_t>(position));
  // The seeks send the header to the file, so a failure shows here.
  bool written = position >= 0 && std::fseek(table.stream, kHeaderLengthOffset, SEEK_SET) == 0 &&
                 std::fwrite(table.header + kHeaderLengthOffset, 1, kLengthsSize, table.stream) == kLengthsSize &&
                 std::fseek(table.stream, position, SEEK_SET) == 0 && !std::ferror(table.stream);
  if (!written) fail_write(run);
  table.header_finished = true;
  if (table.fields.size() == 1 && table.fields[0].type == 'C') table.whole_line = true;
  // From here on the table on disk is complete: a table of no records yet.
  write_pending_records(run);
}

std::uint32_t record_count(const RunState& run) { return get_u32(run.table.header, kCountOffset); }

// The file must still be the one created, by its name, and one the run could
// open for writing.
void checkpoint(RunState& run) {
  TableState& table = run.table;
  if (!table.open) return;
  write_pending_records(run);
  if (table.by_descriptor && !is_still_created_file(table)) {
    // As after a reopen that failed: the file is a complete table of the
    // records so far, and no table counts as open.
    bool closed = std::fclose(table.stream) == 0;
    forget_stream(table);
    check(run, closed, Message::CantWriteFile);
    check(run, false, Message::SafeCantReopen);
  }
  if (run.settings.verbose) {
    std::fprintf(run.out, "%ld records added\n", static_cast<long>(record_count(run)));
  }
}

void make_record_room(RunState& run, std::size_t length) {
  TableState& table = run.table;
  // Room for a block, one record more and the end mark; it grows only for a
  // longer record.
  std::size_t room = (table.pending_size > kRecordBlockSize ? table.pending_size : kRecordBlockSize) + length + 1;
  std::unique_ptr<char[]> records(new char[room + kRecordSlack]);
  if (table.pending_size > 0) std::memcpy(records.get(), table.pending_records.get(), table.pending_size);
  table.pending_records = std::move(records);
  table.pending_room = room;
}

void keep_records_before(RunState& run, const char* place) {
  TableState& table = run.table;
  const char* records = table.pending_records.get();
  if (records == nullptr || place < records || place >= records + table.pending_size) return;
  std::size_t index = static_cast<std::size_t>(place - records) / table.record_length;
  table.pending_size = index * table.record_length;
  std::int64_t on_disk = 0;
  if (table.by_descriptor) {
    on_disk = (table.records_end - get_u16(table.header, kHeaderLengthOffset)) / static_cast<std::int64_t>(table.record_length);
  }
  put_u32(table.header, kCountOffset, static_cast<std::uint32_t>(on_disk + static_cast<std::int64_t>(index)));
}

void write_pending_records(RunState& run) {
  TableState& table = run.table;
  // Before the header is finished the stream holds it, and there are no records.
  if (!table.open || !writes_by_descriptor(run)) return;
  // The memo file covers its values before the table's count covers the records that hold them.
  write_next_free_block(run);
  write_records(run);
}

void close_table(RunState& run) {
  TableState& table = run.table;
  if (!table.open) return;
  if (writes_by_descriptor(run)) {
    write_pending_records(run);
  } else {
    // A header never finished, when finishing it failed: what the stream holds, then the end mark.
    bool written = std::fputc(kEndMark, table.stream) != EOF && std::fseek(table.stream, kCountOffset, SEEK_SET) == 0 &&
                   std::fwrite(table.header + kCountOffset, 1, kCountSize, table.stream) == kCountSize &&
                   std::fflush(table.stream) == 0 && !std::ferror(table.stream);
    if (!written) fail_write(run);
  }
  bool closed = std::fclose(table.stream) == 0;
  forget_stream(table);
  check(run, closed, Message::CantWriteFile);
}

void give_large_stream_buffer(RunState& run, std::FILE* stream, StreamBuffer& buffer) {
  if (!buffer) buffer.reset(new (std::nothrow) char[kLargeBufferSize]);
  check(run, buffer != nullptr, Message::InsufficientMemory);
  if (std::setvbuf(stream, buffer.get(), _IOFBF, kLargeBufferSize) == 0) return;
  check(run, std::setvbuf(stream, buffer.get(), _IOFBF, kSmallBufferSize) == 0, Message::InsufficientMemory);
}

void check_table_written(RunState& run) {
  if (run.table.open && std::ferror(run.table.stream)) fail_write(run);
}

}  // namespace rowcast
