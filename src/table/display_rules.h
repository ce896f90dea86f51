#pragma once

#include <functional>
#include <mutex>

#include "table/environment.h"
#include "table/width_cache.h"
#include "table/width_mode.h"

namespace table {

/// How texts are measured and laid out, decided once at start-up and handed to whatever
/// measures or renders: the width mode, the tab width and the width cache. Safe to share
/// between threads.
class DisplayRules {
 public:
  /// Rules in `mode`. `findTabColumns` (1 to 32) runs once, at the first TabColumns(): finding
  /// the tab width may read files, which a run that meets no tab must not do.
  DisplayRules(WidthMode mode, std::function<int()> findTabColumns);
  DisplayRules(const DisplayRules&) = delete;
  DisplayRules& operator=(const DisplayRules&) = delete;

  WidthMode Mode() const { return mode_; }

  /// Columns one tab stands for; found at the first call, fixed afterwards.
  int TabColumns() const;

  /// The `widthCache` that TextWidth fills; it lives and dies with these rules.
  WidthCache& Cache() const { return cache_; }

 private:
  const WidthMode mode_;
  const std::function<int()> findTabColumns_;
  mutable std::once_flag tabColumnsFound_;
  mutable int tabColumns_ = 0;
  mutable WidthCache cache_;
};

/// The start-up step: the width mode that `env` (this process's environment in the program)
/// calls for, an empty width cache, and the tab width from `env` and the working directory,
/// found at the first tab. Runs once at process start, before the command line is parsed.
DisplayRules DecideDisplayRules(EnvironmentLookup env = ProcessEnvironment);

}  // namespace table
