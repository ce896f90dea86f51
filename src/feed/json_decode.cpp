#include "feed/json_decode.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "json/json_string.h"
#include "json/json_syntax.h"
#include "text/ascii.h"

namespace feed {
namespace {

struct TextField {
  std::string_view key;
  std::string GetLatestData::*member;
};

constexpr std::array<TextField, 10> kDataFields = {{
    {"currencyType", &GetLatestData::CurrencyType},
    {"currencyCHName", &GetLatestData::CurrencyCHName},
    {"currencyENName", &GetLatestData::CurrencyENName},
    {"reference", &GetLatestData::Reference},
    {"foreignBuy", &GetLatestData::ForeignBuy},
    {"foreignSell", &GetLatestData::ForeignSell},
    {"cashBuy", &GetLatestData::CashBuy},
    {"cashSell", &GetLatestData::CashSell},
    {"publishDate", &GetLatestData::PublishDate},
    {"publishTime", &GetLatestData::PublishTime},
}};

enum BodyField { kCode, kMessage, kData };
constexpr std::array<std::string_view, 3> kBodyKeys = {"code", "message", "data"};

using text::AsciiLower;

// `name` is ASCII letters only. Under simple case folding the only non-ASCII
// characters that fold onto ASCII letters are U+017F (s) and U+212A (k).
bool EqualFold(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char letter : name) {
    if (i >= key.size()) return false;
    const char lower = AsciiLower(letter);
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (AsciiLower(key[i]) != lower) return false;
      ++i;
    } else if (lower == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else if (lower == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else {
      return false;
    }
  }
  return i == key.size();
}

// Index of the field that `key` selects, or -1. `hint` is tried first because
// answers usually list the keys in the same order every time.
template <class Keys, class KeyOf>
int FindField(std::string_view key, const Keys& keys, KeyOf keyOf, std::size_t hint) {
  if (hint < keys.size() && keyOf(keys[hint]) == key) return static_cast<int>(hint);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keyOf(keys[i]) == key) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (EqualFold(key, keyOf(keys[i]))) return static_cast<int>(i);
  }
  return -1;
}

// Walks text that CheckJsonSyntax has accepted, so it never meets a syntax fault
// and needs no bounds checks inside containers. It never recurses: the fields
// sit at most three levels deep, and anything deeper is skipped flat.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  text::Result<GetLatestBody> Run() {
    SkipSpace();
    const char c = text_[pos_];
    if (c == '{') {
      DecodeBody();
    } else if (c != 'n') {
      Mismatch("GetLatestBody", "an object or null");
    }
    if (!error_.empty()) return text::Result<GetLatestBody>::Failure(std::move(error_));
    return text::Result<GetLatestBody>::Success(std::move(body_));
  }

 private:
  void DecodeBody() {
    ForEachMember([&](std::string_view key) {
      const int field = FindField(
          key, kBodyKeys, [](std::string_view k) { return k; }, 0);
      if (field == kCode) {
        DecodeCode();
      } else if (field == kMessage) {
        if (!DecodeText(body_.Message))
          Mismatch("field message of GetLatestBody", "a string or null");
      } else if (field == kData) {
        DecodeData();
      } else {
        SkipValue();
      }
    });
  }

  void DecodeCode() {
    const char c = text_[pos_];
    if (c == 'n') return SkipValue();
    if (c == '-' || (c >= '0' && c <= '9')) {
      const std::string_view literal = NumberAt(pos_);
      std::int32_t value = 0;
      const auto [end, ec] =
          std::from_chars(literal.data(), literal.data() + literal.size(), value);
      // A fraction or exponent stops from_chars early, so "consumed all" means integer.
      if (ec == std::errc() && end == literal.data() + literal.size()) {
        body_.Code = value;
        pos_ += literal.size();
        return;
      }
    }
    Mismatch("field code of GetLatestBody", "a 32-bit integer");
  }

  void DecodeData() {
    const char c = text_[pos_];
    if (c == 'n') {
      body_.Data.clear();
      return SkipValue();
    }
    if (c != '[') return Mismatch("field data of GetLatestBody", "an array or null");
    ++pos_;
    SkipSpace();
    std::size_t count = 0;
    if (text_[pos_] == ']') {
      ++pos_;
    } else {
      // Sizing the list up front costs a quick scan but saves the copies and the
      // unused capacity of growing it step by step, which dominate on a large answer.
      body_.Data.reserve(ElementCount(pos_));
      for (;;) {
        SkipSpace();
        if (count == body_.Data.size()) body_.Data.emplace_back();
        GetLatestData& record = body_.Data[count++];
        const char first = text_[pos_];
        if (first == '{') {
          DecodeRecord(record);
        } else if (first == 'n') {
          SkipValue();  // keeps the record as it is, like a later null for a text
        } else {
          Mismatch("a GetLatestData element of field data", "an object or null");
        }
        SkipSpace();
        if (text_[pos_++] == ']') break;
      }
    }
    body_.Data.erase(body_.Data.begin() + static_cast<std::ptrdiff_t>(count), body_.Data.end());
  }

  void DecodeRecord(GetLatestData& record) {
    std::size_t hint = 0;
    ForEachMember([&](std::string_view key) {
      const int field = FindField(
          key, kDataFields, [](const TextField& f) { return f.key; }, hint);
      if (field < 0) return SkipValue();
      hint = static_cast<std::size_t>(field) + 1;
      const TextField& target = kDataFields[static_cast<std::size_t>(field)];
      if (!DecodeText(record.*target.member)) {
        Mismatch("field data." + std::string(target.key) + " of GetLatestData", "a string or null");
      }
    });
  }

  // A string replaces `field`, null leaves it; false (nothing consumed) otherwise.
  bool DecodeText(std::string& field) {
    const char c = text_[pos_];
    if (c == 'n') {
      SkipValue();
      return true;
    }
    if (c != '"') return false;
    field.clear();
    pos_ = json::AppendJsonString(text_, pos_, field);
    return true;
  }

  // Calls `onMember(key)` with pos_ at each member's value; `onMember` must
  // consume that value. pos_ starts at the '{' and ends after the '}'.
  template <class OnMember>
  void ForEachMember(OnMember onMember) {
    ++pos_;
    for (;;) {
      SkipSpace();
      const char c = text_[pos_];
      if (c == '}') {
        ++pos_;
        return;
      }
      if (c == ',') {
        ++pos_;
        SkipSpace();
      }
      const std::string_view key = ReadKey();
      SkipSpace();
      ++pos_;  // ':'
      SkipSpace();
      onMember(key);
    }
  }

  // The key's text, straight from the input when it has no escape. Invalid
  // UTF-8 could never match a field, so only escapes need decoding here.
  std::string_view ReadKey() {
    const std::size_t start = pos_ + 1;
    std::size_t end = start;
    while (text_[end] != '"' && text_[end] != '\\') ++end;
    if (text_[end] == '"') {
      pos_ = end + 1;
      return text_.substr(start, end - start);
    }
    keyScratch_.clear();
    pos_ = json::AppendJsonString(text_, pos_, keyScratch_);
    return keyScratch_;
  }

  // Records the first type mismatch with the kind of the value at pos_, then skips it.
  void Mismatch(const std::string& into, std::string_view expects) {
    if (error_.empty()) {
      error_ = "cannot decode JSON " + KindAt(pos_) + " into " + into + " (expects " +
               std::string(expects) + ")";
    }
    SkipValue();
  }

  std::string KindAt(std::size_t at) const {
    switch (text_[at]) {
      case '"': return "string";
      case '{': return "object";
      case '[': return "array";
      case 't': return "boolean true";
      case 'f': return "boolean false";
      case 'n': return "null";
      default: return "number " + std::string(NumberAt(at));
    }
  }

  std::string_view NumberAt(std::size_t at) const {
    std::size_t end = at;
    while (end < text_.size() && NumberChar(text_[end])) ++end;
    return text_.substr(at, end - at);
  }

  static bool NumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }

  void SkipValue() {
    const char c = text_[pos_];
    if (c == '"') return SkipString();
    if (c != '{' && c != '[') {
      // Numbers and literals end at a separator, a bracket, white space or the end.
      while (pos_ < text_.size() &&
             (NumberChar(text_[pos_]) || (text_[pos_] >= 'a' && text_[pos_] <= 'z'))) {
        ++pos_;
      }
      return;
    }
    std::size_t depth = 0;
    do {
      const char d = text_[pos_];
      if (d == '"') {
        SkipString();
        continue;
      }
      if (d == '{' || d == '[') ++depth;
      if (d == '}' || d == ']') --depth;
      ++pos_;
    } while (depth > 0);
  }

  // Number of elements of a non-empty array whose first element starts at `at`.
  std::size_t ElementCount(std::size_t at) const {
    std::size_t commas = 0;
    std::size_t depth = 0;
    for (std::size_t i = at;; ++i) {
      const char c = text_[i];
      if (c == '"') {
        i = json::JsonStringEnd(text_, i);
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        if (depth-- == 0) return commas + 1;
      } else if (c == ',' && depth == 0) {
        ++commas;
      }
    }
  }

  void SkipString() { pos_ = json::JsonStringEnd(text_, pos_) + 1; }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  GetLatestBody body_;
  std::string error_;
  std::string keyScratch_;
};

}  // namespace

text::Result<GetLatestBody> DecodeGetLatestBody(std::string_view text) {
  std::string syntaxError = json::CheckJsonSyntax(text);
  if (!syntaxError.empty()) return text::Result<GetLatestBody>::Failure(std::move(syntaxError));
  return Decoder(text).Run();
}

}  // namespace feed
