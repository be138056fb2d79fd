#include "common/line_masks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// The compares: SSE2, 16 bytes at a time, wherever the target has it, and
// AVX2, 32 bytes at a time, on the x86 processors that have it, chosen when
// the masks are made. A portable build (ROWCAST_PORTABLE), or a target without
// SSE2, compares one byte at a time and has no wide compares.
#if defined(__SSE2__) && !defined(ROWCAST_PORTABLE)
#define ROWCAST_NARROW_VECTORS 1
#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#define ROWCAST_WIDE_VECTORS 1
#include <immintrin.h>
#endif
#endif

namespace rowcast {

namespace {

// What a search finds besides delimiters: any of newlines and quotes.
enum Finds : unsigned {
  kDelimsOnly = 0,
  kNewlines = 1,
  kQuotes = 2,
  kNewlinesAndQuotes = kNewlines | kQuotes,
};

// The compares of one width: a vector of kWidth bytes, and the places of its
// bytes that a compare found, one bit each.
#if defined(ROWCAST_NARROW_VECTORS)
struct NarrowCompares {
  using Vector = __m128i;
  static constexpr std::size_t kWidth = 16;
  static Vector load(const char* text) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text)); }
  static Vector load_set(const unsigned char* repeated) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(repeated));
  }
  static Vector splat(char c) { return _mm_set1_epi8(c); }
  static Vector none() { return _mm_setzero_si128(); }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static unsigned places(Vector found) { return static_cast<unsigned>(_mm_movemask_epi8(found)); }
};
#else
// One byte at a time, in plain C++.
struct NarrowCompares {
  using Vector = unsigned;   // a byte, or a compare's one bit
  static constexpr std::size_t kWidth = 1;
  static Vector load(const char* text) { return static_cast<unsigned char>(*text); }
  static Vector load_set(const unsigned char* repeated) { return *repeated; }
  static Vector splat(char c) { return static_cast<unsigned char>(c); }
  static Vector none() { return 0; }
  static Vector equal(Vector a, Vector b) { return a == b ? 1 : 0; }
  static Vector either(Vector a, Vector b) { return a | b; }
  static unsigned places(Vector found) { return found; }
};
#endif

#if defined(ROWCAST_WIDE_VECTORS)
#define ROWCAST_WIDE [[gnu::target("avx2"), gnu::always_inline]]
struct WideCompares {
  using Vector = __m256i;
  static constexpr std::size_t kWidth = 32;
  ROWCAST_WIDE static Vector load(const char* text) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
  }
  ROWCAST_WIDE static Vector load_set(const unsigned char* repeated) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(repeated));
  }
  ROWCAST_WIDE static Vector splat(char c) { return _mm256_set1_epi8(c); }
  ROWCAST_WIDE static Vector none() { return _mm256_setzero_si256(); }
  ROWCAST_WIDE static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  ROWCAST_WIDE static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  ROWCAST_WIDE static unsigned places(Vector found) { return static_cast<unsigned>(_mm256_movemask_epi8(found)); }
};
#undef ROWCAST_WIDE
#endif

// A mask of a text of `size` bytes from the delimiters found in its first 64.
std::uint64_t mask_of(std::uint64_t delims, std::size_t size) {
  return size < kMaskWidth ? delims | (~std::uint64_t{0} << size) : delims;
}

std::size_t scanned_of(std::size_t size) { return size < kMaskWidth ? size : kMaskWidth; }

// The search at the width of `Compares`: find_places gives the delimiters
// among the first `scanned` bytes of a text (at most 64; past the text's end
// up to the next multiple of the width), one bit each, and what else `finds`
// asks for; find_mask, find_quotes, find_window and find_quoted_window are
// the searches the masks point to.
// The search is written once, in this macro, and defined twice below: a
// function that uses the AVX2 compares needs the AVX2 target, and a template
// cannot take a target from its arguments.
#define ROWCAST_DEFINE_SEARCH(Search, ...)                                                                      \
  struct Search {                                                                                               \
    template <class Compares, unsigned N, Finds finds>                                                          \
    __VA_ARGS__ [[gnu::always_inline]] static void find_places(const DelimiterMasks& masks, const char* text,   \
                                                               std::size_t scanned, QuotedWindow& found_window) { \
      using Vector = typename Compares::Vector;                                                                 \
      found_window = QuotedWindow{};                                                                            \
      BlockWindow& window = found_window.window;                                                                \
      for (std::size_t at = 0; at < scanned; at += Compares::kWidth) {                                          \
        Vector bytes = Compares::load(text + at);                                                               \
        Vector found = Compares::none();                                                                        \
        _Pragma("GCC unroll 8") for (unsigned i = 0; i < N; ++i) {                                             \
          found = Compares::either(found, Compares::equal(bytes, Compares::load_set(masks.vectors[i])));       \
        }                                                                                                       \
        window.delims |= std::uint64_t{Compares::places(found)} << at;                                          \
        if constexpr ((finds & kNewlines) != 0) {                                                               \
          Vector newlines = Compares::equal(bytes, Compares::splat('\n'));                                      \
          window.newlines |= std::uint64_t{Compares::places(newlines)} << at;                                   \
        }                                                                                                       \
        if constexpr ((finds & kQuotes) != 0) {                                                                 \
          found_window.quotes |= std::uint64_t{Compares::places(Compares::equal(bytes, Compares::splat('"')))} << at; \
        }                                                                                                       \
      }                                                                                                         \
    }                                                                                                           \
    template <class Compares, unsigned N>                                                                       \
    __VA_ARGS__ static std::uint64_t find_mask(const DelimiterMasks& masks, const char* text, std::size_t size) { \
      QuotedWindow found;                                                                                       \
      find_places<Compares, N, kDelimsOnly>(masks, text, scanned_of(size), found);                              \
      return mask_of(found.window.delims, size);                                                                \
    }                                                                                                           \
    template <class Compares>                                                                                   \
    __VA_ARGS__ static std::uint64_t find_quotes(const DelimiterMasks& masks, const char* text, std::size_t size) { \
      QuotedWindow found;                                                                                       \
      find_places<Compares, 0, kQuotes>(masks, text, scanned_of(size), found);                                  \
      return size < kMaskWidth ? found.quotes & ~(~std::uint64_t{0} << size) : found.quotes;                    \
    }                                                                                                           \
    template <class Compares, unsigned N>                                                                       \
    __VA_ARGS__ static BlockWindow find_window(const DelimiterMasks& masks, const char* text) {                 \
      QuotedWindow found;                                                                                       \
      find_places<Compares, N, kNewlines>(masks, text, kMaskWidth, found);                                      \
      return found.window;                                                                                      \
    }                                                                                                           \
    template <class Compares, unsigned N>                                                                       \
    __VA_ARGS__ static QuotedWindow find_quoted_window(const DelimiterMasks& masks, const char* text) {         \
      QuotedWindow found;                                                                                       \
      find_places<Compares, N, kNewlinesAndQuotes>(masks, text, kMaskWidth, found);                             \
      return found;                                                                                             \
    }                                                                                                           \
  };

ROWCAST_DEFINE_SEARCH(Search)
#if defined(ROWCAST_WIDE_VECTORS)
ROWCAST_DEFINE_SEARCH(WideSearch, [[gnu::target("avx2")]])
#endif
#undef ROWCAST_DEFINE_SEARCH

struct Finders {
  MaskFinder masks[kMaskDelimsMax + 1];
  WindowFinder windows[kMaskDelimsMax + 1];
  QuotedWindowFinder quoted_windows[kMaskDelimsMax + 1];
  MaskFinder quotes;
};

// The searches for each number of delimiters, 0 to kMaskDelimsMax.
template <class S, class Compares, std::size_t... N>
constexpr Finders make_finders(std::index_sequence<N...>) {
  return Finders{{S::template find_mask<Compares, N>...},
                 {S::template find_window<Compares, N>...},
                 {S::template find_quoted_window<Compares, N>...},
                 S::template find_quotes<Compares>};
}

using DelimCounts = std::make_index_sequence<kMaskDelimsMax + 1>;

constexpr Finders kFinders = make_finders<Search, NarrowCompares>(DelimCounts{});
#if defined(ROWCAST_WIDE_VECTORS)
constexpr Finders kWideFinders = make_finders<WideSearch, WideCompares>(DelimCounts{});
#else
constexpr Finders kWideFinders = kFinders;
#endif

}  // namespace

bool has_wide_compares() {
#if defined(ROWCAST_WIDE_VECTORS)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool make_delimiter_masks(std::string_view set, DelimiterMasks& masks, bool wide, bool quotes) {
  masks = DelimiterMasks{};
  for (char c : set) {
    auto code = static_cast<unsigned char>(c);
    // A NUL byte is never a delimiter, and a newline never lies inside the
    // text of a line, which ends before it: neither needs a compare.
    if (code == 0 || code == '\n' || std::memchr(masks.chars, code, masks.count) != nullptr) continue;
    if (masks.count == kMaskDelimsMax) return false;
    std::memset(masks.vectors[masks.count], code, sizeof masks.vectors[0]);
    masks.chars[masks.count++] = code;
  }
  const Finders& finders = wide ? kWideFinders : kFinders;
  masks.find_mask = finders.masks[masks.count];
  masks.find_window = finders.windows[masks.count];
  if (quotes) masks.find_quoted_window = finders.quoted_windows[masks.count];
  masks.find_quotes = finders.quotes;
  return true;
}

NulSearch search_nuls(const char* bytes, std::size_t from, std::size_t end) {
  if (end <= from) return NulSearch{from, false};
  if (const void* nul = std::memchr(bytes + from, '\0', end - from)) {
    return NulSearch{static_cast<std::size_t>(static_cast<const char*>(nul) - bytes), true};
  }
  return NulSearch{end, false};
}

std::size_t LongLineCut::find(bool delimiter) {
  for (;;) {
    std::uint64_t bits = (delimiter ? mask : ~mask) & (~std::uint64_t{0} << (place - base));
    if (bits != 0) return base + static_cast<std::size_t>(std::countr_zero(bits));
    base += kMaskWidth;
    place = base;
    if (base >= size) {
      mask = ~std::uint64_t{0};   // past the end every place is a delimiter
      return size;
    }
    mask = masks.find_mask(masks, line + base, size - base);
  }
}

void LongLineCut::next(const char*& value, std::size_t& length) {
  std::size_t start = find(false);
  length = 0;
  if (start >= size) return;
  place = start;
  std::size_t end = find(true);
  value = line + start;
  length = end - start;
  place = end;
}

}  // namespace rowcast
