/*
 * Stores memo values in whole blocks, one after another, and tracks the next free block. That
 * number advances in memory with each stored value; block 0 receives it only when
 * write_next_free_block or close_memo_file finds that it has moved. The file must be opened before
 * a value is stored.
 */
#include "table/memo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <limits>

#include "common/failure.h"
#include "common/run_state.h"
#include "table/disk_writes.h"
#include "table/table_header.h"
#include "table/table_writer.h"

namespace rowcast {

namespace {

constexpr char kValueEnd[] = {0x1A, 0x1A};
constexpr std::uint32_t kMaxBlocks = std::numeric_limits<std::uint32_t>::max();

bool put_next_free_block(MemoFile& memo) {
  unsigned char bytes[4];
  put_u32(bytes, 0, memo.next_block);
  if (write_at(memo.fd, bytes, sizeof bytes, 0) != sizeof bytes) return false;
  // Set only after a full write, so after a failed one the number still counts as out of date.
  memo.next_block_on_disk = memo.next_block;
  return true;
}

// A value the memo file did not take whole: the file is cut back to the
// blocks before it, and the record that holds the value goes.
[[noreturn]] void fail_memo_write(RunState& run, const char* place) {
  MemoFile& memo = run.table.memo;
  [[maybe_unused]] int cut = ftruncate(memo.fd, static_cast<off_t>(memo.next_block) * kMemoBlockSize);
  keep_records_before(run, place);
  check(run, false, Message::CantWriteFile);
  __builtin_unreachable();
}

}  // namespace

void open_memo_file(RunState& run, const std::string& name) {
  MemoFile& memo = run.table.memo;
  memo.fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  check(run, memo.fd >= 0, Message::CantCreateDbtFile);
  memo.name = name;
  memo.next_block = memo.next_block_on_disk = 1;
}

std::uint32_t store_memo(RunState& run, std::string_view value, const char* place) {
  MemoFile& memo = run.table.memo;
  std::size_t size = value.size() + sizeof kValueEnd;
  // Rounds up: 510 bytes and the two end bytes fill one block, while 511 bytes take two.
  std::size_t blocks = (size + kMemoBlockSize - 1) / kMemoBlockSize;
  std::uint32_t first = memo.next_block;
  // Subtracting from the maximum keeps the test itself from overflowing.
  if (blocks > kMaxBlocks - first) fail_memo_write(run, place);
  memo.blocks.assign(value);
  memo.blocks.append(kValueEnd, sizeof kValueEnd);
  memo.blocks.resize(blocks * kMemoBlockSize, '\0');
  off_t offset = static_cast<off_t>(first) * kMemoBlockSize;
  if (write_at(memo.fd, memo.blocks.data(), memo.blocks.size(), offset) != memo.blocks.size()) fail_memo_write(run, place);
  // Moved only after the whole write, so that fail_memo_write can cut the file at next_block and
  // keep the earlier values.
  memo.next_block = first + static_cast<std::uint32_t>(blocks);
  return first;
}

void write_next_free_block(RunState& run) {
  MemoFile& memo = run.table.memo;
  if (memo.fd < 0 || memo.next_block == memo.next_block_on_disk) return;
  if (!put_next_free_block(memo)) fail_write(run);
}

void close_memo_file(MemoFile& memo) {
  if (memo.fd < 0) return;
  if (memo.next_block != memo.next_block_on_disk) put_next_free_block(memo);
  close(memo.fd);
  // A second close then does nothing, and write_memo leaves its places blank.
  memo.fd = -1;
}

}  // namespace rowcast
