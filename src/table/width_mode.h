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

/// True when the variables name a terminal known to draw ambiguous characters narrow.
bool IsModernTerminal(const EnvironmentLookup& env);

/// True when LC_ALL, LC_CTYPE or LANG (the first non-empty) names an East Asian locale.
bool IsEastAsianLocale(const EnvironmentLookup& env);

/// Decides the mode from this process's environment and creates the empty width
/// cache; runs once at process start, before the command line is parsed.
void DecideWidthMode();

/// The mode decided at start-up (both false before).
WidthMode CurrentWidthMode();

/// Test hook only: replaces the mode and empties the width cache, whose key holds
/// `ambiguousWide` but not `narrowBoxDrawing`. The program never calls it.
void SetWidthModeForTesting(WidthMode mode);

}  // namespace table
