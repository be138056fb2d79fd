#include "table/csv_values.h"

#include <cstring>

namespace rowcast {

namespace {

constexpr char kQuote = '"';

// The place of the first delimiter at or after `from`, or the end of the text.
std::size_t value_end(std::string_view text, std::size_t from, const DelimSet& delims) {
  while (from < text.size() && !delims.contains(text[from])) ++from;
  return from;
}

}  // namespace

bool next_csv_value(CsvCursor& cursor, const DelimSet& delims, char*& pieces, std::string_view& value) {
  const std::string_view text = cursor.text;
  const std::size_t size = text.size();
  std::size_t start = cursor.place;
  if (start > size) {
    value = {};
    return false;
  }
  if (start == size || text[start] != kQuote || delims.contains(kQuote)) {
    std::size_t end = value_end(text, start, delims);
    value = text.substr(start, end - start);
    cursor.place = end + 1;
    return true;
  }
  std::size_t from = start + 1;
  std::size_t quote = text.find(kQuote, from);
  if (quote == std::string_view::npos) {
    value = text.substr(from);
    cursor.place = size + 1;
    return true;
  }
  // Most quoted values end at their closing quote: their text is the line's own.
  if (quote + 1 == size || delims.contains(text[quote + 1])) {
    value = text.substr(from, quote - from);
    cursor.place = quote + 2;
    return true;
  }
  char* put = pieces;
  auto append = [&put](std::string_view piece) {
    std::memcpy(put, piece.data(), piece.size());
    put += piece.size();
  };
  append(text.substr(from, quote - from));
  std::size_t after = quote + 1;
  std::size_t end = size;
  while (after < size && text[after] == kQuote) {
    // A doubled quote stands for one; the value goes on to the next quote.
    *put++ = kQuote;
    quote = text.find(kQuote, after + 1);
    if (quote == std::string_view::npos) {
      append(text.substr(after + 1));
      after = size;
      break;
    }
    append(text.substr(after + 1, quote - after - 1));
    after = quote + 1;
  }
  // What follows the closing quote is added as written, up to the next delimiter.
  if (after < size) {
    end = value_end(text, after, delims);
    append(text.substr(after, end - after));
  }
  value = std::string_view(pieces, static_cast<std::size_t>(put - pieces));
  pieces = put;
  cursor.place = end + 1;
  return true;
}

bool rest_of_csv_line(const CsvCursor& cursor, std::string_view& value) {
  if (cursor.place > cursor.text.size()) {
    value = {};
    return false;
  }
  value = cursor.text.substr(cursor.place);
  return true;
}

CsvQuoting csv_quoting_after(std::string_view text, const DelimSet& delims, CsvQuoting from) {
  const std::size_t size = text.size();
  if (size == 0) return from;
  // Only the quotes matter: one opens a value when it starts one, and inside
  // a quoted value the next quote closes it unless another follows at once.
  bool quoted = from == CsvQuoting::Quoted;
  std::size_t place = 0;
  if (from == CsvQuoting::QuoteInQuoted) {
    quoted = text[0] == kQuote;
    place = quoted ? 1 : 0;
  }
  if (!delims.contains(kQuote)) {
    while (const void* found = std::memchr(text.data() + place, kQuote, size - place)) {
      std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      if (quoted) {
        if (quote + 1 == size) return CsvQuoting::QuoteInQuoted;
        quoted = text[quote + 1] == kQuote;
        place = quote + (quoted ? 2 : 1);
        continue;
      }
      quoted = quote == 0 ? from == CsvQuoting::ValueStart : delims.contains(text[quote - 1]);
      place = quote + 1;
    }
  }
  if (quoted) return CsvQuoting::Quoted;
  return delims.contains(text.back()) ? CsvQuoting::ValueStart : CsvQuoting::Unquoted;
}

CsvBits csv_value_bits_by_quotes(std::uint64_t delims, std::uint64_t quotes, unsigned size, std::uint64_t& starts,
                                 std::uint64_t& ends) {
  auto bit = [](unsigned place) { return std::uint64_t{1} << place; };
  // Each quoted value is opened by a quote at its start and closed by the
  // next quote that no other follows at once. Its delimiters are text, and its
  // value starts and ends one place inside its quotes.
  std::uint64_t start_moves = 0, end_moves = 0;
  bool general = false;
  while (quotes != 0) {
    auto open = static_cast<unsigned>(__builtin_ctzll(quotes));
    quotes &= quotes - 1;
    // A quote that is not the first character of a value is an ordinary character.
    if (open != 0 && (delims & bit(open - 1)) == 0) continue;
    unsigned close = 0;
    for (;;) {
      if (quotes == 0) return CsvBits::Open;
      close = static_cast<unsigned>(__builtin_ctzll(quotes));
      quotes &= quotes - 1;
      if ((quotes & bit(close + 1)) == 0) break;
      quotes &= quotes - 1;   // a doubled quote
      general = true;
    }
    // Text after the closing quote belongs to the value as written.
    if (close + 1 < size && (delims & bit(close + 1)) == 0) general = true;
    delims &= ~(bit(close) - bit(open));   // the delimiters from open to close
    start_moves |= bit(open) | bit(open + 1);
    end_moves |= bit(close) | bit(close + 1);
  }
  if (general) return CsvBits::General;
  starts = ((delims << 1) | 1) ^ start_moves;
  ends = (delims | bit(size)) ^ end_moves;
  return CsvBits::Values;
}

}  // namespace rowcast
