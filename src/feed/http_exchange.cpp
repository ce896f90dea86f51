/*
 * Keeps a request's header fields unique by bringing each name to one letter case before searching
 * the stored names for it.
 */
#include "feed/http_exchange.h"

#include <algorithm>

#include "text/ascii.h"

namespace feed {

std::string CanonicalHeaderName(std::string_view name) {
  std::string canonical(name);
  bool upper = true;
  for (char& c : canonical) {
    c = upper ? text::AsciiUpper(c) : text::AsciiLower(c);
    upper = c == '-';
  }
  return canonical;
}

void HttpRequest::SetHeader(std::string_view name, std::string_view value) {
  std::string canonical = CanonicalHeaderName(name);
  const auto existing = std::find_if(headers.begin(), headers.end(),
                                     [&](const auto& field) { return field.first == canonical; });
  if (existing != headers.end()) {
    // A repeated name keeps its first position and takes the new value, so the order of first
    // setting survives.
    existing->second = value;
  } else {
    headers.emplace_back(std::move(canonical), std::string(value));
  }
}

}  // namespace feed
