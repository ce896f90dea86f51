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

/// The start-up step: decides the mode from `env` (this process's environment in the
/// program) and empties the width cache, whose key holds `ambiguousWide` but not
/// `narrowBoxDrawing`. Runs once at process start, before the command line is parsed.
void DecideWidthMode(const EnvironmentLookup& env = ProcessEnvironment);

/// The mode decided at start-up (both false before).
WidthMode CurrentWidthMode();

}  // namespace table
