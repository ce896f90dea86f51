/*
 * Checks that a RootPool, which parses certificates only when their subject is looked up, trusts
 * the same roots as parsing the whole PEM text. The expected side comes from ParseAllCertificates,
 * in places loaded into an ordinary X509_STORE; the same question then goes to the pool's store
 * and the answers are compared as sets of DER. Helpers cut and damage PEM blocks, and build names
 * and self-signed certificates for cases the embedded list lacks. LoadedRootCount shows how much a
 * pool has parsed so far, and several checks require OpenSSL's error queue to stay empty.
 */
#include "trust/root_pool.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/local_client.h"
#include "support/root_certificates.h"

namespace trust {
namespace {

// The newline is part of the marker, so a block cut with it can be joined directly to the next,
// and removing kEnd.size() characters removes the whole end line.
constexpr std::string_view kEnd = "-----END CERTIFICATE-----\n";

/// The text of each PEM block of `text`, begin line to end line.
std::vector<std::string> BlockTexts(std::string_view text) {
  std::vector<std::string> blocks;
  for (std::size_t begin = text.find("-----BEGIN CERTIFICATE-----"); begin != std::string::npos;
       begin = text.find("-----BEGIN CERTIFICATE-----", begin + 1)) {
    // Relies on every begin line having an end line after it, as in the embedded list; the damaged
    // texts of the tests are made from the blocks afterwards.
    const std::size_t end = text.find(kEnd, begin);
    blocks.emplace_back(text.substr(begin, end + kEnd.size() - begin));
  }
  return blocks;
}

/// `caRootsPEM` with an invalid base64 character in its tenth block.
std::string WithTenthBlockCorrupted() {
  std::string text(caRootsPEM);
  const std::string tenth = BlockTexts(caRootsPEM)[9];
  // find('\n') is the end of the begin line, so adding 5 lands on the fifth base64 character. '!'
  // is outside the base64 alphabet, which spoils this block and leaves its begin and end lines
  // intact.
  const std::size_t at = text.find(tenth) + tenth.find('\n') + 5;
  text[at] = '!';
  return text;
}

// Given a null pointer, i2d_X509 allocates the buffer itself, so it is released here with
// OPENSSL_free. A failure returns a negative length, which is raised to 0 before it could turn
// into a huge size.
std::string Der(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(bytes);
  return der;
}

struct StoreCtxFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

/// What `store` gives for `subject`, as DER, and how it verifies `certificate` alone.
struct Outcome {
  // A set, because two stores may return the same certificates in a different order.
  std::set<std::string> bySubject;
  int verifyError = 0;
  bool operator==(const Outcome&) const = default;
};

// The look-up runs before the verification, so a store that loads on demand has already been asked
// for this subject when the chain is built.
Outcome Ask(X509_STORE* store, X509* certificate) {
  Outcome outcome;
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
  // The null last argument passes no intermediates: the certificate has to verify from the store
  // alone.
  X509_STORE_CTX_init(context.get(), store, certificate, nullptr);
  // get1 hands over a stack with its own references, so both the stack and its certificates are
  // freed below. Null means that nothing was found.
  if (STACK_OF(X509)* found =
          X509_STORE_CTX_get1_certs(context.get(), X509_get_subject_name(certificate))) {
    for (int i = 0; i < sk_X509_num(found); ++i)
      outcome.bySubject.insert(Der(sk_X509_value(found, i)));
    sk_X509_pop_free(found, X509_free);
  }
  // The context is emptied and set up again, so that the verification starts without anything left
  // from the look-up.
  X509_STORE_CTX_cleanup(context.get());
  X509_STORE_CTX_init(context.get(), store, certificate, nullptr);
  // Anything but 1 is a failure, negative results included; on success verifyError keeps its 0,
  // which is X509_V_OK.
  if (X509_verify_cert(context.get()) != 1)
    outcome.verifyError = X509_STORE_CTX_get_error(context.get());
  return outcome;
}

struct NameFree {
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
using NamePtr = std::unique_ptr<X509_NAME, NameFree>;

/// One attribute of a name: short name, ASN.1 string type, raw value bytes, and whether it
/// joins the previous RDN.
struct Attribute {
  const char* field;
  int type;
  std::string bytes;
  bool sameRdn = false;
};

NamePtr MakeName(const std::vector<Attribute>& attributes) {
  NamePtr name(X509_NAME_new());
  for (const Attribute& a : attributes) {
    // The length is passed explicitly because BMP strings contain zero bytes. Position -1 appends
    // the entry; a last argument of -1 adds it to the previous RDN, and 0 starts a new one.
    X509_NAME_add_entry_by_txt(name.get(), a.field, a.type,
                               reinterpret_cast<const unsigned char*>(a.bytes.data()),
                               static_cast<int>(a.bytes.size()), -1, a.sameRdn ? -1 : 0);
  }
  return name;
}

/// UCS-2 big-endian bytes of an ASCII or Latin-1 text given as code points.
std::string Bmp(std::u32string_view text) {
  // Each code point becomes two bytes, high byte first: 'E' gives 00 45 and U+00DC gives 00 DC.
  // Values above U+FFFF do not fit.
  std::string bytes;
  for (char32_t c : text) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xff));
  }
  return bytes;
}

/// A self-signed certificate with `subject`, as PEM.
std::string SelfSignedPem(const X509_NAME* subject) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509Ptr certificate(X509_new());
  X509_set_version(certificate.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from an hour before to an hour after now, so the certificate is current whenever the
  // test runs.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_subject_name(certificate.get(), subject);
  X509_set_issuer_name(certificate.get(), subject);
  X509_set_pubkey(certificate.get(), key);
  // Signing comes last because the signature covers every field set above; a later change would
  // invalidate it.
  X509_sign(certificate.get(), key, EVP_sha256());
  EVP_PKEY_free(key);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate.get());
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the text is copied into `pem` before the BIO is
  // freed.
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// Does only the look-up half of Ask, for a bare name. The context is set up without a certificate,
// which is enough as long as nothing is verified.
std::set<std::string> BySubject(X509_STORE* store, const X509_NAME* name) {
  std::set<std::string> found;
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
  X509_STORE_CTX_init(context.get(), store, nullptr, nullptr);
  if (STACK_OF(X509)* certificates = X509_STORE_CTX_get1_certs(context.get(), name)) {
    for (int i = 0; i < sk_X509_num(certificates); ++i)
      found.insert(Der(sk_X509_value(certificates, i)));
    sk_X509_pop_free(certificates, X509_free);
  }
  return found;
}

TEST(RootPool, EmbedsTheRootListByteForByte) {
  const std::string file =
      transport::testing::ReadFile(FXTALLY_SOURCE_DIR "/src/trust/cacert-2025-11-04.pem");
  EXPECT_EQ(file.size(), 230814u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both texts of over 200,000
  // bytes.
  EXPECT_TRUE(caRootsPEM == file);
}

TEST(RootPool, Loads148RootsAnd147WithOneBlockCorrupted) {
  EXPECT_EQ(testing::ParseAllCertificates(caRootsPEM).size(), 148u);
  const std::string corrupted = WithTenthBlockCorrupted();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // Parsed while both streams are captured, so any message about the skipped block would be seen.
  // A damaged block may cost only itself: 148 - 1 = 147.
  EXPECT_EQ(testing::ParseAllCertificates(corrupted).size(), 147u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ERR_peek_error(), 0u) << "nothing left on OpenSSL's error queue";
}

// `certificates` counts distinct ones, so the same block twice counts as 1.
struct PemCase {
  std::string text;
  std::size_t certificates;
  const char* note;
};

TEST(RootPool, ReadsPemBlocksByTheirRules) {
  const std::vector<std::string> blocks = BlockTexts(caRootsPEM);
  const std::string a = blocks[0], b = blocks[1];
  // Changes the first match only, and `from` must occur in the text, or replace throws. In a block
  // the first "-----\n" ends the begin line, so text added after it lands at the top of the body.
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string aBody = a.substr(a.find('\n') + 1);  // without the begin line
  std::string crlf;
  for (char c : a) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const PemCase cases[] = {
      {"", 0, "empty text"},
      {a + b, 2, "two blocks back to back"},
      {"## comment\n\nName\n====\n" + a + "\n\nOther\n=====\n" + b, 2,
       "names and comments between"},
      {a + a, 1, "identical certificate once"},
      {crlf, 1, "CRLF line ends"},
      {"x" + a + b, 1, "begin line not at a line start"},
      {replaced(a, "-----\n", "-----\nProc-Type: 4,ENCRYPTED\n\n") + b, 1, "header lines: skipped"},
      {replaced(replaced(a, "BEGIN CERTIFICATE", "BEGIN X509 CRL"), "END CERTIFICATE",
                "END X509 CRL") +
           b,
       1, "another label: skipped"},
      {replaced(a, "-----\n", "-----\n!") + b, 1, "bad base64: skipped, search goes on"},
      {a.substr(0, a.size() - kEnd.size()) + b, 1, "no end line: the next block still found"},
      {a.substr(0, a.size() - kEnd.size()) + "\nNote: a colon\n" + b, 1,
       "no end line, then a colon before the next block: it is still found"},
      {replaced(a.substr(0, a.size() - kEnd.size()), "-----\n",
                "-----\nProc-Type: 4,ENCRYPTED\n\n") +
           b,
       1, "header lines but no end line: the next block still found"},
      {replaced(a, "-----END CERTIFICATE-----", "-----END CERTIFICATE----- trailing") + b, 1,
       "text after the end line"},
      {replaced(a, "-----END", "AAAA\n-----END"), 0, "bytes after the certificate's DER"},
      {"-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n" + b, 1, "not DER"},
      {"-----BEGIN CERTIFICATE-----\n" + aBody.substr(0, 64) + "\n" + b, 1,
       "cut short, then a whole block"},
  };
  // A pool over the same text, asked for both subjects, must trust just what the full parse
  // finds: it reads each certificate on a path of its own.
  const std::vector<X509Ptr> subjects = testing::ParseAllCertificates(a + b);
  ASSERT_EQ(subjects.size(), 2u);
  for (const PemCase& c : cases) {
    const std::vector<X509Ptr> all = testing::ParseAllCertificates(c.text);
    EXPECT_EQ(all.size(), c.certificates) << c.note;
    std::set<std::string> expected;
    // Taken from the full parse and not from the row's number, so the pool is compared by the
    // exact certificates and not just by how many there are.
    for (const X509Ptr& certificate : all) expected.insert(Der(certificate.get()));
    RootPool pool(c.text);
    std::set<std::string> trusted;
    for (const X509Ptr& subject : subjects) {
      // The rows are built from blocks a and b, so the union of these two look-ups covers the
      // genuine certificates a row can hold.
      trusted.merge(BySubject(pool.Store(), X509_get_subject_name(subject.get())));
    }
    EXPECT_EQ(trusted, expected) << c.note;
    // A failed parse left on the queue would surface later as a handshake's own error.
    EXPECT_EQ(ERR_peek_error(), 0u) << c.note << ": an error left on OpenSSL's queue";
    ERR_clear_error();  // each row answers for its own look-ups only
  }
}

TEST(RootPool, TrustsExactlyWhatParsingEverythingWould) {
  // Taken from the undamaged list, so in the second round the root of the corrupted block is still
  // asked for, and both stores must treat it alike though neither was given it.
  const std::vector<X509Ptr> candidates = testing::ParseAllCertificates(caRootsPEM);
  for (const std::string& text : {std::string(caRootsPEM), WithTenthBlockCorrupted()}) {
    const std::vector<X509Ptr> all = testing::ParseAllCertificates(text);
    X509_STORE* full = X509_STORE_new();
    // The store takes its own reference, so `all` still owns its certificates and both can be
    // released independently.
    for (const X509Ptr& certificate : all) X509_STORE_add_cert(full, certificate.get());
    RootPool pool(text);
    X509_STORE* lazy = pool.Store();
    ASSERT_NE(lazy, nullptr);
    for (const X509Ptr& candidate : candidates) {
      const Outcome expected = Ask(full, candidate.get());
      EXPECT_EQ(Ask(lazy, candidate.get()), expected);
    }
    // By now every subject has been looked up, so the pool must have loaded everything that
    // parses: 148 roots in the first round, 147 in the second.
    EXPECT_EQ(testing::LoadedRootCount(pool), all.size());
    X509_STORE_free(full);
  }
}

TEST(RootPool, ParsesOnlyTheCertificatesOfTheSubjectAskedFor) {
  RootPool pool(caRootsPEM);
  X509_STORE* store = pool.Store();
  // Creating the pool and fetching its store must not parse any certificate yet.
  EXPECT_EQ(testing::LoadedRootCount(pool), 0u);

  // Has a subject but no key or signature. That is enough for the look-up, and the verification
  // result from Ask is not checked here.
  X509Ptr stranger(X509_new());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(stranger.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Nobody We Know"), -1, -1, 0);
  EXPECT_TRUE(Ask(store, stranger.get()).bySubject.empty());
  // A subject that is not in the list must not cause any root to be parsed.
  EXPECT_EQ(testing::LoadedRootCount(pool), 0u);

  const std::vector<X509Ptr> all = testing::ParseAllCertificates(caRootsPEM);
  X509* root = all[100].get();
  // Roots may share a subject, so the expected number is counted with OpenSSL's own name
  // comparison and not assumed to be 1.
  const auto sameSubject = std::count_if(all.begin(), all.end(), [&](const X509Ptr& other) {
    return X509_NAME_cmp(X509_get_subject_name(other.get()), X509_get_subject_name(root)) == 0;
  });
  EXPECT_EQ(Ask(store, root).bySubject.size(), static_cast<std::size_t>(sameSubject));
  // Ask also verified the root, so this shows that building the chain loaded nothing beyond that
  // subject either.
  EXPECT_EQ(testing::LoadedRootCount(pool), static_cast<std::size_t>(sameSubject));
}

TEST(RootPool, MatchesNamesAsOpenSslComparesThem) {
  constexpr int kUtf8 = V_ASN1_UTF8STRING, kPrintable = V_ASN1_PRINTABLESTRING,
                kBmp = V_ASN1_BMPSTRING, kIa5 = V_ASN1_IA5STRING;
  const std::vector<std::vector<Attribute>> roots = {
      {{"O", kPrintable, "Acme"}, {"CN", kPrintable, "Example Root"}},
      {{"CN", kUtf8, "Ünïcode Root"}},
      {{"O", kUtf8, "Multi"}, {"CN", kUtf8, "Two Valued", true}},
      {{"O", kUtf8, "Tabs"}, {"CN", kUtf8, "Example\tRoot"}},
  };
  struct Query {
    std::vector<Attribute> name;
    std::size_t matches;
    const char* note;
  };
  // Surrounding spaces go, inner runs become one space and ASCII letters fold, so "  example
  // root " finds "Example Root" while "ExampleRoot" does not. Lower-case "ü" misses "Ü" because
  // only ASCII folds. RDN order matters, but the attributes inside one multi-valued RDN form a
  // set, so their order does not.
  const Query queries[] = {
      {{{"O", kUtf8, "ACME"}, {"CN", kUtf8, "  example   root "}}, 1, "case, spaces, string type"},
      {{{"O", kIa5, "acme"}, {"CN", kBmp, Bmp(U"Example Root")}}, 1, "IA5 and BMP strings"},
      {{{"O", kUtf8, "Acme"}, {"CN", kUtf8, "ExampleRoot"}}, 0, "a space is not nothing"},
      {{{"CN", kUtf8, "Example Root"}, {"O", kUtf8, "Acme"}}, 0, "RDNs in another order"},
      {{{"CN", kBmp, Bmp(U"\u00dcn\u00efcode ROOT")}}, 1, "non-ASCII text in another string type"},
      {{{"CN", kUtf8, "ünïcode root"}}, 0, "only ASCII letters fold case"},
      {{{"CN", kUtf8, "two valued"}, {"O", kUtf8, "MULTI", true}}, 1, "multi-valued RDN"},
      {{{"O", kUtf8, "Tabs"}, {"CN", kUtf8, "Example Root"}}, 1, "a tab in the root's name"},
  };
  std::string pem;
  for (const auto& attributes : roots) pem += SelfSignedPem(MakeName(attributes).get());
  const std::vector<X509Ptr> all = testing::ParseAllCertificates(pem);
  // If a generated root failed to parse, it would be absent from both stores and they could still
  // agree, so the count is settled first.
  ASSERT_EQ(all.size(), roots.size());
  X509_STORE* full = X509_STORE_new();
  for (const X509Ptr& certificate : all) X509_STORE_add_cert(full, certificate.get());
  for (const Query& query : queries) {
    // A fresh pool each time, so that nothing is found because an earlier query loaded it.
    RootPool pool(pem);
    const NamePtr name = MakeName(query.name);
    const std::set<std::string> expected = BySubject(full, name.get());
    // The ordinary store is held to the row's number first, which confirms the rule in OpenSSL
    // itself; the pool is then held to that store's exact result.
    EXPECT_EQ(expected.size(), query.matches) << query.note;
    EXPECT_EQ(BySubject(pool.Store(), name.get()), expected) << query.note;
  }
  X509_STORE_free(full);
}

}  // namespace
}  // namespace trust
