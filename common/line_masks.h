#pragma once

// Finding delimiters and newlines many bytes at a time. A data
// delimiter set of up to 8 characters becomes masks that find its characters
// among 64 bytes of a line at once, one bit a place, with vector compares
// where the processor has them (the same bits, a byte at a time, where it has
// none). On those bits the short lines at the front of a read block are taken
// with one search of each 64 bytes, and a line is cut into its values.

#include <algorithm>
#include <bit>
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
  std::uint64_t quotes = 0;   // its double quotes, when the masks look for them
};

// The delimiters among the first 64 bytes of a text of `size` bytes, one bit
// each; every place at or past `size` counts as one.
using MaskFinder = std::uint64_t (*)(const DelimiterMasks& masks, const char* text, std::size_t size);
// The delimiters and newlines of 64 bytes of a block, one bit each: two
// words, which a call gives back in registers.
struct BlockWindow {
  std::uint64_t delims = 0, newlines = 0;
};
using WindowFinder = BlockWindow (*)(const DelimiterMasks& masks, const char* text);
// A block's window with its double quotes too, for the CSV rules.
struct QuotedWindow {
  BlockWindow window;
  std::uint64_t quotes = 0;
};
using QuotedWindowFinder = QuotedWindow (*)(const DelimiterMasks& masks, const char* text);

// A data delimiter set made ready for finding delimiters 16 or 32 bytes at a time.
struct DelimiterMasks {
  unsigned count = 0;
  unsigned char chars[kMaskDelimsMax] = {};   // each character of the set once
  alignas(32) unsigned char vectors[kMaskDelimsMax][32] = {};   // each character 32 times
  MaskFinder find_mask = nullptr;
  WindowFinder find_window = nullptr;
  // The windows with their quotes, in the same compares; only for masks made with quotes.
  QuotedWindowFinder find_quoted_window = nullptr;
  // The double quotes among the first 64 bytes of a text, none at or past its size.
  MaskFinder find_quotes = nullptr;
};

// True when the processor compares 32 bytes at a time (AVX2).
bool has_wide_compares();

// False when the set has more than 8 different characters. `wide` chooses
// compares of 32 bytes, which only a processor that has them may run. With
// `quotes` the masks find the windows of a block with its double quotes
// too, in the same compares, for the CSV rules.
bool make_delimiter_masks(std::string_view set, DelimiterMasks& masks, bool wide = has_wide_compares(),
                          bool quotes = false);

// The bytes known to hold no NUL after a search of [from, end) of `bytes`
// (from those before `from`): `end` when it found none, else the first NUL's place.
struct NulSearch {
  std::size_t nul_free;
  bool found;
};
NulSearch search_nuls(const char* bytes, std::size_t from, std::size_t end);

// Takes the short lines at the front of the bytes of a read block, one after
// another: less than 64 characters before a newline, no NUL byte among them
// and no CR just before the newline. Each 64 bytes of the block are looked at
// once, however many lines they hold; the block needs kLineSlack bytes more.
struct ShortLineScan {
  const DelimiterMasks* masks = nullptr;
  const char* bytes = nullptr;
  std::size_t available = 0;
  std::size_t taken = 0;   // the bytes of the lines given so far, newlines included
  std::size_t base = 0;    // where `first` starts; `second` holds the 64 bytes after it
  BlockWindow first, second;
  std::uint64_t first_quotes = 0, second_quotes = 0;   // found only for a scan with quotes
  // NUL bytes are rare, so the bytes are searched ahead for the first one, in
  // large pieces, and only the lines before it are taken: the windows look
  // for newlines and delimiters only.
  std::size_t nul_free = 0;   // bytes known to hold no NUL: up to the first NUL, or as far as searched
  bool nul_found = false;     // the byte at `nul_free` is a NUL

  static constexpr std::size_t kNulPiece = 4096;

  // The scan's state stays in the caller's registers: nothing it calls is given its address.
  // With `quotes` the masks must have been made with quotes.
  template <bool quotes = false>
  [[gnu::always_inline]] void start(const DelimiterMasks& delimiter_masks, const char* block_bytes, std::size_t size) {
    masks = &delimiter_masks;
    bytes = block_bytes;
    available = size;
    taken = base = 0;
    first = second = BlockWindow{};
    first_quotes = second_quotes = 0;
    nul_free = 0;
    nul_found = false;
    look_for_nuls(kNulPiece);
    if (available > 0) find_window<quotes>(bytes, first, first_quotes);
    if (available > kMaskWidth) find_window<quotes>(bytes + kMaskWidth, second, second_quotes);
  }

  template <bool quotes>
  [[gnu::always_inline]] void find_window(const char* text, BlockWindow& window, std::uint64_t& window_quotes) {
    if constexpr (quotes) {
      QuotedWindow found = masks->find_quoted_window(*masks, text);
      window = found.window;
      window_quotes = found.quotes;
    } else {
      window = masks->find_window(*masks, text);
    }
  }

  // Searches `piece` more bytes for a NUL, or up to the end of the bytes.
  void look_for_nuls(std::size_t piece) {
    NulSearch search = search_nuls(bytes, nul_free, std::min(available, nul_free + piece));
    nul_free = search.nul_free;
    nul_found = search.found;
  }

  // False, with nothing taken, when the next line is not short or the bytes end first.
  // `delimiters` false: the set is empty, as in whole-line mode, and no window holds one.
  // With `quotes` the line's quotes are given too.
  template <bool delimiters = true, bool quotes = false>
  [[gnu::always_inline]] bool next(ShortLine& line) {
    if (taken >= base + kMaskWidth) {
      base += kMaskWidth;
      first = second;
      second = BlockWindow{};
      if constexpr (quotes) {
        first_quotes = second_quotes;
        second_quotes = 0;
      }
      std::size_t at = base + kMaskWidth;
      if (at < available) find_window<quotes>(bytes + at, second, second_quotes);
    }
    unsigned shift = static_cast<unsigned>(taken - base);
    // The 64 places from `taken` on; the high word moves one place and then
    // the rest, so that a shift of 0 takes none of it.
    auto from_here = [shift](std::uint64_t low, std::uint64_t high) {
      return (low >> shift) | ((high << 1) << (kMaskWidth - 1 - shift));
    };
    auto size = static_cast<unsigned>(std::countr_zero(from_here(first.newlines, second.newlines)));
    if (size == kMaskWidth) return false;   // no newline among the 64 places
    // The newline must lie before the first NUL, and so within the bytes.
    std::size_t end = taken + size;
    if (end >= nul_free) {
      if (nul_found || nul_free == available) return false;
      look_for_nuls(std::max(kNulPiece, end + 1 - nul_free));
      if (end >= nul_free) return false;
    }
    const char* text = bytes + taken;
    if (size > 0 && text[size - 1] == '\r') return false;
    line.text = text;
    line.size = size;
    std::uint64_t before_newline = (std::uint64_t{1} << size) - 1;
    line.delims = (delimiters ? from_here(first.delims, second.delims) : 0) | ~before_newline;
    if constexpr (quotes) line.quotes = from_here(first_quotes, second_quotes) & before_newline;
    taken = end + 1;
    return true;
  }
};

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
    auto start = static_cast<unsigned>(std::countr_zero(starts));
    if (start == kMaskWidth) {   // no value left
      length = 0;
      return;
    }
    // A short line leaves its last place a delimiter, so a value that starts
    // has an end; the top bit says so to the compiler and moves no end.
    auto end = static_cast<unsigned>(std::countr_zero(ends | std::uint64_t{1} << (kMaskWidth - 1)));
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
