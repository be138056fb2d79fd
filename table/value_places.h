#pragma once

// The moves of the fast value writers, which the record builder's loop takes
// in: a call per value costs more than most values take to write, since the
// loop's registers are saved around it. A fast writer writes its value at its
// field's full width in 16-byte moves that may run up to 31 bytes past its
// place; the next field, or the next record, writes over them (kRecordSlack).

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) && !defined(ROWCAST_PORTABLE)
#include <emmintrin.h>
#endif

#define ROWCAST_INLINE [[gnu::always_inline]] inline

namespace rowcast {

inline constexpr std::size_t kMove = 16;
inline constexpr char kSpaces[kMove + 1] = "                ";
inline constexpr char kZeros[kMove + 1] = "0000000000000000";

// "00" to "99", for writing two digits at a time.
inline constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int i = 0; i < 100; ++i) {
    digits[2 * i] = static_cast<char>('0' + i / 10);
    digits[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

ROWCAST_INLINE void move16(char* to, const char* from) { std::memcpy(to, from, kMove); }

ROWCAST_INLINE void put_two_digits(unsigned value, char* place) { std::memcpy(place, &kTwoDigits[2 * value], 2); }

// Spaces over [from, to) of a place, and up to 15 bytes past it.
ROWCAST_INLINE void put_spaces(char* place, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += kMove) move16(place + i, kSpaces);
}

// The places among the first `size` (at most 16) bytes of a text that hold
// a decimal digit, one bit each. All 16 bytes may be read.
ROWCAST_INLINE unsigned digit_places(const char* text, std::size_t size) {
  static_assert(kMove <= 16, "the places of a move fit in the low 16 bits");
  unsigned digits = 0;
#if defined(__SSE2__) && !defined(ROWCAST_PORTABLE)
  // Shifted so that '0' to '9' are the ten lowest signed bytes.
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(128 - '0')));
  digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10))));
#else
  for (std::size_t i = 0; i < kMove; ++i) digits |= (text[i] >= '0' && text[i] <= '9' ? 1u : 0u) << i;
#endif
  return digits & ((1u << size) - 1);
}

}  // namespace rowcast
