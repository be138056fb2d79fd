#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rowcast {

inline constexpr std::size_t kMaskDelimsMax = 8;   // larger delimiter sets take the general code
inline constexpr std::size_t kMaskWidth = 64;      // places a mask covers
// Bytes past a line's end, or past the bytes of a block, that a mask may read.
inline constexpr std::size_t kLineSlack = 64;

struct DelimiterMasks;

// A line of less than 64 characters taken straight from a read block: its
// text, up to its newline, and its delimiters, with every place past it set.
struct ShortLine {
  const char* text = nullptr;
  std::size_t size = 0;
  std::uint64_t delims = 0;
};

// The delimiters among the first 64 bytes of a text of `size` bytes, one bit
// each; every place at or past `size` counts as one.
using MaskFinder = std::uint64_t (*)(const DelimiterMasks& masks, const char* text, std::size_t size);
// Finds a line in the `available` bytes at `text`: true when a newline comes
// within the first 64 of them with no NUL byte and no CR just before it.
using ShortLineFinder = bool (*)(const DelimiterMasks& masks, const char* text, std::size_t available,
                                 ShortLine& line);

// A data delimiter set made ready for finding delimiters 16 bytes at a time.
struct DelimiterMasks {
  unsigned count = 0;
  unsigned char chars[kMaskDelimsMax] = {};   // each character of the set once
  alignas(32) unsigned char vectors[kMaskDelimsMax][32] = {};   // each character 32 times
  MaskFinder find_mask = nullptr;
  ShortLineFinder find_short_line = nullptr;
};

// True when the processor compares 32 bytes at a time (AVX2).
bool has_wide_compares();

// False when the set has more than 8 different characters. `wide` chooses
// compares of 32 bytes, which only a processor that has them may run.
bool make_delimiter_masks(std::string_view set, DelimiterMasks& masks, bool wide = has_wide_compares());

// The values of a short line, as the field scanner gives them: each value
// starts at a place whose bit is clear after a set one and ends at the next
// set bit after a clear one.
struct ShortLineCut {
  const char* line;
  std::uint64_t starts, ends;

  explicit ShortLineCut(const ShortLine& short_line) : line(short_line.text) {
    std::uint64_t after_delim = (short_line.delims << 1) | 1;
    starts = ~short_line.delims & after_delim;
    ends = short_line.delims & ~after_delim;
  }

  // Gives a length of 0 once the line holds no further value.
  [[gnu::always_inline]] void next(const char*& value, std::size_t& length) {
    if (starts == 0) {
      length = 0;
      return;
    }
    auto start = static_cast<unsigned>(__builtin_ctzll(starts));
    auto end = static_cast<unsigned>(__builtin_ctzll(ends));
    starts &= starts - 1;
    ends &= ends - 1;
    value = line + start;
    length = end - start;
  }
};

// The values of a line of any length, 64 places at a time.
struct LongLineCut {
  const DelimiterMasks& masks;
  const char* line;
  std::size_t size;
  std::size_t base = 0;   // the first place that `mask` covers
  std::uint64_t mask;
  std::size_t place = 0;  // where the search for the next value starts

  LongLineCut(const DelimiterMasks& m, const char* l, std::size_t s)
      : masks(m), line(l), size(s), mask(m.find_mask(m, l, s)) {}

  // Gives a length of 0 once the line holds no further value.
  void next(const char*& value, std::size_t& length);

 private:
  std::size_t find(bool delimiter);
};

}  // namespace rowcast
