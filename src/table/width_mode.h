#pragma once

#include "table/environment.h"

namespace table {

struct WidthMode {
  bool ambiguousWide = false;     // East Asian ambiguous characters take two columns
  bool narrowBoxDrawing = false;  // U+2500..U+257F stay one column even then
};

/// The mode the variables given by `env` call for: the East Asian override variable
/// FXTALLY_EAST_ASIAN_WIDTH, else the modern-terminal test, else the locale.
WidthMode DecideWidthModeFrom(const EnvironmentLookup& env);

}  // namespace table
