#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_state.h"

namespace rowcast {

// The memo file under -M. Block N begins at byte 512 x N; block 0 holds in
// its first four bytes the next free block, little-endian, and zeros after.
// A value is stored at the next free block: its bytes, two bytes 26, and
// zeros up to the end of its last block. The record's memo field holds the
// number of its first block.

inline constexpr std::size_t kMemoBlockSize = 512;

// Keeps the memo file just made, of one empty block, open for the values of
// the table's records; fatal "Can't create DBT file" when it cannot be opened.
void open_memo_file(RunState& run, const std::string& name);

// Writes a value at the memo file's next free block and gives the number of
// that block. A value that cannot be written whole is the fatal "Can't write
// file": the record whose place holds `place` is dropped with those built
// after it, the records before it are kept, and the memo file is cut back to
// the values before it.
std::uint32_t store_memo(RunState& run, std::string_view value, const char* place);

// Writes the next free block into the memo file when it moved since the last
// time, so that it covers every value stored; a failure fails the table's write.
void write_next_free_block(RunState& run);

// Brings the memo file's next free block up to date if it can, and closes it;
// nothing when no memo file is open.
void close_memo_file(MemoFile& memo);

}  // namespace rowcast
