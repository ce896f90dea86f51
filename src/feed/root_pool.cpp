#include "feed/root_pool.h"

#include <openssl/err.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>

namespace feed {
namespace {

// ---- PEM text ---------------------------------------------------------------------------

constexpr std::string_view kBeginMarker = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool OnlyBlanks(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlank); }

/// The first occurrence of `marker` at or after `from` that starts a line.
std::size_t FindAtLineStart(std::string_view text, std::string_view marker, std::size_t from) {
  for (std::size_t pos = text.find(marker, from); pos != std::string_view::npos;
       pos = text.find(marker, pos + 1)) {
    if (pos == 0 || text[pos - 1] == '\n') return pos;
  }
  return std::string_view::npos;
}

/// The line starting at `pos`, without its line feed; `*next` is where the next line starts.
std::string_view LineAt(std::string_view text, std::size_t pos, std::size_t* next) {
  const std::size_t end = text.find('\n', pos);
  *next = end == std::string_view::npos ? text.size() : end + 1;
  return text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

enum class BlockKind { kMalformed, kSkipped, kCertificate };

/// Classifies the PEM block whose begin line starts at `begin`, without decoding it. For a
/// block that is not malformed, `*next` is where the text after its end line starts and,
/// for a certificate, `*content` its base64 lines.
///
/// A '-' cannot occur in base64, so a block holding one after its header lines is
/// malformed, and that test comes first; a block without can hold no begin line of its own,
/// so whether the rest of its base64 decodes never changes where the following blocks are
/// found, and can wait until the certificate is needed.
BlockKind ScanBlock(std::string_view text, std::size_t begin, std::size_t* next,
                    std::string_view* content) {
  std::size_t body = 0;
  const std::string_view beginLine = LineAt(text, begin, &body).substr(kBeginMarker.size());
  const std::size_t close = beginLine.find(kDashes);
  if (close == std::string_view::npos || !OnlyBlanks(beginLine.substr(close + kDashes.size()))) {
    return BlockKind::kMalformed;
  }
  const std::string_view label = beginLine.substr(0, close);
  std::string endMarker = "-----END ";
  endMarker.append(label).append(kDashes);
  const std::size_t end = FindAtLineStart(text, endMarker, body);
  if (end == std::string_view::npos) return BlockKind::kMalformed;
  std::size_t after = 0;
  if (!OnlyBlanks(LineAt(text, end, &after).substr(endMarker.size()))) {
    return BlockKind::kMalformed;
  }
  const std::string_view lines = text.substr(body, end - body);
  // Header lines are the "key: value" lines directly after the begin line (a colon never
  // occurs in base64) and may hold a '-'; no line of theirs starts another block.
  std::size_t rest = 0;
  bool headers = false;
  for (std::size_t at = 0, following = 0; at < lines.size(); at = following) {
    const std::string_view line = LineAt(lines, at, &following);
    if (line.find(':') == std::string_view::npos || line.starts_with(kDashes)) break;
    headers = true;
    rest = following;
  }
  if (lines.find('-', rest) != std::string_view::npos) return BlockKind::kMalformed;
  *next = after;
  if (headers || label != "CERTIFICATE") return BlockKind::kSkipped;
  *content = lines;
  return BlockKind::kCertificate;
}

/// The base64 content of every CERTIFICATE block, in text order, not yet decoded.
std::vector<std::string_view> CertificateContents(std::string_view pem) {
  std::vector<std::string_view> contents;
  std::size_t pos = 0;
  while ((pos = FindAtLineStart(pem, kBeginMarker, pos)) != std::string_view::npos) {
    std::size_t next = 0;
    std::string_view content;
    const BlockKind kind = ScanBlock(pem, pos, &next, &content);
    if (kind == BlockKind::kMalformed) {
      ++pos;  // the search goes on after this begin marker
      continue;
    }
    if (kind == BlockKind::kCertificate) contents.push_back(content);
    pos = next;
  }
  return contents;
}

constexpr std::array<signed char, 256> MakeBase64Table() {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return table;
}
constexpr auto kBase64 = MakeBase64Table();

/// Standard base64 with line breaks and blanks ignored. At most about the first `limit`
/// bytes are produced, and only that far is the text checked. std::nullopt for any other
/// character, misplaced padding or, when decoding to the end, a length that is not whole quads.
std::optional<std::string> DecodeBase64(std::string_view text,
                                        std::size_t limit = std::string::npos) {
  std::string out(std::min(limit, text.size() / 4 * 3) + 3, '\0');
  char* to = out.data();
  const char* const start = to;
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = from + text.size();
  const auto put = [&to](std::uint32_t quad, int bytes) {
    to[0] = static_cast<char>(quad >> 16);
    to[1] = static_cast<char>(quad >> 8 & 0xff);
    to[2] = static_cast<char>(quad & 0xff);
    to += bytes;
  };
  std::uint32_t quad = 0;
  int filled = 0;
  int padding = 0;
  while (from < end && static_cast<std::size_t>(to - start) < limit) {
    // Whole quads between line breaks take the quick way.
    if (filled == 0 && padding == 0 && end - from >= 4) {
      const int a = kBase64[from[0]], b = kBase64[from[1]], c = kBase64[from[2]],
                d = kBase64[from[3]];
      if ((a | b | c | d) >= 0) {
        put(static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d), 3);
        from += 4;
        continue;
      }
    }
    const unsigned char ch = *from++;
    if (IsBlank(static_cast<char>(ch)) || ch == '\n') continue;
    if (ch == '=') {
      ++padding;
    } else {
      const int value = kBase64[ch];
      if (value < 0 || padding > 0) return std::nullopt;
      quad = quad << 6 | static_cast<std::uint32_t>(value);
    }
    if (++filled == 4) {
      if (padding > 2) return std::nullopt;
      put(quad << 6 * padding, 3 - padding);
      quad = 0;
      filled = 0;
      if (padding > 0) padding = 3;  // nothing may follow the padded quad
    }
  }
  if (from == end && filled != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(to - start));
  return out;
}

// ---- DER ----------------------------------------------------------------------------------

enum class Walk { kDone, kNeedMore, kFailed };

/// A reader over the first bytes of a DER encoding, definite lengths only.
class DerCursor {
 public:
  explicit DerCursor(std::string_view der) : der_(der) {}

  std::size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= der_.size(); }
  bool Peek(unsigned char tag) const {
    return pos_ < der_.size() && static_cast<unsigned char>(der_[pos_]) == tag;
  }

  /// Reads a tag and length and moves to the contents; `*length` is the contents length.
  Walk Enter(unsigned char tag, std::size_t* length) {
    if (pos_ + 2 > der_.size()) return Walk::kNeedMore;
    if (static_cast<unsigned char>(der_[pos_]) != tag) return Walk::kFailed;
    std::size_t value = static_cast<unsigned char>(der_[pos_ + 1]);
    std::size_t at = pos_ + 2;
    if (value & 0x80) {
      const std::size_t octets = value & 0x7f;
      if (octets == 0 || octets > 4) return Walk::kFailed;
      if (at + octets > der_.size()) return Walk::kNeedMore;
      value = 0;
      for (std::size_t i = 0; i < octets; ++i)
        value = value << 8 | static_cast<unsigned char>(der_[at++]);
    }
    pos_ = at;
    *length = value;
    return Walk::kDone;
  }

  /// Moves past a whole element, which must lie within the bytes at hand.
  Walk Skip(unsigned char tag, std::string_view* element = nullptr) {
    const std::size_t start = pos_;
    std::size_t length = 0;
    if (const Walk walk = Enter(tag, &length); walk != Walk::kDone) return walk;
    if (length > der_.size() - pos_) return Walk::kNeedMore;
    pos_ += length;
    if (element) *element = der_.substr(start, pos_ - start);
    return Walk::kDone;
  }

 private:
  std::string_view der_;
  std::size_t pos_ = 0;
};

/// Finds the encoded subject Name in the first bytes of a certificate's DER by walking the
/// fields of TBSCertificate that come before it.
Walk FindSubject(std::string_view der, std::string_view* subject) {
  constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kVersion = 0xa0;
  DerCursor cursor(der);
  std::size_t ignored = 0;
  if (const Walk walk = cursor.Enter(kSequence, &ignored); walk != Walk::kDone) return walk;
  if (const Walk walk = cursor.Enter(kSequence, &ignored); walk != Walk::kDone) return walk;
  if (cursor.Peek(kVersion)) {
    if (const Walk walk = cursor.Skip(kVersion); walk != Walk::kDone) return walk;
  }
  // serial, signature algorithm, issuer, validity
  for (unsigned char tag : {kInteger, kSequence, kSequence, kSequence}) {
    if (const Walk walk = cursor.Skip(tag); walk != Walk::kDone) return walk;
  }
  return cursor.Skip(kSequence, subject);
}

/// A key that names equal under OpenSSL's comparison (X509_NAME_cmp, over canonical
/// encodings) always share: per attribute its type and its value with ASCII letters lowered
/// and white space dropped. Canonical encoding turns every string type into UTF-8, trims,
/// collapses white space and lowers ASCII letters, so for ASCII text the key depends on
/// that encoding alone. std::nullopt, meaning "compare in full", for anything this does not
/// cover: non-ASCII text, other value types, multi-valued RDNs, unexpected encoding.
std::optional<std::string> NameKey(std::string_view der) {
  constexpr unsigned char kSequence = 0x30, kSet = 0x31, kOid = 0x06;
  constexpr unsigned char kUtf8 = 0x0c, kPrintable = 0x13, kT61 = 0x14, kIa5 = 0x16,
                          kVisible = 0x1a, kUniversal = 0x1c, kBmp = 0x1e;
  DerCursor cursor(der);
  std::size_t length = 0;
  if (cursor.Enter(kSequence, &length) != Walk::kDone || cursor.pos() + length != der.size()) {
    return std::nullopt;
  }
  std::string key;
  while (!cursor.AtEnd()) {
    std::size_t setLength = 0, attributeLength = 0;
    if (cursor.Enter(kSet, &setLength) != Walk::kDone) return std::nullopt;
    const std::size_t setEnd = cursor.pos() + setLength;
    if (cursor.Enter(kSequence, &attributeLength) != Walk::kDone) return std::nullopt;
    const std::size_t attributeEnd = cursor.pos() + attributeLength;
    std::string_view oid, value;
    if (cursor.Skip(kOid, &oid) != Walk::kDone || cursor.AtEnd()) return std::nullopt;
    const auto type = static_cast<unsigned char>(der[cursor.pos()]);
    if (cursor.Skip(type, &value) != Walk::kDone || cursor.pos() != attributeEnd ||
        attributeEnd != setEnd) {
      return std::nullopt;  // also a second attribute in the same RDN
    }
    std::size_t valueLength = 0;
    DerCursor valueCursor(value);
    valueCursor.Enter(type, &valueLength);
    value.remove_prefix(valueCursor.pos());
    // Code units per character: the ASCII character is the last byte of each.
    std::size_t width = 0;
    if (type == kUtf8 || type == kPrintable || type == kT61 || type == kIa5 || type == kVisible) {
      width = 1;
    } else if (type == kBmp) {
      width = 2;
    } else if (type == kUniversal) {
      width = 4;
    } else {
      return std::nullopt;
    }
    if (value.size() % width != 0) return std::nullopt;
    key.push_back('\xff');
    key.append(oid);
    key.push_back('\xfe');
    for (std::size_t i = 0; i < value.size(); i += width) {
      for (std::size_t j = i; j + 1 < i + width; ++j) {
        if (value[j] != '\0') return std::nullopt;
      }
      char c = value[i + width - 1];
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      key.push_back(c);
    }
  }
  return key;
}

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

std::vector<std::string> CertificateBlocks(std::string_view pem) {
  std::vector<std::string> blocks;
  // Indexes into `blocks`, compared by content: views into its strings would not survive
  // the vector growing.
  const auto hash = [&](std::size_t i) { return std::hash<std::string>{}(blocks[i]); };
  const auto equal = [&](std::size_t a, std::size_t b) { return blocks[a] == blocks[b]; };
  std::unordered_set<std::size_t, decltype(hash), decltype(equal)> seen(16, hash, equal);
  for (std::string_view content : CertificateContents(pem)) {
    std::optional<std::string> der = DecodeBase64(content);
    if (!der) continue;
    blocks.push_back(std::move(*der));
    if (!seen.insert(blocks.size() - 1).second) blocks.pop_back();
  }
  return blocks;
}

std::vector<X509Ptr> ParseAllCertificates(std::string_view pem) {
  ERR_set_mark();
  std::vector<X509Ptr> certificates;
  for (const std::string& der : CertificateBlocks(pem)) {
    if (X509Ptr certificate = ParseCertificate(der)) certificates.push_back(std::move(certificate));
  }
  ERR_pop_to_mark();
  return certificates;
}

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

std::size_t RootPool::ParsedCount() const {
  std::lock_guard lock(mutex_);
  return parsed_;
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
    ++parsed_;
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

}  // namespace feed
