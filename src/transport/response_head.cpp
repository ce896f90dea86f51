/*
 * Builds up a response's status and fields from single header lines, then answers questions about
 * them that decide how the body is handled. AddLine does all the parsing; the queries scan the
 * stored fields afresh, so their answers are final only once complete() is true. ForgetCoding has
 * to run before TakeFields moves the fields out.
 */
#include "transport/response_head.h"

#include <algorithm>

#include "text/ascii.h"

namespace transport {

using text::EqualsIgnoringAsciiCase;
using text::TrimAsciiSpace;

void ResponseHead::AddLine(std::string_view line) {
  // Nothing here clears complete_, so each request needs a fresh object.
  if (complete_) return;  // trailers of a chunked body
  if (line.starts_with("HTTP/")) {
    // Each status line starts a response of its own (an informational one may come first).
    fields_.clear();
    status_ = 0;
    const std::size_t space = line.find(' ');
    // "HTTP/1.1 404 Not Found" has its space at 8, so indexes 9 to 11 give 4, 40, 404. Without a
    // space the npos test stops the loop and the status stays 0.
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() &&
                                    i < space + 4 && line[i] >= '0' && line[i] <= '9';
         ++i) {
      status_ = status_ * 10 + (line[i] - '0');
    }
  } else if (TrimAsciiSpace(line).empty()) {
    // After a 100 the head stays open for the next status line.
    if (status_ >= 200) complete_ = true;
  } else if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the value after one space; an empty value takes it as it is.
    if (!fields_.empty()) {
      std::string& value = fields_.back().second;
      if (!value.empty()) value.push_back(' ');
      value.append(TrimAsciiSpace(line));
    }
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    fields_.emplace_back(TrimAsciiSpace(line.substr(0, colon)),
                         TrimAsciiSpace(line.substr(colon + 1)));
  }
}

bool ResponseHead::IsRedirect() const {
  const bool redirectStatus =
      status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308;
  return redirectStatus && std::any_of(fields_.begin(), fields_.end(), [](const auto& field) {
           return EqualsIgnoringAsciiCase(field.first, "Location") && !field.second.empty();
         });
}

bool ResponseHead::GzipCoded() const {
  const auto coding = std::find_if(fields_.begin(), fields_.end(), [](const auto& field) {
    return EqualsIgnoringAsciiCase(field.first, "Content-Encoding");
  });
  return coding != fields_.end() && EqualsIgnoringAsciiCase(coding->second, "gzip");
}

std::optional<std::uint64_t> ResponseHead::ContentLength() const {
  const auto named = [this](std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(), [name](const auto& field) {
      return EqualsIgnoringAsciiCase(field.first, name);
    });
  };
  const auto length = named("Content-Length");
  // An empty value must be caught here, since the digit loop would return 0 for it.
  if (status_ == 204 || status_ == 304 || length == fields_.end() ||
      named("Transfer-Encoding") != fields_.end() || length->second.empty()) {
    return std::nullopt;
  }
  constexpr std::uint64_t kLargest = UINT64_MAX;
  std::uint64_t value = 0;
  for (const char c : length->second) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Saturates instead of wrapping, so a huge length cannot pass a caller's limit as a small one.
    // At 1844674407370955161, a next digit 5 still fits exactly; 6 gives kLargest, which further
    // digits keep.
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  return value;
}

void ResponseHead::ForgetCoding() {
  std::erase_if(fields_, [](const auto& field) {
    return EqualsIgnoringAsciiCase(field.first, "Content-Encoding") ||
           EqualsIgnoringAsciiCase(field.first, "Content-Length");
  });
}

}  // namespace transport
