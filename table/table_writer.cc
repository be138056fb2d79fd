#include "table/table_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "common/failure.h"
#include "common/named_file.h"
#include "common/run_state.h"
#include "common/text.h"
#include "table/formatters.h"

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

bool file_exists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

bool is_created_file(const TableState& table, const struct stat& info) {
  return info.st_dev == table.device && info.st_ino == table.inode;
}

// Opens the table's file again by its name, for reading and writing, only while
// the name still leads to the file created: one swapped for a link or another
// file meanwhile gives null, and nothing is written into it.
std::FILE* reopen_table_file(const TableState& table) {
  // Not blocking, so that a FIFO put in its place cannot hold the run.
  int fd = open(table.file_name.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !is_created_file(table, info)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = fdopen(fd, "r+b");
  if (stream == nullptr) close(fd);
  return stream;
}

// After a failed write the table is cut back to the records that reached the
// disk whole and given its end mark; that does not make the file longer.
void count_records_on_disk(RunState& run) {
  TableState& table = run.table;
  std::uint16_t header_length = get_u16(table.header, 8);
  std::uint16_t record_length = get_u16(table.header, 10);
  if (!table.header_finished || record_length == 0) return;
  std::FILE* stream = reopen_table_file(table);
  if (stream == nullptr) return;
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && info.st_size >= header_length) {
    // The end mark takes the place of a byte already on disk: a table that
    // fills the disk to its last byte gives up its last record for it.
    long room = info.st_size > header_length ? info.st_size - header_length - 1 : 0;
    std::uint32_t whole = static_cast<std::uint32_t>(room / record_length);
    if (whole < get_u32(table.header, 4)) put_u32(table.header, 4, whole);
    long end = static_cast<long>(header_length) + static_cast<long>(get_u32(table.header, 4)) * record_length;
    if (ftruncate(fileno(stream), end) == 0) {
      std::fseek(stream, end, SEEK_SET);
      std::fputc(kEndMark, stream);
    }
    std::fseek(stream, 4, SEEK_SET);
    std::fwrite(table.header + 4, 1, 4, stream);
  }
  std::fclose(stream);
}

// A stream that has failed is closed at once: the fatal path must not write to
// it again. A file that did not take its whole header is no table and goes; the
// backup of an older file stays.
void fail_write(RunState& run) {
  TableState& table = run.table;
  table.pending_size = 0;
  std::fclose(table.stream);
  table.stream = nullptr;
  table.open = false;
  struct stat info;
  if (stat(table.file_name.c_str(), &info) == 0 && is_created_file(table, info) && S_ISREG(info.st_mode)) {
    if (table.header_finished && info.st_size >= get_u16(table.header, 8)) {
      count_records_on_disk(run);
    } else {
      std::remove(table.file_name.c_str());
    }
  }
  check(run, false, Message::CantWriteFile);
}

constexpr off_t kPageSize = 4096;

bool write_all_at(int fd, const char* bytes, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t done = pwrite(fd, bytes, size, offset);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes += done;
    size -= static_cast<std::size_t>(done);
    offset += done;
  }
  return true;
}

// A kill -9 can stop a write at any page boundary of the file, and a record
// that spans one would be left torn. So in safe mode a block of records that
// spans a page boundary is written from its last page back to its first, once
// the file is long enough to hold it: each piece stays inside one page, which
// a write takes whole, and a record that a kill leaves unwritten is zeros with
// no deletion flag, which readers pass over, never a torn record. False when a
// write fails.
bool write_within_pages(TableState& table) {
  const char* bytes = table.pending_records.get();
  std::size_t size = table.pending_size;
  int fd = fileno(table.stream);
  off_t start = ftello(table.stream);
  off_t end = start + static_cast<off_t>(size);
  if (start < 0) return false;
  if (start / kPageSize == (end - 1) / kPageSize) return fwrite_unlocked(bytes, 1, size, table.stream) == size;
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  if (info.st_size < end && ftruncate(fd, end) != 0) return false;
  for (off_t piece_end = end; piece_end > start;) {
    off_t piece_start = (piece_end - 1) / kPageSize * kPageSize;
    if (piece_start < start) piece_start = start;
    if (!write_all_at(fd, bytes + (piece_start - start), static_cast<std::size_t>(piece_end - piece_start), piece_start)) {
      return false;
    }
    piece_end = piece_start;
  }
  return fseeko(table.stream, end, SEEK_SET) == 0;
}

// Writes the file that names the table's text encoding, exactly, with no
// newline. One that cannot be written whole is removed.
void write_encoding_file(RunState& run, const std::string& name) {
  std::FILE* stream = open_named_file(run, name, "wb", Message::CantCreateFile);
  const std::string& encoding = run.settings.encoding;
  bool written = std::fwrite(encoding.data(), 1, encoding.size(), stream) == encoding.size();
  written = std::fclose(stream) == 0 && written;
  if (!written) std::remove(name.c_str());
  check(run, written, Message::CantCreateFile);
}

}  // namespace

std::string encoding_file_name(const std::string& table_name) {
  std::string_view file = file_name_part(table_name);
  std::size_t dot = file.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
  bool lower = std::any_of(extension.begin(), extension.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  std::size_t stem = table_name.size() - file.size() + (dot == std::string_view::npos ? file.size() : dot);
  return table_name.substr(0, stem) + (lower ? ".cpg" : ".CPG");
}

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
  table.unbuffered = run.settings.safe;
  table.pending_size = 0;
  table.record_length = 0;
  table.stream = stream;
  table.file_name = run.table_name;
  struct stat info;
  if (fstat(fileno(stream), &info) == 0) {
    table.device = info.st_dev;
    table.inode = info.st_ino;
  }
  table.memo_pending = true;
  run.current_field.type = 'C';
  run.current_field.width = 78;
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
  std::fseek(table.stream, 0, SEEK_SET);
  std::fputc(kVersionMemo, table.stream);
  std::fseek(table.stream, position, SEEK_SET);
}

void finish_header(RunState& run) {
  TableState& table = run.table;
  if (!table.open || table.header_finished) return;
  std::fputc(kHeaderTerminator, table.stream);
  if (run.settings.dbase3_header) std::fputc(0x00, table.stream);
  put_u16(table.header, 10, static_cast<std::uint16_t>(get_u16(table.header, 10) + 1));
  long position = std::ftell(table.stream);
  put_u16(table.header, 8, static_cast<std::uint16_t>(position));
  std::fseek(table.stream, 8, SEEK_SET);
  std::fwrite(table.header + 8, 1, 4, table.stream);
  std::fseek(table.stream, position, SEEK_SET);
  table.header_finished = true;
  table.record_length = 1;
  for (const Field& field : table.fields) table.record_length += value_width(field);
  if (table.fields.size() == 1 && table.fields[0].type == 'C') table.whole_line = true;
  check_table_written(run);
}

void count_record(RunState& run) {
  // Byte by byte from the lowest, carrying into the next, as the count is stored.
  unsigned char* count = run.table.header + 4;
  for (int i = 0; i < 4 && ++count[i] == 0; ++i) {
  }
}

std::uint32_t record_count(const RunState& run) { return get_u32(run.table.header, 4); }

// Closes the table and opens it again without a stream buffer, just past its
// last record, where the next record overwrites the end mark.
void reopen_table(RunState& run) {
  TableState& table = run.table;
  write_pending_records(run);
  long position = std::ftell(table.stream);
  close_table(run);
  std::FILE* stream = reopen_table_file(table);
  check(run, stream != nullptr, Message::SafeCantReopen);
  std::setvbuf(stream, nullptr, _IONBF, 0);
  table.stream = stream;
  table.open = true;
  table.unbuffered = true;
  std::fseek(stream, position, SEEK_SET);
}

void checkpoint(RunState& run) {
  reopen_table(run);
  if (run.settings.verbose) {
    std::fprintf(run.out, "%ld records added\n", static_cast<long>(get_u32(run.table.header, 4)));
  }
}

void write_whole_records(RunState& run) {
  if (run.table.open && !run.table.unbuffered) reopen_table(run);
}

void make_record_room(RunState& run, std::size_t length) {
  TableState& table = run.table;
  // Room for a block and one record more; it grows only for a longer record.
  std::size_t room = (table.pending_size > kLargeBufferSize ? table.pending_size : kLargeBufferSize) + length;
  std::unique_ptr<char[]> records(new char[room]);
  if (table.pending_size > 0) std::memcpy(records.get(), table.pending_records.get(), table.pending_size);
  table.pending_records = std::move(records);
  table.pending_room = room;
}

void write_pending_records(RunState& run) {
  TableState& table = run.table;
  if (!table.open || table.pending_size == 0) return;
  if (table.unbuffered) {
    bool written = write_within_pages(table);
    table.pending_size = 0;
    if (!written) fail_write(run);
    return;
  }
  fwrite_unlocked(table.pending_records.get(), 1, table.pending_size, table.stream);
  table.pending_size = 0;
  check_table_written(run);
}

void close_table(RunState& run) {
  TableState& table = run.table;
  if (!table.open) return;
  write_pending_records(run);
  if (!table.open) return;   // the records could not be written: the table is cut back and closed
  std::fputc(kEndMark, table.stream);
  std::fseek(table.stream, 4, SEEK_SET);
  std::fwrite(table.header + 4, 1, 4, table.stream);
  bool written = std::fflush(table.stream) == 0 && !std::ferror(table.stream);
  if (!written) fail_write(run);
  bool closed = std::fclose(table.stream) == 0;
  table.stream = nullptr;
  table.open = false;
  check(run, closed, Message::CantWriteFile);
}

std::string backup_name(const std::string& name, BackupKind kind) {
  std::string_view file = file_name_part(name);
  std::string backup = name.substr(0, name.size() - file.size());
  backup += file.substr(0, file.find('.'));
  backup += kind == BackupKind::Table ? ".BAK" : ".BTK";
  return backup;
}

bool back_up_file(const std::string& name, BackupKind kind) {
  std::string backup = backup_name(name, kind);
  // A file that already carries its backup name is simply replaced.
  if (backup == name || !file_exists(name)) return true;
  if (file_exists(backup) && std::remove(backup.c_str()) != 0) return false;
  return std::rename(name.c_str(), backup.c_str()) == 0;
}

void give_large_stream_buffer(RunState& run, std::FILE* stream, StreamBuffer& buffer) {
  if (!buffer) buffer.reset(new (std::nothrow) char[kLargeBufferSize]);
  check(run, buffer != nullptr, Message::InsufficientMemory);
  if (std::setvbuf(stream, buffer.get(), _IOFBF, kLargeBufferSize) == 0) return;
  check(run, std::setvbuf(stream, buffer.get(), _IOFBF, kSmallBufferSize) == 0, Message::InsufficientMemory);
}

void check_table_written(RunState& run) {
  if (run.table.open && ferror_unlocked(run.table.stream)) fail_write(run);
}

}  // namespace rowcast
