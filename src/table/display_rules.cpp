/*
 * Settles the width mode at once but leaves the tab width to a stored closure, which TabColumns()
 * runs once however many threads ask.
 */
#include "table/display_rules.h"

#include <utility>

#include "table/tab_columns.h"

namespace table {

DisplayRules::DisplayRules(WidthMode mode, std::function<int()> findTabColumns)
    : mode_(mode), findTabColumns_(std::move(findTabColumns)) {}

int DisplayRules::TabColumns() const {
  std::call_once(tabColumnsFound_, [this] { tabColumns_ = findTabColumns_(); });
  return tabColumns_;
}

DisplayRules DecideDisplayRules(EnvironmentLookup env) {
  // Must come before the closure below moves `env` away.
  const WidthMode mode = DecideWidthModeFrom(env);
  return DisplayRules(mode, [env = std::move(env)] { return DecideTabColumns(env); });
}

}  // namespace table
