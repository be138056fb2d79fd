#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/run_state.h"
#include "table/table_header.h"

namespace rowcast {

using StreamBuffer = std::unique_ptr<char[]>;

enum class EnterResult { Entered, Duplicate, Full };

inline constexpr std::size_t kMaxFields = 128;
inline constexpr std::size_t kLargeBufferSize = 4096;
inline constexpr std::size_t kSmallBufferSize = 512;
// Records wait in memory until this many bytes of them can go to the table:
// each block is followed by the record count, and its pages that later
// writes come back to are written alone, so a large block keeps those few
// writes' cost under a hundredth of the plain loop's.
inline constexpr std::size_t kRecordBlockSize = 512 * 1024;
inline constexpr int kCheckpointInterval = 8;
// The fast value writers store a value in moves of this many bytes; a
// numeric value's two moves of spaces reach 2 * kValueMove - 1 bytes past the
// place of a field one byte wide.
inline constexpr std::size_t kValueMove = 16;
// Bytes past the room for records that a writer may fill before the next
// record overwrites them: the fast value writers write in 16-byte moves, at
// most 31 bytes past a field's place.
inline constexpr std::size_t kRecordSlack = 64;
static_assert(kRecordSlack >= 2 * kValueMove - 1, "the last field of a record has room for a value writer's moves");

// Puts the local date into the header image; every table of the run carries it.
void take_run_date(RunState& run);

// Creates the table of the table name (".DBF" added when its file name holds
// no '.'), backing up an older file, and writes the 32-byte header. An older
// file whose backup cannot be made is the fatal "Can't create file". Under -C
// the encoding file is written beside it, replacing an older one.
void create_table(RunState& run);

// Writes the descriptor of the current field, just entered, and adds its width
// to the record length, which finish_header completes and writes.
void append_field_descriptor(RunState& run);

// Adds a copy of the current field to the field table.
EnterResult enter_field(RunState& run);

// Sets the version byte to 0x83: the table has a memo file.
void mark_memo_table(RunState& run);

// Writes the header terminator and the header and record lengths. Does nothing
// without an open table or when the header is finished already.
void finish_header(RunState& run);

// Adds one to the record count in the header image. Defined here, since the
// record builder counts every record it stores.
inline void count_record(RunState& run) {
  // Byte by byte from the lowest, carrying into the next, as the count is stored.
  unsigned char* count = run.table.header + kCountOffset;
  for (std::size_t i = 0; i < kCountSize && ++count[i] == 0; ++i) {
  }
}
// The same for `count` records at once.
inline void count_records(RunState& run, std::size_t count) {
  put_u32(run.table.header, kCountOffset, get_u32(run.table.header, kCountOffset) + static_cast<std::uint32_t>(count));
}
std::uint32_t record_count(const RunState& run);

// Safe mode: makes the file on disk a complete table of the records so far.
// Fatal "SAFE can't reopen file" when the table's name no longer leads to the
// file created, or to one the run could write.
void checkpoint(RunState& run);

// Writes the end mark and the record count and closes the table; nothing
// without an open table.
void close_table(RunState& run);

// Makes room for one more record of `length` bytes after the records waiting
// for the stream.
void make_record_room(RunState& run, std::size_t length);

// The place for a new record of `length` bytes, after the records built
// before it; they wait there until write_pending_records. One byte more is
// kept free, for the end mark written after them.
inline char* add_record_place(RunState& run, std::size_t length) {
  TableState& table = run.table;
  if (table.pending_size + length >= table.pending_room) make_record_room(run, length);
  char* place = table.pending_records.get() + table.pending_size;
  table.pending_size += length;
  return place;
}

// Keeps the records built before the one whose place holds `place`, counted,
// and drops that record and those after it: a record builder that places
// several records at once counts them once they are all built. Nothing for a
// place outside the records waiting.
void keep_records_before(RunState& run, const char* place);

// Makes the table on disk complete, as every write of records does: the memo
// file's next free block first, then the records built since the last write
// with the end mark after them, then the record count. Nothing before the
// header is finished; nothing that is on disk already is written again.
void write_pending_records(RunState& run);

// Gives the table stream a full buffer of 4096 bytes (512 when refused). One
// table is open at a time, so every table of the run reuses the one buffer.
void give_large_stream_buffer(RunState& run, std::FILE* stream, StreamBuffer& buffer);

// Fatal "Can't write file" when a write to the open table has failed.
void check_table_written(RunState& run);

}  // namespace rowcast
