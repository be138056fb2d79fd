#pragma once

// How the table writer's bytes reach the file, and what is left of the table
// when they don't. The table stream takes the header; once the header is
// finished each block of records goes by the file's descriptor, ending on a
// whole record, with the end mark after it and then the record count, so that
// a kill at any moment leaves a table that counts every record of its last
// whole write (in safe mode, no torn record either). A failed write cuts the
// table back to its whole records, or removes a file that never held a whole
// header.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/run_state.h"
#include "table/table_header.h"

namespace rowcast {

inline constexpr unsigned char kEndMark = 0x1A;

// Writes bytes at an offset, to their end or to the first failure; gives the
// bytes written.
std::size_t write_at(int fd, const void* data, std::size_t size, off_t offset);

// A write to the table has failed: the table is cut back to the whole records
// on disk, with the end mark after them and their count, or removed when its
// header did not reach the disk whole; then the fatal "Can't write file".
[[noreturn]] void fail_write(RunState& run);

// Once the header is finished the records go by the descriptor: the stream
// first sends what it holds to the file. False before that.
bool writes_by_descriptor(RunState& run);

// Writes the records built since the last write after the records on disk,
// whole, with the end mark after them, then the record count; the next block
// overwrites the end mark. In safe mode the block goes a page at a time from
// its end, so that a kill never leaves a torn record; otherwise in one write.
void write_records(RunState& run);

// Whether the table's name still leads to the file created, and to one the
// run could open for writing again.
bool is_still_created_file(const TableState& table);

// The table is no longer open; its stream is closed or given up.
void forget_stream(TableState& table);

}  // namespace rowcast
