#include "table/table_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/fields.h"
#include "table/formatters.h"
#include "table/table_files.h"

namespace rowcast {

namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kNameBytes = 11;
constexpr unsigned char kVersionPlain = 0x03;
constexpr unsigned char kVersionMemo = 0x83;
constexpr unsigned char kHeaderTerminator = 0x0D;
constexpr unsigned char kEndMark = 0x1A;

void put_u16(unsigned char* bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<unsigned char>(value & 0xFF);
  bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char* bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint16_t get_u16(const unsigned char* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t get_u32(const unsigned char* bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

bool is_created_file(const TableState& table, const struct stat& info) {
  return info.st_dev == table.device && info.st_ino == table.inode;
}

// Whether the run could open the file for writing again, as the kernel decides
// by the owner, group and other bits; the superuser always could.
bool may_write(const TableState& table, const struct stat& info) {
  if (table.user == 0) return true;
  if (info.st_uid == table.user) return (info.st_mode & S_IWUSR) != 0;
  bool in_group = info.st_gid == table.group;
  for (std::uint32_t group : table.groups) in_group = in_group || info.st_gid == group;
  if (in_group) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

void take_writer_identity(TableState& table) {
  table.user = geteuid();
  table.group = getegid();
  table.groups.clear();
  int count = getgroups(0, nullptr);
  if (count <= 0) return;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = getgroups(count, groups.data());
  // Groups that cannot be read count as none: the table then looks no more writable than its other bits say.
  if (count < 0) return;
  table.groups.assign(groups.begin(), groups.begin() + count);
}

// Writes bytes at an offset, to their end or to the first failure; gives the
// bytes written.
std::size_t write_at(int fd, const void* data, std::size_t size, off_t offset) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t written = pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  return done;
}

constexpr off_t kPageSize = 4096;

// A kill -9 can stop a write at any page boundary of the file, and a record
// that spans one would be left torn. So a block that spans a page boundary is
// written from its last page back to its first: each piece stays inside one
// page, which a write takes whole, and a record that a kill leaves unwritten
// is zeros (or the end mark that was there) where its deletion flag should be,
// which readers pass over or stop at, never a torn record. False when a write
// fails.
bool write_within_pages(int fd, const char* bytes, std::size_t size, off_t start) {
  off_t end = start + static_cast<off_t>(size);
  for (off_t piece_end = end; piece_end > start;) {
    off_t piece_start = (piece_end - 1) / kPageSize * kPageSize;
    if (piece_start < start) piece_start = start;
    std::size_t piece_size = static_cast<std::size_t>(piece_end - piece_start);
    if (write_at(fd, bytes + (piece_start - start), piece_size, piece_start) != piece_size) return false;
    piece_end = piece_start;
  }
  return true;
}

// Cuts the table back to the whole records among its first `disk_end` bytes,
// puts the end mark after them with nothing after it, and writes their count.
// The end mark takes the place of a byte already on disk, so the file never
// grows: a table that fills the disk to its last byte gives up its last record
// for it. False when one of these writes fails.
bool cut_table_back(TableState& table, int fd, std::int64_t disk_end) {
  std::int64_t header_length = get_u16(table.header, 8);
  std::int64_t record_length = get_u16(table.header, 10);
  std::int64_t whole = disk_end > header_length ? (disk_end - header_length - 1) / record_length : 0;
  if (whole < get_u32(table.header, 4)) put_u32(table.header, 4, static_cast<std::uint32_t>(whole));
  off_t end = static_cast<off_t>(header_length + get_u32(table.header, 4) * record_length);
  return write_at(fd, &kEndMark, 1, end) == 1 && ftruncate(fd, end + 1) == 0 &&
         write_at(fd, table.header + 4, 4, 4) == 4;
}

// Removes the table's file while its name still leads to the file created.
void remove_created_file(const TableState& table) {
  struct stat info;
  if (stat(table.file_name.c_str(), &info) == 0 && is_created_file(table, info) && S_ISREG(info.st_mode)) {
    std::remove(table.file_name.c_str());
  }
}

void forget_stream(TableState& table) {
  table.stream = nullptr;
  table.open = false;
  table.safe_writing = false;
}

// A write to the table has failed. What the stream still holds is dropped, so
// that nothing more reaches the file; the table is cut back to the records on
// disk whole. A file that did not take its whole header is no table and goes;
// the backup of an older file stays.
void fail_write(RunState& run) {
  TableState& table = run.table;
  table.pending_size = 0;
  int fd = fileno(table.stream);
  bool kept = false;
  if (table.header_finished) {
    // Outside safe mode every byte went through the stream in order, so the
    // file's length is what reached the disk.
    std::int64_t disk_end = table.disk_end;
    struct stat info;
    if (!table.safe_writing) disk_end = fstat(fd, &info) == 0 ? info.st_size : 0;
    kept = disk_end >= get_u16(table.header, 8) && cut_table_back(table, fd, disk_end);
  }
  // The descriptor goes first, so that closing the stream has nowhere to send
  // what it still holds; the run fails with "Can't write file" whatever either gives.
  close(fd);
  std::fclose(table.stream);
  forget_stream(table);
  if (!kept) remove_created_file(table);
  check(run, false, Message::CantWriteFile);
}

// In safe mode with the header finished, records go by the descriptor; safe
// mode turned on after the table was created first sends what the stream holds
// to the file. False outside safe mode.
bool writes_safely(RunState& run) {
  TableState& table = run.table;
  if (table.safe_writing) return true;
  if (!run.settings.safe || !table.open || !table.header_finished) return false;
  if (std::fflush(table.stream) != 0 || std::ferror(table.stream)) fail_write(run);
  off_t position = ftello(table.stream);
  if (position < 0) fail_write(run);
  take_writer_identity(table);
  table.records_end = position;
  table.disk_end = position;
  table.safe_writing = true;
  return true;
}

// Safe mode: writes the records built since the last write at the end of the
// records, with the end mark after them when `end_mark` is set; the next block
// overwrites it.
void write_safe_block(RunState& run, bool end_mark) {
  TableState& table = run.table;
  std::size_t records_size = table.pending_size;
  std::size_t size = records_size;
  const char* bytes = reinterpret_cast<const char*>(&kEndMark);
  if (records_size > 0) {
    bytes = table.pending_records.get();
    if (end_mark) table.pending_records[size++] = static_cast<char>(kEndMark);   // add_record_place keeps a byte for it
  } else if (end_mark && table.disk_end != table.records_end + 1) {
    size = 1;
  }
  table.pending_size = 0;
  if (size == 0) return;
  int fd = fileno(table.stream);
  if (write_within_pages(fd, bytes, size, table.records_end)) {
    table.records_end += static_cast<std::int64_t>(records_size);
    table.disk_end = table.records_end + (end_mark ? 1 : 0);
    return;
  }
  // What the failed pieces left is unknown: the block is written again from
  // its start, as far as the file takes it.
  std::int64_t reached = table.records_end + static_cast<std::int64_t>(write_at(fd, bytes, size, table.records_end));
  if (reached > table.disk_end) table.disk_end = reached;
  fail_write(run);
}

}  // namespace

void take_run_date(RunState& run) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  run.table.header[1] = static_cast<unsigned char>(local.tm_year % 256);
  run.table.header[2] = static_cast<unsigned char>(local.tm_mon + 1);
  run.table.header[3] = static_cast<unsigned char>(local.tm_mday);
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
  table.safe_writing = false;
  table.pending_size = 0;
  table.record_length = 0;
  table.stream = stream;
  table.file_name = run.table_name;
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
  table.header[0] = kVersionPlain;
  put_u16(table.header, 10, 0);
  put_u32(table.header, 4, 0);
  table.open = true;
  table.header_finished = false;
  table.whole_line = run.settings.whole_line_run;
  std::fwrite(table.header, 1, kHeaderSize, stream);
  if (run.settings.encoding_declared) write_encoding_file(run, encoding_file);
}

void append_field_descriptor(RunState& run) {
  TableState& table = run.table;
  const Field& field = run.current_field;
  put_u16(table.header, 10, static_cast<std::uint16_t>(get_u16(table.header, 10) + field.width));
  unsigned char descriptor[kDescriptorSize] = {};
  for (std::size_t i = 0; i < field.name.size() && i < kNameBytes - 1; ++i) {
    descriptor[i] = static_cast<unsigned char>(field.name[i]);
  }
  descriptor[11] = static_cast<unsigned char>(field.type);
  descriptor[16] = static_cast<unsigned char>(field.width);
  descriptor[17] = static_cast<unsigned char>(field.decimals);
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
  table.header[0] = kVersionMemo;
  if (position < 0 || std::fseek(table.stream, 0, SEEK_SET) != 0 || std::fputc(kVersionMemo, table.stream) == EOF ||
      std::fseek(table.stream, position, SEEK_SET) != 0) {
    fail_write(run);
  }
}

void finish_header(RunState& run) {
  TableState& table = run.table;
  if (!table.open || table.header_finished) return;
  std::fputc(kHeaderTerminator, table.stream);
  if (run.settings.dbase3_header) std::fputc(0x00, table.stream);
  put_u16(table.header, 10, static_cast<std::uint16_t>(get_u16(table.header, 10) + 1));
  // The header length is taken from the stream's position only while every
  // write so far has succeeded: after a failed one the position says nothing.
  check_table_written(run);
  long position = std::ftell(table.stream);
  put_u16(table.header, 8, static_cast<std::uint16_t>(position));
  // The seeks send the header to the file, so a failure shows here.
  bool written = position >= 0 && std::fseek(table.stream, 8, SEEK_SET) == 0 &&
                 std::fwrite(table.header + 8, 1, 4, table.stream) == 4 &&
                 std::fseek(table.stream, position, SEEK_SET) == 0 && !std::ferror(table.stream);
  if (!written) fail_write(run);
  table.header_finished = true;
  table.record_length = 1;
  for (const Field& field : table.fields) table.record_length += value_width(field);
  if (table.fields.size() == 1 && table.fields[0].type == 'C') table.whole_line = true;
  writes_safely(run);
}

std::uint32_t record_count(const RunState& run) { return get_u32(run.table.header, 4); }

// The table on disk is made complete: the records with the end mark after
// them, then their count. The file must still be the one created, by its name,
// and one the run could open for writing.
void checkpoint(RunState& run) {
  TableState& table = run.table;
  if (!table.open) return;
  if (writes_safely(run)) {
    write_safe_block(run, true);
    if (write_at(fileno(table.stream), table.header + 4, 4, 4) != 4) fail_write(run);
    struct stat info;
    if (stat(table.file_name.c_str(), &info) != 0 || !is_created_file(table, info) || !may_write(table, info)) {
      // As after a reopen that failed: the file is a complete table of the
      // records so far, and no table counts as open.
      bool closed = std::fclose(table.stream) == 0;
      forget_stream(table);
      check(run, closed, Message::CantWriteFile);
      check(run, false, Message::SafeCantReopen);
    }
  } else {
    // Before the header is finished, or outside safe mode, the stream takes the records.
    write_pending_records(run);
  }
  if (run.settings.verbose) {
    std::fprintf(run.out, "%ld records added\n", static_cast<long>(get_u32(run.table.header, 4)));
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

void write_pending_records(RunState& run) {
  TableState& table = run.table;
  if (!table.open || table.pending_size == 0) return;
  if (writes_safely(run)) {
    write_safe_block(run, false);
    return;
  }
  std::fwrite(table.pending_records.get(), 1, table.pending_size, table.stream);
  table.pending_size = 0;
  check_table_written(run);
}

void close_table(RunState& run) {
  TableState& table = run.table;
  if (!table.open) return;
  if (writes_safely(run)) {
    write_safe_block(run, true);
    if (write_at(fileno(table.stream), table.header + 4, 4, 4) != 4) fail_write(run);
  } else {
    write_pending_records(run);
    bool written = std::fputc(kEndMark, table.stream) != EOF && std::fseek(table.stream, 4, SEEK_SET) == 0 &&
                   std::fwrite(table.header + 4, 1, 4, table.stream) == 4 && std::fflush(table.stream) == 0 &&
                   !std::ferror(table.stream);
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
