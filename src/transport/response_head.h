#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace transport {

/// The status and header fields of one response, read line by line as libcurl hands the
/// lines over. Every status line starts afresh, so informational responses before the final
/// one leave nothing behind; lines after the empty line that ends a final response (the
/// trailers of a chunked body) are ignored.
class ResponseHead {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  /// Takes one line as received, line end included. A field line is split at its first
  /// colon, name and value trimmed of ASCII white space; a line starting with a blank
  /// continues the previous field's value after one space; other lines are ignored.
  void AddLine(std::string_view line);

  /// The three-digit status of the latest status line; 0 before one, or when it has none.
  long status() const { return status_; }

  /// The fields of the latest response, in arrival order.
  const Fields& fields() const { return fields_; }
  Fields TakeFields() { return std::move(fields_); }

  /// Whether the empty line after a final (non-informational) status has been read.
  bool complete() const { return complete_; }

  /// A redirect that is followed: status 301, 302, 303, 307 or 308 with a non-empty Location.
  bool IsRedirect() const;

  /// Whether the first Content-Encoding field says gzip, in any letter case.
  bool GzipCoded() const;

  /// The body's declared length: the first Content-Length field when it is all digits (a
  /// length past 2^64 - 1 reads as that), unless Transfer-Encoding overrides it or the
  /// status carries no body (204, 304).
  std::optional<std::uint64_t> ContentLength() const;

  /// Drops Content-Encoding and Content-Length, which describe the coded body only.
  void ForgetCoding();

 private:
  long status_ = 0;
  Fields fields_;
  bool complete_ = false;
};

}  // namespace transport
