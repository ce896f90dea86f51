/*
 * Answers lookups from a given map, with empty text for a missing name, and builds display rules
 * with a fixed tab width.
 */
#include "support/fake_environment.h"

namespace table {

EnvironmentLookup Only(const Variables& variables) {
  return [&variables](std::string_view name) {
    const auto found = variables.find(name);
    return found == variables.end() ? std::string() : found->second;
  };
}

DisplayRules RulesIn(WidthMode mode, int tabColumns) {
  return DisplayRules(mode, [tabColumns] { return tabColumns; });
}

}  // namespace table
