#pragma once

#include <filesystem>
#include <optional>

#include "table/environment.h"

namespace table {

/// Columns one tab stands for, 1 to 32. Decided from the environment and the
/// working directory at the first call, fixed afterwards; safe from several threads.
int TabColumns();

/// The tab width the sources call for, first positive one wins: TABWIDTH, TS,
/// VIM_TABSTOP; .editorconfig from `workingDirectory` up to the root; project files
/// in `workingDirectory` (4); TERM containing vt52 (2); else 8. No working directory
/// (nullopt) skips the two file-system steps.
int DecideTabColumnsFrom(const EnvironmentLookup& env,
                         const std::optional<std::filesystem::path>& workingDirectory);

}  // namespace table
