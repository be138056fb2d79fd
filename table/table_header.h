#pragma once

// The table's 32-byte header: where each of its numbers sits, and how a number
// is stored there, low byte first. The writer keeps the header in memory (the
// header image) and sends it, whole or a piece at a time, to the table file.

#include <cstddef>
#include <cstdint>

#include "common/run_state.h"

namespace rowcast {

inline constexpr std::size_t kVersionOffset = 0;        // 1 byte: plain, or with a memo file
inline constexpr std::size_t kDateOffset = 1;           // 3 bytes: years since 1900 (mod 256), month, day
inline constexpr std::size_t kCountOffset = 4;          // 4 bytes: the record count
inline constexpr std::size_t kHeaderLengthOffset = 8;   // 2 bytes: the bytes before the first record
inline constexpr std::size_t kRecordLengthOffset = 10;  // 2 bytes: a record's bytes, its deletion flag included
inline constexpr std::size_t kLanguageDriverOffset = 29;  // 1 byte: the code page, under -C; else 0
inline constexpr std::size_t kCountSize = 4;
// The header length and the record length, which finishing the header writes in one piece.
inline constexpr std::size_t kLengthsSize = 4;
static_assert(kCountOffset + kCountSize == kHeaderLengthOffset && kHeaderLengthOffset + 2 == kRecordLengthOffset &&
                  kHeaderLengthOffset + kLengthsSize <= kHeaderSize,
              "the count and the two lengths follow one another inside the header");

inline constexpr unsigned char kVersionPlain = 0x03;
inline constexpr unsigned char kVersionMemo = 0x83;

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

}  // namespace rowcast
