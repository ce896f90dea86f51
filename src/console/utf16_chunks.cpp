#include "console/utf16_chunks.h"

namespace console {

std::size_t ConsoleChunkLength(std::u16string_view units, std::size_t limit) {
  if (limit == 0) limit = 1;
  if (units.size() <= limit) return units.size();
  const char16_t last = units[limit - 1];
  // A lone high surrogate at the very front still has to go out on its own.
  const bool splitsPair = last >= 0xD800 && last <= 0xDBFF && limit > 1;
  return splitsPair ? limit - 1 : limit;
}

}  // namespace console
