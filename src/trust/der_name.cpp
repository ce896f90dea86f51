/*
 * Reads just enough DER to pick the subject out of a certificate and to turn a Name into a
 * comparison key. Both functions drive a cursor that checks the expected tag at each step and only
 * moves forward. The walk to the subject tells input that is cut short from input of the wrong
 * shape, so that a caller can decode a longer prefix and start again. The key function treats both
 * outcomes alike, as it expects a complete Name.
 */
#include "trust/der_name.h"

#include "text/ascii.h"

namespace trust {
namespace {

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
      // Zero octets would be the indefinite form. Four at most keeps the value below within 32
      // bits.
      if (octets == 0 || octets > 4) return Walk::kFailed;
      if (at + octets > der_.size()) return Walk::kNeedMore;
      value = 0;
      // For 30 82 03 10 there are two octets, so value becomes 0x0310 (784) and the contents start
      // four bytes in.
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
    // The subtraction cannot wrap, as Enter leaves pos_ within the bytes. On this return pos_
    // stays behind the header, so a retry needs a new cursor.
    if (length > der_.size() - pos_) return Walk::kNeedMore;
    pos_ += length;
    // The element keeps its tag and length, which NameKey and OpenSSL's Name parser both read
    // again.
    if (element) *element = der_.substr(start, pos_ - start);
    return Walk::kDone;
  }

 private:
  std::string_view der_;
  std::size_t pos_ = 0;
};

}  // namespace

Walk FindSubject(std::string_view der, std::string_view* subject) {
  constexpr unsigned char kSequence = 0x30, kInteger = 0x02, kVersion = 0xa0;
  DerCursor cursor(der);
  std::size_t ignored = 0;
  // The two outer lengths go unchecked, since they normally reach beyond the prefix at hand.
  if (const Walk walk = cursor.Enter(kSequence, &ignored); walk != Walk::kDone) return walk;
  if (const Walk walk = cursor.Enter(kSequence, &ignored); walk != Walk::kDone) return walk;
  // The version is optional: a version 1 certificate leaves it out and starts with the serial.
  if (cursor.Peek(kVersion)) {
    if (const Walk walk = cursor.Skip(kVersion); walk != Walk::kDone) return walk;
  }
  // serial, signature algorithm, issuer, validity
  for (unsigned char tag : {kInteger, kSequence, kSequence, kSequence}) {
    if (const Walk walk = cursor.Skip(tag); walk != Walk::kDone) return walk;
  }
  return cursor.Skip(kSequence, subject);
}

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
    // Skip gets the tag found here, so it cannot fail on the tag; whether the type is covered is
    // decided below.
    const auto type = static_cast<unsigned char>(der[cursor.pos()]);
    // With one attribute, value, attribute and set all end at the same byte.
    if (cursor.Skip(type, &value) != Walk::kDone || cursor.pos() != attributeEnd ||
        attributeEnd != setEnd) {
      return std::nullopt;  // also a second attribute in the same RDN
    }
    std::size_t valueLength = 0;
    DerCursor valueCursor(value);
    // Cannot fail, as Skip has just read this header; it only finds where the contents start.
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
    // Value bytes of 0x80 and above are refused below, so neither marker can occur inside a value.
    // The string type stays out of the key, as equal names may differ in it.
    key.push_back('\xff');
    key.append(oid);
    key.push_back('\xfe');
    for (std::size_t i = 0; i < value.size(); i += width) {
      // A BMP "A" is 00 41: the leading byte must be zero and 41 is kept. At width 1 this loop
      // does nothing.
      for (std::size_t j = i; j + 1 < i + width; ++j) {
        if (value[j] != '\0') return std::nullopt;
      }
      const char c = value[i + width - 1];
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      // "Foo  CA" and "foo ca" both give "fooca", but so does "FooCA"; equal keys therefore still
      // need the full comparison, and only different keys settle the matter.
      if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
      key.push_back(text::AsciiLower(c));
    }
  }
  return key;
}

}  // namespace trust
