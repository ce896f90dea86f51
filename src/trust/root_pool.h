#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trust {

/// `caRootsPEM`: the public root list extracted from Mozilla's root store (edition with
/// Mozilla data as of Tue Nov  4 04:12:02 2025 GMT, 148 certificates), built into the program.
extern const std::string_view caRootsPEM;

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

/// `rootPool`: the only trust anchors of a TLS connection, read from PEM text.
///
/// Certificates are found at line starts as PEM blocks labelled CERTIFICATE without
/// header lines; malformed blocks and DER that OpenSSL does not take whole are skipped
/// silently, and a certificate identical to an earlier one is not added again.
/// Construction reads nothing. The first verification that asks for an issuer indexes the
/// blocks (base64 and the DER subject only); a look-up parses just the certificates whose
/// subject matches, so the trusted set and every verification outcome are those of
/// a pool that parsed every certificate at once, without its cost.
class RootPool {
 public:
  /// `pem` must outlive the pool.
  explicit RootPool(std::string_view pem);
  ~RootPool();
  RootPool(const RootPool&) = delete;
  RootPool& operator=(const RootPool&) = delete;

  /// The certificate store that asks this pool for issuers by subject; made on the first
  /// call (parsing nothing), then the same one. Owned by the pool, which must outlive every
  /// user of it; a user that keeps it takes its own reference. nullptr if OpenSSL failed.
  X509_STORE* Store();

 private:
  struct Index;
  static int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                          X509_OBJECT* result);
  void LoadMatching(X509_STORE* store, const X509_NAME* name);

  std::string_view pem_;
  mutable std::mutex mutex_;
  std::unique_ptr<Index> index_;
  X509_LOOKUP_METHOD* method_ = nullptr;
  X509_STORE* store_ = nullptr;
};

/// The program's `rootPool`, over `caRootsPEM`: made (reading nothing) at the first call and
/// kept until the process ends, so that no TLS context can outlive it.
RootPool& ProcessRootPool();

}  // namespace trust
