/*
 * Counts certificates from two sides: those that a PEM text holds, parsed up front, and those that
 * sit in a pool's store at the moment of asking.
 */
#include "support/root_certificates.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include <set>
#include <string>

#include "trust/pem_blocks.h"

namespace trust::testing {

std::vector<X509Ptr> ParseAllCertificates(std::string_view pem) {
  // Blocks that fail to parse leave entries in OpenSSL's error queue; popping to this mark drops
  // them and keeps earlier ones.
  ERR_set_mark();
  std::vector<X509Ptr> certificates;
  std::set<std::string> seen;
  for (std::string_view content : CertificateContents(pem)) {
    const std::optional<std::string> der = DecodeBase64(content);
    // Duplicates are told by their DER bytes, not by their PEM text.
    if (!der || !seen.insert(*der).second) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
    const unsigned char* cursor = bytes;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der->size())));
    // d2i_X509 moves cursor past what it parsed, so a block with bytes left over is dropped.
    if (certificate && cursor == bytes + der->size())
      certificates.push_back(std::move(certificate));
  }
  ERR_pop_to_mark();
  return certificates;
}

std::size_t LoadedRootCount(RootPool& pool) {
  X509_STORE* store = pool.Store();
  if (!store || !X509_STORE_lock(store)) return 0;
  std::size_t count = 0;
  // This is the store's own stack, not a copy, hence the lock around the loop.
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++count;
  }
  X509_STORE_unlock(store);
  return count;
}

}  // namespace trust::testing
