#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trust {

/// How far a walk over the first bytes of a DER encoding got.
enum class Walk { kDone, kNeedMore, kFailed };

/// Finds the encoded subject Name in the first bytes of a certificate's DER by walking the
/// fields of TBSCertificate that come before it.
Walk FindSubject(std::string_view der, std::string_view* subject);

/// A key that names equal under OpenSSL's comparison (X509_NAME_cmp, over canonical
/// encodings) always share: per attribute its type and its value with ASCII letters lowered
/// and white space dropped. Canonical encoding turns every string type into UTF-8, trims,
/// collapses white space and lowers ASCII letters, so for ASCII text the key depends on
/// that encoding alone. std::nullopt, meaning "compare in full", for anything this does not
/// cover: non-ASCII text, other value types, multi-valued RDNs, unexpected encoding.
std::optional<std::string> NameKey(std::string_view der);

}  // namespace trust
