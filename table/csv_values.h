#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/scanner.h"

namespace rowcast {

// Cutting a line into values by the CSV rules (option -Q). Every delimiter
// ends a value, so two in a row hold an empty one. A value whose first
// character is a double quote is quoted: its text runs to the next quote that
// is not doubled, each doubled quote stands for one, and delimiters and
// newlines inside are text; what follows the closing quote up to the next
// delimiter is added as written. A quote never closed runs to the end of the
// line. A double quote anywhere else, or one that is in the delimiter set, is
// an ordinary character.

// Where a line stands in a value, as far as it has been cut.
struct CsvCursor {
  std::string_view text;   // the line's text
  std::size_t place = 0;   // where the next value starts; past the text once it is used up
};

// Gives the next value of the line, quotes taken off. Its text is the line's
// own, except for a quoted value with a doubled quote or text after its
// closing quote, which is put together at `pieces`, and `pieces` moves past
// it: room for as many bytes as the line holds serves every value of the line,
// and each value stays where it was put. False, with an empty value, once the
// line is used up: later fields get the missing value.
bool next_csv_value(CsvCursor& cursor, const DelimSet& delims, char*& pieces, std::string_view& value);

// The rest of the line from where the next value starts, as written: the value
// of the last field under -Q -R. False, with an empty value, once the line is
// used up.
bool rest_of_csv_line(const CsvCursor& cursor, std::string_view& value);

// How far a line's quoting stands at the end of the bytes read so far, so that
// a line read in parts is looked at once: only Quoted leaves a value open.
enum class CsvQuoting : std::uint8_t {
  ValueStart,      // a value starts at the next character
  Unquoted,        // in a value that is not quoted, or after a closing quote
  Quoted,          // inside a quoted value
  QuoteInQuoted,   // a quote inside a quoted value: it closes it unless another follows
};

// The quoting at the end of `text` (which holds no NUL byte), read from `from`.
CsvQuoting csv_quoting_after(std::string_view text, const DelimSet& delims, CsvQuoting from = CsvQuoting::ValueStart);

// What the bits of a short line say of its values under the CSV rules.
enum class CsvBits : std::uint8_t {
  Values,    // every value is a run of the line: `starts` and `ends` hold them
  General,   // a quoted value holds a doubled quote or text after its closing quote
  Open,      // the line ends inside a quoted value: it goes on, or that value runs to its end
};

// The values of a line of less than 64 characters from one bit a place for
// its delimiters and its quotes (none at or past `size`; no quote bits when
// the quote is a delimiter). Each value gives one bit in `starts`, where its
// text begins, and one in `ends`, where it ends: quotes taken off, an empty
// value has both at one place, and past the last value `starts` is empty.
inline CsvBits csv_value_bits(std::uint64_t delims, std::uint64_t quotes, unsigned size, std::uint64_t& starts,
                              std::uint64_t& ends);

// The same, a quote at a time: for the lines whose quotes are not all plain.
CsvBits csv_value_bits_by_quotes(std::uint64_t delims, std::uint64_t quotes, unsigned size, std::uint64_t& starts,
                                 std::uint64_t& ends);

// Whether a line of less than 64 characters ends inside a quoted value, from
// the same bits.
inline bool csv_bits_open(std::uint64_t delims, std::uint64_t quotes, unsigned size);

// The places from each quote that opens, paired in order, to the quote that closes it.
inline std::uint64_t paired_quotes(std::uint64_t quotes) {
  std::uint64_t inside = quotes;
  for (unsigned shift = 1; shift < 64; shift *= 2) inside ^= inside << shift;
  return inside;
}

inline bool csv_bits_open(std::uint64_t delims, std::uint64_t quotes, unsigned size) {
  if (quotes == 0) return false;
  // Paired in order, a doubled quote closes and opens again, which leaves the
  // line as open as it was; only a quote in the text of a value, where it
  // opens nothing, takes the pairing off the rule.
  std::uint64_t inside = paired_quotes(quotes);
  std::uint64_t opens = quotes & inside, closes = quotes & ~inside;
  std::uint64_t value_starts = ((delims & ~inside) << 1) | 1;
  if ((opens & ~value_starts & ~(closes << 1)) != 0) {
    std::uint64_t starts = 0, ends = 0;
    return csv_value_bits_by_quotes(delims, quotes, size, starts, ends) == CsvBits::Open;
  }
  return (inside >> (size - 1) & 1) != 0;
}

inline CsvBits csv_value_bits(std::uint64_t delims, std::uint64_t quotes, unsigned size, std::uint64_t& starts,
                              std::uint64_t& ends) {
  const std::uint64_t end_bit = std::uint64_t{1} << size;
  if (quotes == 0) {
    starts = (delims << 1) | 1;
    ends = delims | end_bit;
    return CsvBits::Values;
  }
  // Paired in order, the quotes open and close in turn: `inside` holds each
  // opening quote and the places up to its closing one. That is the rule's
  // pairing when every opening quote starts a value and a delimiter or the
  // line's end follows every closing one; any other line takes the rule a
  // quote at a time.
  std::uint64_t inside = paired_quotes(quotes);
  std::uint64_t opens = quotes & inside, closes = quotes & ~inside;
  std::uint64_t outside_delims = delims & ~inside;
  std::uint64_t value_starts = (outside_delims << 1) | 1;
  if ((opens & ~value_starts) != 0 || ((closes << 1) & ~(outside_delims | end_bit)) != 0) {
    return csv_value_bits_by_quotes(delims, quotes, size, starts, ends);
  }
  if ((inside & (end_bit >> 1)) != 0) return CsvBits::Open;
  // Each quoted value starts one place after its opening quote and ends at its closing one.
  starts = value_starts ^ opens ^ (opens << 1);
  ends = (outside_delims | end_bit) ^ closes ^ (closes << 1);
  return CsvBits::Values;
}

}  // namespace rowcast
