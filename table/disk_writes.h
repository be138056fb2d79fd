#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/run_state.h"

namespace rowcast {

inline constexpr unsigned char kEndMark = 0x1A;

// Numbers of the header image, low byte first, at their offsets.
inline void put_u16(unsigned char* bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<unsigned char>(value & 0xFF);
  bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

inline void put_u32(unsigned char* bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint16_t get_u16(const unsigned char* bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t get_u32(const unsigned char* bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}


// Writes bytes at an offset, to their end or to the first failure; gives the
// bytes written.
std::size_t write_at(int fd, const void* data, std::size_t size, off_t offset);

// A write to the table has failed: the table is cut back to the whole records
// on disk, with the end mark after them and their count, or removed when its
// header did not reach the disk whole; then the fatal "Can't write file".
void fail_write(RunState& run);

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
