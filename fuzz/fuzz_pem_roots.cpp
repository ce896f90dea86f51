// The PEM reader over any text: the lazy look-ups of a RootPool must end up trusting
// exactly the certificates that a full parse of the same text finds.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/root_certificates.h"
#include "trust/root_pool.h"

namespace {

std::string Der(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  if (length < 0) std::abort();
  std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

/// The DER of every certificate the store holds so far.
std::set<std::string> StoreContents(X509_STORE* store) {
  std::set<std::string> ders;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    if (certificate) ders.insert(Der(certificate));
  }
  return ders;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string pem(reinterpret_cast<const char*>(data), size);
  const std::vector<trust::X509Ptr> all = trust::testing::ParseAllCertificates(pem);
  std::set<std::string> expected;
  for (const auto& certificate : all) expected.insert(Der(certificate.get()));

  trust::RootPool pool(pem);
  X509_STORE* store = pool.Store();
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  if (!store || !context || X509_STORE_CTX_init(context, store, nullptr, nullptr) != 1) {
    Fail("cannot set up a certificate store");
  }
  for (const auto& certificate : all) {
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    std::size_t sameSubject = 0;
    for (const auto& other : all) {
      if (X509_NAME_cmp(X509_get_subject_name(other.get()), subject) == 0) ++sameSubject;
    }
    // The verifier asks by subject; it must get every certificate of that subject, no other.
    STACK_OF(X509)* found = X509_STORE_CTX_get1_certs(context, subject);
    if (!found) Fail("a look-up failed");
    if (static_cast<std::size_t>(sk_X509_num(found)) != sameSubject) {
      Fail("a look-up found another number of certificates than the full parse has");
    }
    for (int i = 0; i < sk_X509_num(found); ++i) {
      if (X509_NAME_cmp(X509_get_subject_name(sk_X509_value(found, i)), subject) != 0) {
        Fail("a look-up found a certificate of another subject");
      }
    }
    sk_X509_pop_free(found, X509_free);
  }
  if (StoreContents(store) != expected)
    Fail("the pool trusts other certificates than the full parse");
  X509_STORE_CTX_free(context);
  ERR_clear_error();
  return 0;
}
