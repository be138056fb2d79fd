#include "table/formatters.h"

#include <cstring>

#include "table/memo_file.h"

namespace rowcast {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 for none.
std::size_t utf8_sequence_length(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;   // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;    // no overlong forms
    if (lead == 0xED) high = 0x9F;   // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;   // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::size_t utf8_cut_length(std::string_view value, std::size_t width) {
  if (width >= value.size() || !is_continuation(static_cast<unsigned char>(value[width]))) return width;
  // A sequence is at most four bytes, so its lead byte is at most three back.
  for (std::size_t back = 1; back <= 3 && back <= width; ++back) {
    std::size_t start = width - back;
    if (is_continuation(static_cast<unsigned char>(value[start]))) continue;
    return start + utf8_sequence_length(value.substr(start)) > width ? start : width;
  }
  return width;
}

char* write_character(RunState& run, const Field& field, std::string_view value, char* place) {
  std::size_t width = static_cast<std::size_t>(field.width);
  std::size_t size = kept_length(value, width, run.settings.utf8_cut);
  if (size != 0) std::memcpy(place, value.data(), size);
  return place + width;
}

char* write_logical(RunState& run, const Field&, std::string_view value, char* place) {
  if (!value.empty() && value[0] == '.') value.remove_prefix(1);
  if (run.settings.null_blanks) {
    // A letter of neither truth value stays blank.
    if (value.empty() || value[0] == '\0') return place + kLogicalWidth;
    if (is_truth_letter(value[0])) {
      *place = 'T';
    } else if (std::strchr("fFnN0", value[0]) != nullptr) {
      *place = 'F';
    }
    return place + kLogicalWidth;
  }
  // A value ends at a NUL byte, so one that begins with it is empty.
  bool truth = value.empty() || value[0] == '\0' || is_truth_letter(value[0]);
  *place = truth ? 'T' : 'F';
  return place + kLogicalWidth;
}

char* write_memo(RunState& run, const Field&, std::string_view value, char* place) {
  char* end = place + kMemoWidth;
  if (!run.settings.memo_text || value.empty() || run.table.memo.fd < 0) return end;
  // The block number, right-aligned: the spaces already there go before it.
  char* digit = end;
  for (std::uint32_t block = store_memo(run, value, place); block != 0 || digit == end; block /= 10) {
    *--digit = static_cast<char>('0' + block % 10);
  }
  return end;
}

}  // namespace rowcast
