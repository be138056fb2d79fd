/* The floor of rowcast's plain loop: the same job, written as directly as C
 * allows, to time rowcast against. It reads the lines of standard input and
 * writes the table NAME.DBF with the bench's fields (name,c,8 ext,c,3 size,n,8
 * date,d time,c,6), byte for byte as rowcast writes it for the bench's
 * listings: the delimiters " \t,@\n\r" are found 64 bytes at a time (AVX2 when
 * the CPU has it, else SSE2), each value is copied padded into its fixed-width
 * place, and the records go out in writes of 256 KiB.
 *
 *     floor [-s | -q] NAME < LINES
 *
 * -s is the floor of safe mode: the same work, and after every eighth record
 * the three system calls of a checkpoint (the records with the end mark after
 * them, the record count, a look at the table's name). Like rowcast -s it
 * drops the first line.
 *
 * -q is the floor of CSV cutting (rowcast -Q): values end at each comma, a
 * value that begins with a double quote runs to the quote that closes it
 * (doubled quotes inside stand for one; commas and newlines inside are text,
 * and a line whose quote is open at its end goes on with the next line), and a
 * line that runs out of values gives the later fields empty values.
 *
 * What the bench's listings never hold (numbers with a fraction or an
 * exponent, dates whose parts do not fit their places) is written a slower way
 * that may differ from rowcast's bytes, and NUL bytes, and under -q a carriage
 * return before a newline, are not looked for. -DFLOOR_PORTABLE builds it
 * without SIMD. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) && !defined(FLOOR_PORTABLE)
#include <immintrin.h>
#endif

enum {
  READ_SIZE = 256 * 1024,
  WRITE_SIZE = 256 * 1024,
  PAD = 128,            /* readable bytes past the data and the records */
  RECORD_LENGTH = 34,
  HEADER_LENGTH = 193,
  FIELDS = 5,
  CHECKPOINT_RECORDS = 8,
};

static const char SPACES[32] = "                                ";

/* The input: what was read and not yet made into lines, and one bit per byte
 * for the delimiters and the newlines among it. A line longer than a read
 * makes the block grow. */
static unsigned char* in;
static uint64_t* delim_bits;
static uint64_t* newline_bits;
static uint64_t* quote_bits; /* under -q */
static size_t in_capacity;

static void grow_input(size_t capacity);

static unsigned char out[WRITE_SIZE + RECORD_LENGTH * CHECKPOINT_RECORDS + PAD];
static size_t out_size;
static int table_fd;
static const char* table_name;
static int safe;
static int csv;
static uint32_t records;
static off_t records_end = HEADER_LENGTH;

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static void write_all(const void* data, size_t size) {
  const unsigned char* bytes = data;
  while (size > 0) {
    ssize_t done = write(table_fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) fail("write");
    bytes += done;
    size -= (size_t)done;
  }
}

static void pwrite_all(const void* data, size_t size, off_t offset) {
  if (pwrite(table_fd, data, size, offset) != (ssize_t)size) fail("pwrite");
}

/* ---- finding the delimiters ---- */

static void find_plain(const unsigned char* p, size_t from, size_t words) {
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0;
    for (unsigned i = 0; i < 64; ++i) {
      unsigned char c = p[64 * w + i];
      uint64_t bit = (uint64_t)1 << i;
      if (c == '\n') n |= bit;
      if (c == ' ' || c == '\t' || c == ',' || c == '@' || c == '\n' || c == '\r') d |= bit;
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
  }
}

#if defined(__x86_64__) && !defined(FLOOR_PORTABLE)
static void find_sse2(const unsigned char* p, size_t from, size_t words) {
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), comma = _mm_set1_epi8(',');
  const __m128i at = _mm_set1_epi8('@'), newline = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0;
    for (unsigned i = 0; i < 4; ++i) {
      __m128i b = _mm_loadu_si128((const __m128i*)(p + 64 * w + 16 * i));
      __m128i nl = _mm_cmpeq_epi8(b, newline);
      __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, space), _mm_cmpeq_epi8(b, tab)),
                                 _mm_or_si128(_mm_cmpeq_epi8(b, comma), _mm_cmpeq_epi8(b, at)));
      any = _mm_or_si128(any, _mm_or_si128(nl, _mm_cmpeq_epi8(b, cr)));
      d |= (uint64_t)(unsigned)_mm_movemask_epi8(any) << (16 * i);
      n |= (uint64_t)(unsigned)_mm_movemask_epi8(nl) << (16 * i);
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
  }
}

__attribute__((target("avx2"))) static void find_avx2(const unsigned char* p, size_t from, size_t words) {
  const __m256i space = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'), comma = _mm256_set1_epi8(',');
  const __m256i at = _mm256_set1_epi8('@'), newline = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0;
    for (unsigned i = 0; i < 2; ++i) {
      __m256i b = _mm256_loadu_si256((const __m256i*)(p + 64 * w + 32 * i));
      __m256i nl = _mm256_cmpeq_epi8(b, newline);
      __m256i any = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, space), _mm256_cmpeq_epi8(b, tab)),
                                    _mm256_or_si256(_mm256_cmpeq_epi8(b, comma), _mm256_cmpeq_epi8(b, at)));
      any = _mm256_or_si256(any, _mm256_or_si256(nl, _mm256_cmpeq_epi8(b, cr)));
      d |= (uint64_t)(uint32_t)_mm256_movemask_epi8(any) << (32 * i);
      n |= (uint64_t)(uint32_t)_mm256_movemask_epi8(nl) << (32 * i);
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
  }
}
#endif

/* Under -q: commas and newlines, newlines, and double quotes. */
static void find_csv_plain(const unsigned char* p, size_t from, size_t words) {
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0, q = 0;
    for (unsigned i = 0; i < 64; ++i) {
      unsigned char c = p[64 * w + i];
      uint64_t bit = (uint64_t)1 << i;
      if (c == '\n') n |= bit;
      if (c == ',' || c == '\n') d |= bit;
      if (c == '"') q |= bit;
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
    quote_bits[w] = q;
  }
}

#if defined(__x86_64__) && !defined(FLOOR_PORTABLE)
static void find_csv_sse2(const unsigned char* p, size_t from, size_t words) {
  const __m128i comma = _mm_set1_epi8(','), newline = _mm_set1_epi8('\n'), quote = _mm_set1_epi8('"');
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0, q = 0;
    for (unsigned i = 0; i < 4; ++i) {
      __m128i b = _mm_loadu_si128((const __m128i*)(p + 64 * w + 16 * i));
      __m128i nl = _mm_cmpeq_epi8(b, newline);
      d |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_or_si128(nl, _mm_cmpeq_epi8(b, comma))) << (16 * i);
      n |= (uint64_t)(unsigned)_mm_movemask_epi8(nl) << (16 * i);
      q |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(b, quote)) << (16 * i);
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
    quote_bits[w] = q;
  }
}

__attribute__((target("avx2"))) static void find_csv_avx2(const unsigned char* p, size_t from, size_t words) {
  const __m256i comma = _mm256_set1_epi8(','), newline = _mm256_set1_epi8('\n'), quote = _mm256_set1_epi8('"');
  for (size_t w = from; w < words; ++w) {
    uint64_t d = 0, n = 0, q = 0;
    for (unsigned i = 0; i < 2; ++i) {
      __m256i b = _mm256_loadu_si256((const __m256i*)(p + 64 * w + 32 * i));
      __m256i nl = _mm256_cmpeq_epi8(b, newline);
      d |= (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_or_si256(nl, _mm256_cmpeq_epi8(b, comma))) << (32 * i);
      n |= (uint64_t)(uint32_t)_mm256_movemask_epi8(nl) << (32 * i);
      q |= (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, quote)) << (32 * i);
    }
    delim_bits[w] = d;
    newline_bits[w] = n;
    quote_bits[w] = q;
  }
}
#endif

static void grow_input(size_t capacity) {
  size_t words = capacity / 64 + 2;
  in = realloc(in, capacity + PAD);
  delim_bits = realloc(delim_bits, words * sizeof *delim_bits);
  newline_bits = realloc(newline_bits, words * sizeof *newline_bits);
  quote_bits = realloc(quote_bits, words * sizeof *quote_bits);
  if (in == NULL || delim_bits == NULL || newline_bits == NULL || quote_bits == NULL) fail("realloc");
  in_capacity = capacity;
}

static void (*find_delimiters)(const unsigned char*, size_t, size_t) = find_plain;

/* The first place in [from, end) whose bit is `want`, or end. */
static inline size_t next_bit(const uint64_t* bits, size_t from, size_t end, int want) {
  size_t w = from >> 6;
  uint64_t word = (want ? bits[w] : ~bits[w]) & (~(uint64_t)0 << (from & 63));
  while (word == 0) {
    if (++w * 64 >= end) return end;
    word = want ? bits[w] : ~bits[w];
  }
  size_t place = w * 64 + (size_t)__builtin_ctzll(word);
  return place < end ? place : end;
}

/* ---- the values ---- */

/* A text cut or padded to the width; writes up to 31 bytes past the place. */
static inline void put_text(unsigned char* place, const unsigned char* text, size_t size, size_t width) {
  if (size > width) size = width;
  memcpy(place, text, 16);
  if (size > 16) memcpy(place + 16, text + 16, 16);
  memcpy(place + size, SPACES, 16);
}

/* Numbers that are not plain integers: the C library's reading and writing. */
static void put_number_slowly(unsigned char* place, const unsigned char* text, size_t size, size_t width) {
  char copy[64], formatted[400];
  if (size > sizeof copy - 1) size = sizeof copy - 1;
  for (size_t i = 0; i < size; ++i) copy[i] = text[i] == 'd' || text[i] == 'D' ? 'e' : (char)text[i];
  copy[size] = 0;
  int length = snprintf(formatted, sizeof formatted, "%*.*f", (int)width, 0, strtod(copy, NULL));
  if (length > (int)width)
    memset(place, '*', width);
  else
    memcpy(place, formatted, width);
}

/* A number, right-aligned in the width with no decimals. */
static void put_number_general(unsigned char* place, const unsigned char* text, size_t size, size_t width) {
  size_t i = 0;
  while (i < size && text[i] >= 1 && text[i] <= 32) ++i;
  int negative = 0;
  if (i < size && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  size_t first = i;
  while (i < size && text[i] >= '0' && text[i] <= '9') ++i;
  if (i < size && (text[i] == '.' || (i > first && (text[i] | 0x20) == 'e') || (i > first && (text[i] | 0x20) == 'd'))) {
    put_number_slowly(place, text, size, width);
    return;
  }
  while (first + 1 < i && text[first] == '0') ++first;
  size_t digits = i - first;
  if (digits == 0 || (digits == 1 && text[first] == '0')) {
    memcpy(place, SPACES, 16);
    place[width - 1] = '0';
    return;
  }
  if (digits > 15) {
    put_number_slowly(place, text, size, width);
    return;
  }
  if (digits + (size_t)negative > width) {
    memset(place, '*', width);
    return;
  }
  memcpy(place, SPACES, 16);
  memcpy(place + width - digits, text + first, digits);
  if (negative) place[width - digits - 1] = '-';
}

static const unsigned char DATE_DELIMS[256] = {['-'] = 1, ['/'] = 1, ['.'] = 1, [' '] = 1, ['\t'] = 1};

static inline int is_date_delim(unsigned char c) { return DATE_DELIMS[c]; }

/* A part of a date as the standard integer conversion reads it, cut to 16 bits. */
static inline int read_part(const unsigned char* text, size_t size) {
  size_t i = 0;
  int negative = 0;
  if (i < size && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  while (i < size && text[i] >= '0' && text[i] <= '9' && value < 100000000) value = value * 10 + (text[i++] - '0');
  return (int16_t)(uint16_t)(unsigned long)(negative ? -value : value);
}

static const char TWO_DIGITS[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

/* A date, month day year, as eight digits year month day. */
static void put_date_general(unsigned char* place, const unsigned char* text, size_t size) {
  int parts[3] = {0, 0, 0};
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    while (i < size && is_date_delim(text[i])) ++i;
    if (i == size) break;
    size_t start = i;
    while (i < size && !is_date_delim(text[i])) ++i;
    parts[part] = read_part(text + start, i - start);
  }
  int month = parts[0], day = parts[1], year = parts[2];
  if (year < 200) year += 1900;
  if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
    memcpy(place, TWO_DIGITS + 2 * (year / 100), 2);
    memcpy(place + 2, TWO_DIGITS + 2 * (year % 100), 2);
    memcpy(place + 4, TWO_DIGITS + 2 * month, 2);
    memcpy(place + 6, TWO_DIGITS + 2 * day, 2);
    return;
  }
  char formatted[40];
  snprintf(formatted, sizeof formatted, "%04d%02d%02d", year, month, day);
  memcpy(place, formatted, 8);
}

/* The places among the first 16 bytes of a text that hold a decimal digit, one bit each. */
static inline unsigned digit_bits(const unsigned char* text) {
#if defined(__x86_64__) && !defined(FLOOR_PORTABLE)
  __m128i bytes = _mm_loadu_si128((const __m128i*)text);
  __m128i shifted = _mm_add_epi8(bytes, _mm_set1_epi8((char)(128 - '0')));
  return (unsigned)_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(-128 + 10)));
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= (unsigned)(text[i] >= '0' && text[i] <= '9') << i;
  return bits;
#endif
}

/* Digits alone, no leading zero, that fit: copied as they stand, right-aligned
 * (the copy runs past the place; the next field writes over it). */
static inline void put_number(unsigned char* place, const unsigned char* text, size_t size, size_t width) {
  if (size - 1 < width && (digit_bits(text) & ((1u << size) - 1)) == (1u << size) - 1 &&
      (text[0] != '0' || size == 1)) {
    memcpy(place, SPACES, 16);
    memcpy(place + width - size, text, 16);
    return;
  }
  put_number_general(place, text, size, width);
}

/* Month, day and year of 1 or 2, 1 or 2, and 2 or 4 digits (a year of four
 * that does not begin with 0) with one date delimiter between each two: their
 * digits as they stand. */
__attribute__((always_inline)) static inline void put_date(unsigned char* place, const unsigned char* text, size_t size) {
  if (size >= 5 && size <= 10) {
    unsigned others = ~digit_bits(text) & ((1u << size) - 1);
    unsigned first = (unsigned)__builtin_ctz(others | 0x10000);
    unsigned rest = others & (others - 1);
    unsigned second = (unsigned)__builtin_ctz(rest | 0x10000);
    size_t year = size - second - 1;
    if ((rest & (rest - 1)) == 0 && first - 1 < 2 && second - first - 2 < 2 && (year == 2 || (year == 4 && text[second + 1] != '0')) &&
        is_date_delim(text[first]) && is_date_delim(text[second])) {
      const unsigned char* y = text + second + 1;
      if (year == 2) {
        place[0] = '1';
        place[1] = '9';
        memcpy(place + 2, y, 2);
      } else {
        memcpy(place, y, 4);
      }
      place[4] = first == 2 ? text[0] : '0';
      place[5] = text[first - 1];
      place[6] = second - first == 3 ? text[first + 1] : '0';
      place[7] = text[second - 1];
      return;
    }
  }
  put_date_general(place, text, size);
}

/* ---- the records ---- */

static void checkpoint(void) {
  struct stat info;
  out[out_size] = 0x1A;
  pwrite_all(out, out_size + 1, records_end);
  pwrite_all(&records, 4, 4);
  if (stat(table_name, &info) != 0) fail("stat");
  records_end += (off_t)out_size;
  out_size = 0;
}

/* The delimiter bits of the 64 bytes from `at` on. */
static inline uint64_t delim_window(size_t at) {
  size_t w = at >> 6;
  unsigned shift = at & 63;
  return delim_bits[w] >> shift | (delim_bits[w + 1] << 1) << (63 - shift);
}

/* The five values of a line, each the next value NEXT_VALUE finds. */
#define STORE_VALUES()                          \
  do {                                          \
    NEXT_VALUE();                               \
    put_text(record + 1, in + value, size, 8);  \
    NEXT_VALUE();                               \
    put_text(record + 9, in + value, size, 3);  \
    NEXT_VALUE();                               \
    put_number(record + 12, in + value, size, 8); \
    NEXT_VALUE();                               \
    put_date(record + 20, in + value, size);    \
    NEXT_VALUE();                               \
    put_text(record + 28, in + value, size, 6); \
  } while (0)

static inline void count_record(void);

/* One record from the line [start, end) of the input. */
__attribute__((always_inline)) static inline void store_line(size_t start, size_t end) {
  static int first_dropped;
  if (safe && !first_dropped) {
    first_dropped = 1;
    return;
  }
  unsigned char* record = out + out_size;
  size_t value, size;
  record[0] = ' ';
  if (end - start < 64) {
    /* Most lines: their delimiters in one word, the places past the line's end
     * counted as delimiters; the top bit is always one of them. */
    uint64_t delims = delim_window(start) | ~(uint64_t)0 << (end - start);
    unsigned at = 0, first;
#define NEXT_VALUE()                                                                      \
  do {                                                                                  \
    first = (unsigned)__builtin_ctzll((~delims & ~(uint64_t)0 << at) | (uint64_t)1 << 63); \
    at = (unsigned)__builtin_ctzll(delims & ~(uint64_t)0 << first);                      \
    value = start + first;                                                              \
    size = at - first;                                                                  \
  } while (0)
    STORE_VALUES();
#undef NEXT_VALUE
  } else {
    size_t at = start;
#define NEXT_VALUE()                                                \
  do {                                                            \
    value = next_bit(delim_bits, at, end, 0);                     \
    at = value < end ? next_bit(delim_bits, value, end, 1) : end; \
    size = at - value;                                            \
  } while (0)
    STORE_VALUES();
#undef NEXT_VALUE
  }
  count_record();
}

/* The record just built counts; a full block of them goes out. */
static inline void count_record(void) {
  out_size += RECORD_LENGTH;
  ++records;
  if (safe) {
    if (records % CHECKPOINT_RECORDS == 0) checkpoint();
  } else if (out_size >= WRITE_SIZE) {
    write_all(out, WRITE_SIZE);
    out_size -= WRITE_SIZE;
    memcpy(out, out + WRITE_SIZE, out_size);
  }
}

/* ---- CSV cutting (-q) ---- */

enum { SCRATCH_SIZE = 4096 };
static unsigned char scratch[SCRATCH_SIZE + PAD]; /* a quoted value whose text is not in place */
static size_t scratch_size;

static inline void append(size_t from, size_t to) {
  size_t size = to - from;
  if (size > SCRATCH_SIZE - scratch_size) size = SCRATCH_SIZE - scratch_size;
  memcpy(scratch + scratch_size, in + from, size);
  scratch_size += size;
}

#define INCOMPLETE ((size_t)-1)

/* The value that starts at `at`, which `at_end` says is the last of the
 * input when the bytes before `limit` are all there is. Gives where its
 * delimiter or line end stands, or INCOMPLETE when the bytes read so far do not
 * say where it ends. */
static inline size_t csv_value(size_t at, size_t limit, int at_end, const unsigned char** text, size_t* size) {
  if (at < limit && in[at] == '"') {
    size_t quote = next_bit(quote_bits, at + 1, limit, 1);
    if (quote + 1 < limit && (in[quote + 1] == ',' || in[quote + 1] == '\n')) {
      *text = in + at + 1; /* the common quoted value: its text in place */
      *size = quote - at - 1;
      return quote + 1;
    }
    scratch_size = 0;
    size_t from = at + 1;
    for (;;) {
      quote = next_bit(quote_bits, from, limit, 1);
      if (quote == limit) { /* never closed: the value runs to the end of the input, less its last newline */
        if (!at_end) return INCOMPLETE;
        append(from, limit - (limit > from && in[limit - 1] == '\n'));
        at = limit;
        break;
      }
      append(from, quote);
      if (quote + 1 == limit && !at_end) return INCOMPLETE;
      if (quote + 1 < limit && in[quote + 1] == '"') {
        scratch[scratch_size < SCRATCH_SIZE ? scratch_size++ : SCRATCH_SIZE - 1] = '"';
        from = quote + 2;
        continue;
      }
      /* What follows the closing quote, up to the delimiter, is added as written. */
      at = next_bit(delim_bits, quote + 1, limit, 1);
      if (at == limit && !at_end) return INCOMPLETE;
      append(quote + 1, at);
      break;
    }
    *text = scratch;
    *size = scratch_size;
    return at;
  }
  size_t end = next_bit(delim_bits, at, limit, 1);
  if (end == limit && !at_end) return INCOMPLETE;
  *text = in + at;
  *size = end - at;
  return end;
}

/* One record from the line that starts at `start`; gives where the next line
 * starts, or INCOMPLETE (nothing stored) when the line's end is not read yet. */
static inline size_t store_csv_line(size_t start, size_t limit, int at_end) {
  unsigned char* record = out + out_size;
  size_t at = start;
  int ended = 0;
  record[0] = ' ';
  for (int field = 0; field < FIELDS || !ended; ++field) {
    const unsigned char* text = (const unsigned char*)SPACES;
    size_t size = 0;
    if (!ended) {
      at = csv_value(at, limit, at_end, &text, &size);
      if (at == INCOMPLETE) return INCOMPLETE;
      ended = at == limit || in[at] == '\n';
      ++at;
    }
    switch (field) {
      case 0: put_text(record + 1, text, size, 8); break;
      case 1: put_text(record + 9, text, size, 3); break;
      case 2: put_number(record + 12, text, size, 8); break;
      case 3: put_date(record + 20, text, size); break;
      case 4: put_text(record + 28, text, size, 6); break;
      default: break; /* values past the last field: read only for their quotes */
    }
  }
  count_record();
  return at < limit ? at : limit;
}

/* A record from every whole line in [start, filled); gives where the first
 * line not yet whole starts. */
static size_t store_lines(size_t start, size_t filled) {
  size_t w = start >> 6;
  uint64_t newlines = newline_bits[w] & ~(uint64_t)0 << (start & 63);
  for (;;) {
    while (newlines == 0 && ++w * 64 < filled) newlines = newline_bits[w];
    size_t newline = w * 64 + (size_t)__builtin_ctzll(newlines | (uint64_t)1 << 63);
    if (newlines == 0 || newline >= filled) return start;
    newlines &= newlines - 1;
    store_line(start, newline);
    start = newline + 1;
  }
}

static void write_header(void) {
  unsigned char header[HEADER_LENGTH];
  static const char* names[FIELDS] = {"NAME", "EXT", "SIZE", "DATE", "TIME"};
  static const char types[FIELDS] = {'C', 'C', 'N', 'D', 'C'};
  static const unsigned char widths[FIELDS] = {8, 3, 8, 8, 6};
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  memset(header, 0, sizeof header);
  header[0] = 3;
  header[1] = (unsigned char)(local.tm_year % 256);
  header[2] = (unsigned char)(local.tm_mon + 1);
  header[3] = (unsigned char)local.tm_mday;
  header[8] = HEADER_LENGTH & 0xFF;
  header[9] = HEADER_LENGTH >> 8;
  header[10] = RECORD_LENGTH;
  for (int field = 0; field < FIELDS; ++field) {
    unsigned char* descriptor = header + 32 + 32 * field;
    memcpy(descriptor, names[field], strlen(names[field]));
    descriptor[11] = (unsigned char)types[field];
    descriptor[16] = widths[field];
  }
  header[HEADER_LENGTH - 1] = 0x0D;
  write_all(header, sizeof header);
}

int main(int argc, char** argv) {
  if (argc == 3 && (strcmp(argv[1], "-s") == 0 || strcmp(argv[1], "-q") == 0)) {
    safe = argv[1][1] == 's';
    csv = argv[1][1] == 'q';
    ++argv;
    --argc;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: floor [-s | -q] NAME < LINES\n");
    return 2;
  }
  if (csv) find_delimiters = find_csv_plain;
#if defined(__x86_64__) && !defined(FLOOR_PORTABLE)
  if (csv)
    find_delimiters = __builtin_cpu_supports("avx2") ? find_csv_avx2 : find_csv_sse2;
  else
    find_delimiters = __builtin_cpu_supports("avx2") ? find_avx2 : find_sse2;
#endif
  char name[4096];
  snprintf(name, sizeof name, "%s.DBF", argv[1]);
  table_name = name;
  table_fd = open(name, (safe ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, 0666);
  if (table_fd < 0) fail(name);
  write_header();

  grow_input(2 * READ_SIZE);
  size_t filled = 0, start = 0; /* the bytes read, and where the next line starts */
  for (;;) {
    if (filled + READ_SIZE > in_capacity) grow_input(2 * in_capacity);
    ssize_t got = read(0, in + filled, READ_SIZE);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail("read");
    if (got == 0) break;
    /* The word that held the last bytes before this read is found again. */
    find_delimiters(in, filled / 64, (filled + (size_t)got + 63) / 64);
    filled += (size_t)got;
    if (csv) {
      for (size_t next; (next = store_csv_line(start, filled, 0)) != INCOMPLETE;) start = next;
    } else {
      start = store_lines(start, filled);
    }
    /* What is left moves to the front by whole words, so that its bits stay right. */
    size_t gone = start / 64 * 64;
    memmove(in, in + gone, filled - gone);
    memmove(delim_bits, delim_bits + gone / 64, ((filled - gone) / 64 + 1) * sizeof *delim_bits);
    memmove(newline_bits, newline_bits + gone / 64, ((filled - gone) / 64 + 1) * sizeof *newline_bits);
    if (csv) memmove(quote_bits, quote_bits + gone / 64, ((filled - gone) / 64 + 1) * sizeof *quote_bits);
    filled -= gone;
    start -= gone;
  }
  /* The last line, with no newline. */
  if (csv)
    while (start < filled) start = store_csv_line(start, filled, 1);
  else if (start < filled)
    store_line(start, filled);

  if (safe) {
    if (out_size > 0 || records == 0) checkpoint();
  } else {
    out[out_size] = 0x1A;
    write_all(out, out_size + 1);
    pwrite_all(&records, 4, 4);
  }
  if (close(table_fd) != 0) fail("close");
  return 0;
}
