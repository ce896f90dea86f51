#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trust {

/// The base64 content of every PEM block (RFC 7468) of `pem` that may hold a trusted root:
/// found at a line start, labelled CERTIFICATE, without header lines, in text order and not
/// yet decoded. Text between blocks is skipped; a malformed block is skipped and the search
/// goes on after its begin line, so that it can never hide the block after it.
std::vector<std::string_view> CertificateContents(std::string_view pem);

/// Standard base64 with line breaks and blanks ignored. At most about the first `limit`
std::optional<std::string> DecodeBase64(std::string_view text,
                                        std::size_t limit = std::string::npos);

}  // namespace trust
