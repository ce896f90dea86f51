#include "trust/root_pool.h"

#include <openssl/err.h>

#include <algorithm>
#include <optional>

#include "trust/der_name.h"
#include "trust/pem_blocks.h"

namespace trust {
namespace {

/// OpenSSL's parse of `der` as exactly one certificate; nullptr otherwise.
X509Ptr ParseCertificate(std::string_view der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* cursor = bytes;
  X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (certificate && cursor != bytes + der.size()) certificate.reset();
  return certificate;
}

struct X509NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

}  // namespace

/// The blocks of the text with what a look-up needs, each part made when first needed.
struct RootPool::Index {
  struct Entry {
    std::string_view base64;
    std::string subjectDer;          // the encoded subject Name
    std::optional<std::string> key;  // NameKey of subjectDer; nullopt: compare in full
    std::unique_ptr<X509_NAME, X509NameFree> subject;  // for the full comparison
    X509Ptr certificate;  // parsed while indexing only when the walk could not find the subject
    std::string der;      // the whole DER, once loaded
    bool unusable = false;
    bool loaded = false;
  };
  std::vector<Entry> entries;

  explicit Index(std::string_view pem) {
    for (std::string_view content : CertificateContents(pem)) {
      Entry& entry = entries.emplace_back();
      entry.base64 = content;
      FindSubjectOf(entry);
    }
  }

  /// Decodes as little base64 as reaching the subject takes.
  static void FindSubjectOf(Entry& entry) {
    for (std::size_t limit : {std::size_t{384}, std::size_t{4096}, std::string::npos}) {
      const std::optional<std::string> prefix = DecodeBase64(entry.base64, limit);
      if (!prefix) break;  // bad base64: the block holds no certificate
      std::string_view subject;
      const Walk walk = FindSubject(*prefix, &subject);
      if (walk == Walk::kDone) {
        entry.subjectDer = subject;
        entry.key = NameKey(subject);
        return;
      }
      if (walk == Walk::kFailed || prefix->size() < limit) break;
    }
    // An unusual shape: let OpenSSL read the whole certificate, as a full load would.
    std::optional<std::string> der = DecodeBase64(entry.base64);
    if (der) entry.certificate = ParseCertificate(*der);
    if (entry.certificate) {
      entry.subject.reset(X509_NAME_dup(X509_get_subject_name(entry.certificate.get())));
    }
    if (!entry.subject) entry.unusable = true;
  }

  /// Whether `entry`'s subject equals `name` as the certificate store compares names.
  static bool SubjectIs(Entry& entry, const X509_NAME* name,
                        const std::optional<std::string>& key) {
    if (key && entry.key && *key != *entry.key) return false;
    if (!entry.subject) {
      const auto* cursor = reinterpret_cast<const unsigned char*>(entry.subjectDer.data());
      entry.subject.reset(
          d2i_X509_NAME(nullptr, &cursor, static_cast<long>(entry.subjectDer.size())));
      if (!entry.subject) {
        entry.unusable = true;  // OpenSSL would not read this certificate either
        return false;
      }
    }
    return X509_NAME_cmp(entry.subject.get(), name) == 0;
  }
};

RootPool::RootPool(std::string_view pem) : pem_(pem) {}

RootPool::~RootPool() {
  X509_STORE_free(store_);
  X509_LOOKUP_meth_free(method_);
}

X509_STORE* RootPool::Store() {
  std::lock_guard lock(mutex_);
  if (store_) return store_;
  if (!method_) method_ = X509_LOOKUP_meth_new("fxtally root pool");
  if (!method_ || !X509_LOOKUP_meth_set_get_by_subject(method_, &RootPool::GetBySubject)) {
    return nullptr;
  }
  X509_STORE* store = X509_STORE_new();
  X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store, method_) : nullptr;
  if (!lookup || !X509_LOOKUP_set_method_data(lookup, reinterpret_cast<char*>(this))) {
    X509_STORE_free(store);
    return nullptr;
  }
  store_ = store;
  return store_;
}

void RootPool::LoadMatching(X509_STORE* store, const X509_NAME* name) {
  if (!index_) index_ = std::make_unique<Index>(pem_);
  const unsigned char* nameDer = nullptr;
  std::size_t nameLength = 0;
  std::optional<std::string> key;
  if (X509_NAME_get0_der(name, &nameDer, &nameLength) == 1) {
    key = NameKey({reinterpret_cast<const char*>(nameDer), nameLength});
  }
  for (Index::Entry& entry : index_->entries) {
    if (entry.loaded || entry.unusable || !Index::SubjectIs(entry, name, key)) continue;
    std::optional<std::string> der = DecodeBase64(entry.base64);
    if (!der) {
      entry.unusable = true;
      continue;
    }
    const bool duplicate = std::any_of(
        index_->entries.data(), &entry,
        [&](const Index::Entry& earlier) { return earlier.loaded && earlier.der == *der; });
    if (duplicate) {
      entry.loaded = true;  // already in the store
      continue;
    }
    X509Ptr certificate = entry.certificate ? std::move(entry.certificate) : ParseCertificate(*der);
    if (!certificate) {
      entry.unusable = true;
      continue;
    }
    entry.loaded = true;
    entry.der = std::move(*der);
    X509_STORE_add_cert(store, certificate.get());
  }
}

int RootPool::GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                           X509_OBJECT* result) {
  if (type != X509_LU_X509) return 0;
  auto* pool = reinterpret_cast<RootPool*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  {
    std::lock_guard lock(pool->mutex_);
    // Failed parses leave entries on OpenSSL's error queue; they are ours, not the handshake's.
    ERR_set_mark();
    pool->LoadMatching(store, name);
    ERR_pop_to_mark();
  }
  // Like a hashed directory: the store now caches every match; hand back the first of
  // them as a borrowed pointer, for the caller takes its own reference.
  if (!X509_STORE_lock(store)) return 0;
  X509_OBJECT* cached =
      X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = cached ? X509_OBJECT_get0_X509(cached) : nullptr;
  X509_STORE_unlock(store);
  if (!certificate || !X509_OBJECT_set1_X509(result, certificate)) return 0;
  X509_free(certificate);  // give back the reference set1 took
  return 1;
}

RootPool& ProcessRootPool() {
  // Never destroyed: OpenSSL's own clean-up at exit may come first, and the store is its.
  static RootPool* const rootPool = new RootPool(caRootsPEM);
  return *rootPool;
}

}  // namespace trust
