#include "common/line_masks.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace rowcast {

namespace {

constexpr std::size_t kMove = 16;

// What a search finds besides delimiters.
enum Finds { kDelimsOnly, kNewlines, kNewlinesAndNuls };

// The delimiters among the first `scanned` bytes of a text (at most 64; past
// the text's end up to the next multiple of 16), one bit each, and what else
// `finds` asks for.
template <unsigned N, Finds finds>
[[gnu::always_inline]] inline void find_places(const DelimiterMasks& masks, const char* text, std::size_t scanned,
                                               BlockWindow& window) {
  window = BlockWindow{};
#if defined(__SSE2__)
  const auto* vectors = reinterpret_cast<const __m256i*>(masks.vectors);
  for (std::size_t at = 0; at < scanned; at += kMove) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    __m128i found = _mm_setzero_si128();
#pragma GCC unroll 8
    for (unsigned i = 0; i < N; ++i) {
      found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(vectors + i))));
    }
    window.delims |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << at;
    if constexpr (finds != kDelimsOnly) {
      auto newline = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
      window.newlines |= static_cast<std::uint64_t>(newline) << at;
    }
    if constexpr (finds == kNewlinesAndNuls) {
      auto nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
      window.nuls |= static_cast<std::uint64_t>(nul) << at;
    }
  }
#else
  for (std::size_t at = 0; at < scanned; ++at) {
    auto bit = std::uint64_t{1} << at;
    for (unsigned i = 0; i < N; ++i) {
      if (static_cast<unsigned char>(text[at]) == masks.chars[i]) window.delims |= bit;
    }
    if constexpr (finds != kDelimsOnly) {
      if (text[at] == '\n') window.newlines |= bit;
    }
    if constexpr (finds == kNewlinesAndNuls) {
      if (text[at] == '\0') window.nuls |= bit;
    }
  }
#endif
}

#if defined(__x86_64__)
// The same places 32 bytes at a time, on processors that have AVX2.
template <unsigned N, Finds finds>
[[gnu::target("avx2"), gnu::always_inline]] inline void find_places_avx2(const DelimiterMasks& masks, const char* text,
                                                                         std::size_t scanned, BlockWindow& window) {
  constexpr std::size_t kWideMove = 32;
  window = BlockWindow{};
  const auto* vectors = reinterpret_cast<const __m256i*>(masks.vectors);
  for (std::size_t at = 0; at < scanned; at += kWideMove) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + at));
    __m256i found = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (unsigned i = 0; i < N; ++i) {
      found = _mm256_or_si256(found, _mm256_cmpeq_epi8(bytes, _mm256_load_si256(vectors + i)));
    }
    window.delims |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(found))) << at;
    if constexpr (finds != kDelimsOnly) {
      auto newline = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))));
      window.newlines |= static_cast<std::uint64_t>(newline) << at;
    }
    if constexpr (finds == kNewlinesAndNuls) {
      auto nul = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
      window.nuls |= static_cast<std::uint64_t>(nul) << at;
    }
  }
}
#endif

// A mask of a text of `size` bytes from the delimiters found in its first 64.
std::uint64_t mask_of(std::uint64_t delims, std::size_t size) {
  return size < kMaskWidth ? delims | (~std::uint64_t{0} << size) : delims;
}

std::size_t scanned_of(std::size_t size) { return size < kMaskWidth ? size : kMaskWidth; }

template <unsigned N>
std::uint64_t find_mask(const DelimiterMasks& masks, const char* text, std::size_t size) {
  BlockWindow window;
  find_places<N, kDelimsOnly>(masks, text, scanned_of(size), window);
  return mask_of(window.delims, size);
}

template <unsigned N, Finds finds>
void find_window(const DelimiterMasks& masks, const char* text, BlockWindow& window) {
  find_places<N, finds>(masks, text, kMaskWidth, window);
}

struct Finders {
  MaskFinder masks[kMaskDelimsMax + 1];
  WindowFinder windows[kMaskDelimsMax + 1];
  WindowFinder windows_without_nuls[kMaskDelimsMax + 1];
};

template <std::size_t... N>
constexpr Finders make_finders(std::index_sequence<N...>) {
  return Finders{{find_mask<N>...}, {find_window<N, kNewlinesAndNuls>...}, {find_window<N, kNewlines>...}};
}

constexpr Finders kFinders = make_finders(std::make_index_sequence<kMaskDelimsMax + 1>{});

#if defined(__x86_64__)
template <unsigned N>
[[gnu::target("avx2")]] std::uint64_t find_mask_wide(const DelimiterMasks& masks, const char* text, std::size_t size) {
  BlockWindow window;
  find_places_avx2<N, kDelimsOnly>(masks, text, scanned_of(size), window);
  return mask_of(window.delims, size);
}

template <unsigned N, Finds finds>
[[gnu::target("avx2")]] void find_window_wide(const DelimiterMasks& masks, const char* text, BlockWindow& window) {
  find_places_avx2<N, finds>(masks, text, kMaskWidth, window);
}

template <std::size_t... N>
constexpr Finders make_wide_finders(std::index_sequence<N...>) {
  return Finders{{find_mask_wide<N>...},
                 {find_window_wide<N, kNewlinesAndNuls>...},
                 {find_window_wide<N, kNewlines>...}};
}

constexpr Finders kWideFinders = make_wide_finders(std::make_index_sequence<kMaskDelimsMax + 1>{});
#else
constexpr Finders kWideFinders = kFinders;
#endif

}  // namespace

bool has_wide_compares() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool make_delimiter_masks(std::string_view set, DelimiterMasks& masks, bool wide) {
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
  masks.find_window_without_nuls = finders.windows_without_nuls[masks.count];
  return true;
}

void ShortLineScan::start(const DelimiterMasks& delimiter_masks, const char* block_bytes, std::size_t size) {
  masks = &delimiter_masks;
  bytes = block_bytes;
  available = size;
  taken = base = 0;
  first = second = BlockWindow{};
  nul_free = 0;
  nul_found = false;
  look_for_nuls(2 * kMaskWidth, 2 * kMaskWidth);
  if (available > 0) (kMaskWidth <= nul_free ? masks->find_window_without_nuls : masks->find_window)(*masks, bytes, first);
  if (available > kMaskWidth) {
    (2 * kMaskWidth <= nul_free ? masks->find_window_without_nuls : masks->find_window)(*masks, bytes + kMaskWidth,
                                                                                      second);
  }
}

void ShortLineScan::look_for_nuls(std::size_t end, std::size_t piece) {
  end = std::min(available, std::max(end, nul_free + piece));
  if (end <= nul_free) return;
  if (std::memchr(bytes + nul_free, '\0', end - nul_free) != nullptr) {
    nul_found = true;
  } else {
    nul_free = end;
  }
}

std::size_t LongLineCut::find(bool delimiter) {
  for (;;) {
    std::uint64_t bits = (delimiter ? mask : ~mask) & (~std::uint64_t{0} << (place - base));
    if (bits != 0) return base + static_cast<std::size_t>(__builtin_ctzll(bits));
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
