#pragma once

#include <optional>

#include "table/environment.h"
#include "table/local_files.h"

namespace table {

/// Columns one tab stands for, 1 to 32, as `env` and the current working directory
/// call for (see DecideTabColumnsFrom).
int DecideTabColumns(const EnvironmentLookup& env);

/// The tab width the sources call for, first positive one wins: TABWIDTH, TS,
/// VIM_TABSTOP; .editorconfig from `workingDirectory` up to the root; project files
/// in `workingDirectory` (4); TERM containing vt52 (2); else 8. No working directory
/// (nullopt) skips the two file-system steps.
int DecideTabColumnsFrom(const EnvironmentLookup& env,
                         const std::optional<NativePath>& workingDirectory);

}  // namespace table
