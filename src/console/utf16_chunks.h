#pragma once

#include <cstddef>
#include <string_view>

namespace console {

/// The number of leading UTF-16 units of `units` that one console write should take: all of
/// them up to `limit` (at least 1), one fewer where the cut would fall between the two
/// halves of a surrogate pair, so that no character is ever split between two writes.
std::size_t ConsoleChunkLength(std::u16string_view units, std::size_t limit);

}  // namespace console
