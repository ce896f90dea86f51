/*
 * Reads variables through getenv, copying the name because getenv needs a terminating NUL.
 */
#include "table/environment.h"

#include <cstdlib>

namespace table {

std::string ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace table
