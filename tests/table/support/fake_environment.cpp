/*
 * Answers lookups from the caller's map, with an empty string for a missing name.
 */
#include "fake_environment.h"

namespace table {

EnvironmentLookup Only(const Variables& variables) {
  return [&variables](std::string_view name) {
    const auto found = variables.find(name);
    return found == variables.end() ? std::string() : found->second;
  };
}

}  // namespace table
