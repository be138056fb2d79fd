#pragma once

// How the table writer's bytes reach the file, and what is left of the table
// when they don't. Outside safe mode the table stream takes the records and
// the header's numbers; in safe mode, once the header is finished, each block
// of records goes by the file's descriptor, written so that a kill at any
// moment leaves no torn record. A failed write cuts the table back to its
// whole records, or removes a file that never held a whole header.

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

// In safe mode with the header finished, records go by the descriptor; safe
// mode turned on after the table was created first sends what the stream holds
// to the file. False outside safe mode.
bool writes_safely(RunState& run);

// Safe mode: writes the records built since the last write at the end of the
// records, with the end mark after them when `end_mark` is set; the next block
// overwrites it.
void write_safe_block(RunState& run, bool end_mark);

// Safe mode: writes the header image's record count into the file.
void write_count_safely(RunState& run);

// Whether the table's name still leads to the file created, and to one the
// run could open for writing again.
bool is_still_created_file(const TableState& table);

// The table is no longer open; its stream is closed or given up.
void forget_stream(TableState& table);

}  // namespace rowcast
