#include "table/formatters.h"

#include <cstring>

namespace rowcast {

char* write_character(RunState&, const Field& field, std::string_view value, char* place) {
  std::size_t width = static_cast<std::size_t>(field.width);
  std::size_t size = value.size() < width ? value.size() : width;
  if (size != 0) std::memcpy(place, value.data(), size);
  return place + width;
}

char* write_logical(RunState&, const Field&, std::string_view value, char* place) {
  if (!value.empty() && value[0] == '.') value.remove_prefix(1);
  bool truth = value.empty() || std::strchr("tTyY1", value[0]) != nullptr;
  *place = truth ? 'T' : 'F';
  return place + kLogicalWidth;
}

char* write_memo(RunState&, const Field&, std::string_view, char* place) { return place + kMemoWidth; }

}  // namespace rowcast
