#include "table/disk_writes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/failure.h"
#include "common/run_state.h"
#include "table/memo_file.h"
#include "table/table_files.h"
#include "table/table_header.h"

namespace rowcast {

namespace {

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

}  // namespace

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

namespace {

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
  std::int64_t header_length = get_u16(table.header, kHeaderLengthOffset);
  std::int64_t record_length = static_cast<std::int64_t>(table.record_length);
  std::int64_t whole = disk_end > header_length ? (disk_end - header_length - 1) / record_length : 0;
  if (whole < get_u32(table.header, kCountOffset)) {
    put_u32(table.header, kCountOffset, static_cast<std::uint32_t>(whole));
  }
  off_t end = static_cast<off_t>(header_length + get_u32(table.header, kCountOffset) * record_length);
  return write_at(fd, &kEndMark, 1, end) == 1 && ftruncate(fd, end + 1) == 0 &&
         write_at(fd, table.header + kCountOffset, kCountSize, kCountOffset) == kCountSize;
}

// Removes the table's file while its name still leads to the file created.
void remove_created_file(const TableState& table) {
  struct stat info;
  if (stat(table.file_name.c_str(), &info) == 0 && is_created_file(table, info) && S_ISREG(info.st_mode)) {
    std::remove(table.file_name.c_str());
  }
}

}  // namespace

void forget_stream(TableState& table) {
  close_memo_file(table.memo);
  table.stream = nullptr;
  table.open = false;
  table.by_descriptor = false;
}

// What the stream still holds is dropped, so that nothing more reaches the
// file. The backup of an older file stays.
void fail_write(RunState& run) {
  TableState& table = run.table;
  table.pending_size = 0;
  // The memo file covers its values before the table's count can cover a record that holds one.
  close_memo_file(table.memo);
  int fd = fileno(table.stream);
  bool kept = false;
  if (table.header_finished) {
    // Before the records go by the descriptor every byte went through the
    // stream in order, so the file's length is what reached the disk.
    std::int64_t disk_end = table.disk_end;
    struct stat info;
    if (!table.by_descriptor) disk_end = fstat(fd, &info) == 0 ? info.st_size : 0;
    kept = disk_end >= get_u16(table.header, kHeaderLengthOffset) && cut_table_back(table, fd, disk_end);
  }
  // The descriptor goes first, so that closing the stream has nowhere to send
  // what it still holds; the run fails with "Can't write file" whatever either gives.
  close(fd);
  std::fclose(table.stream);
  forget_stream(table);
  if (!kept) {
    remove_created_file(table);
    remove_side_files(table);
  }
  check(run, false, Message::CantWriteFile);
  end_run(1, true);   // not reached: the message is fatal, so check throws
}

bool writes_by_descriptor(RunState& run) {
  TableState& table = run.table;
  if (table.by_descriptor) return true;
  if (!table.open || !table.header_finished) return false;
  if (std::fflush(table.stream) != 0 || std::ferror(table.stream)) fail_write(run);
  off_t position = ftello(table.stream);
  if (position < 0) fail_write(run);
  take_writer_identity(table);
  table.records_end = position;
  table.disk_end = position;
  table.count_on_disk = get_u32(table.header, kCountOffset);
  table.by_descriptor = true;
  return true;
}

namespace {

// Outside safe mode: the pages after the one where the block begins, but for
// its last one, in one write; then that last page, where the end mark goes
// and the next block begins; then the first page, where the end mark of the
// last block stands. A write into a page that a large write made costs the
// system a walk over the memory around it, so each page that is written again
// (the last here, the first in the next block) is written alone. False when
// a write fails.
bool write_block_in_three(int fd, const char* bytes, std::size_t size, std::int64_t start) {
  std::int64_t end = start + static_cast<std::int64_t>(size);
  std::int64_t first_end = std::min(end - 1, (start / kPageSize + 1) * kPageSize);   // the end mark goes in the second write
  std::int64_t last_start = std::max(first_end, (end - 1) / kPageSize * kPageSize);
  auto write_range = [&](std::int64_t from, std::int64_t to) {
    std::size_t length = static_cast<std::size_t>(to - from);
    return length == 0 || write_at(fd, bytes + (from - start), length, static_cast<off_t>(from)) == length;
  };
  return write_range(first_end, last_start) && write_range(last_start, end) && write_range(start, first_end);
}

void write_count(RunState& run) {
  TableState& table = run.table;
  std::uint32_t count = get_u32(table.header, kCountOffset);
  if (count == table.count_on_disk) return;
  if (write_at(fileno(table.stream), table.header + kCountOffset, kCountSize, kCountOffset) != kCountSize) {
    fail_write(run);
  }
  table.count_on_disk = count;
}

}  // namespace

// The block's bytes in the page where the end mark of the last write stands
// go last, in a write of their own, which a kill cannot tear: until then that
// end mark stays, so a reader that stops at it never finds a torn record. In
// safe mode every page is a write of its own, the last one first. Then the
// count. A kill between the last two writes leaves the block's records whole
// on disk and not yet counted: a reader of the count finds the records before
// them, one that stops at the end mark these too.
void write_records(RunState& run) {
  TableState& table = run.table;
  std::size_t records_size = table.pending_size;
  std::size_t size = records_size;
  char* bytes = table.pending_records.get();
  char end_mark = static_cast<char>(kEndMark);
  if (records_size > 0) {
    bytes[size++] = end_mark;   // add_record_place keeps a byte for it
  } else if (table.disk_end != table.records_end + 1) {
    bytes = &end_mark;
    size = 1;
  }
  table.pending_size = 0;
  int fd = fileno(table.stream);
  if (size > 0) {
    bool written = false;
    if (run.settings.safe) {
      written = write_within_pages(fd, bytes, size, table.records_end);
    } else {
      written = write_block_in_three(fd, bytes, size, table.records_end);
    }
    if (!written) {
      // What the failed writes left is unknown: the block is written again
      // from its start, as far as the file takes it.
      std::size_t reached = write_at(fd, bytes, size, table.records_end);
      if (table.records_end + static_cast<std::int64_t>(reached) > table.disk_end) {
        table.disk_end = table.records_end + static_cast<std::int64_t>(reached);
      }
      fail_write(run);
    }
    table.disk_end = table.records_end + static_cast<std::int64_t>(size);
  }
  table.records_end += static_cast<std::int64_t>(records_size);
  write_count(run);
}

bool is_still_created_file(const TableState& table) {
  struct stat info;
  return stat(table.file_name.c_str(), &info) == 0 && is_created_file(table, info) && may_write(table, info);
}

}  // namespace rowcast
