#include "support/fake_environment.h"

namespace table {

EnvironmentLookup Only(const Variables& variables) {
  return [&variables](std::string_view name) {
    const auto found = variables.find(name);
    return found == variables.end() ? std::string() : found->second;
  };
}

void UseWidthMode(WidthMode mode) {
  // Box drawing stays narrow only where the override forces wide inside a modern terminal.
  Variables variables;
  if (mode.ambiguousWide) variables.emplace("FXTALLY_EAST_ASIAN_WIDTH", "1");
  if (mode.narrowBoxDrawing) variables.emplace("TERM", "xterm");
  DecideWidthMode(Only(variables));
}

}  // namespace table
