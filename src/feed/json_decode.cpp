#include "feed/json_decode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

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

int FindDataField(std::string_view key, std::size_t hint) {
  return FindField(
      key, kDataFields, [](const TextField& f) { return f.key; }, hint);
}

// Moves through text that CheckJsonSyntax has accepted, so it never meets a syntax
// fault and needs no bounds checks inside containers. It never recurses: the fields
// sit at most three levels deep, and anything deeper is skipped flat.
class Walker {
 protected:
  Walker(std::string_view text, std::size_t at) : text_(text), pos_(at) {}

  // Calls `onMember(key)` with pos_ at each member's value; `onMember` consumes that
  // value and returns whether to go on. pos_ starts at the '{' and ends after the '}',
  // unless the walk was stopped.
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
      if (!onMember(key)) return;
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

  void SkipString() { pos_ = json::JsonStringEnd(text_, pos_) + 1; }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_;

 private:
  std::string keyScratch_;
};

// What the checking walk finds: `code`, the place of `message`, the layers of `data`
// and the list's length, or the first type mismatch.
struct Findings {
  std::int32_t code = 0;
  std::size_t messageAt = std::string::npos;
  std::vector<QuoteList::Layer> layers;
  std::size_t size = 0;
  std::string mismatch;
};

// Checks every value that selects a field for its kind, in document order, and stops at
// the first mismatch. Records are not decoded here: only where each `data` array starts,
// how long it is and whether it sets any field.
class Checker : Walker {
 public:
  explicit Checker(std::string_view text) : Walker(text, 0) {}

  Findings Run() && {
    SkipSpace();
    const char c = text_[pos_];
    if (c == '{') {
      CheckBody();
    } else if (c != 'n') {
      Mismatch("GetLatestBody", "an object or null");
    }
    // Each layer reaches no further than any later one: a shorter later array cut it.
    for (std::size_t i = found_.layers.size(); i-- > 1;) {
      found_.layers[i - 1].reach = std::min(found_.layers[i - 1].reach, found_.layers[i].reach);
    }
    return std::move(found_);
  }

 private:
  bool ok() const { return found_.mismatch.empty(); }

  void CheckBody() {
    ForEachMember([&](std::string_view key) {
      const int field = FindField(
          key, kBodyKeys, [](std::string_view k) { return k; }, 0);
      if (field == kCode) {
        CheckCode();
      } else if (field == kMessage) {
        CheckMessage();
      } else if (field == kData) {
        CheckData();
      } else {
        SkipValue();
      }
      return ok();
    });
  }

  void CheckCode() {
    const char c = text_[pos_];
    if (c == 'n') return SkipValue();
    if (c == '-' || (c >= '0' && c <= '9')) {
      const std::string_view literal = NumberAt(pos_);
      std::int32_t value = 0;
      const auto [end, ec] =
          std::from_chars(literal.data(), literal.data() + literal.size(), value);
      // A fraction or exponent stops from_chars early, so "consumed all" means integer.
      if (ec == std::errc() && end == literal.data() + literal.size()) {
        found_.code = value;
        pos_ += literal.size();
        return;
      }
    }
    Mismatch("field code of GetLatestBody", "a 32-bit integer");
  }

  void CheckMessage() {
    const char c = text_[pos_];
    if (c == '"') {
      found_.messageAt = pos_;
      SkipString();
    } else if (c == 'n') {
      SkipValue();
    } else {
      Mismatch("field message of GetLatestBody", "a string or null");
    }
  }

  void CheckData() {
    const char c = text_[pos_];
    if (c == 'n') {
      SkipValue();
      found_.layers.clear();
      found_.size = 0;
      return;
    }
    if (c != '[') return Mismatch("field data of GetLatestBody", "an array or null");
    ++pos_;
    SkipSpace();
    const std::size_t firstElement = pos_;
    std::size_t count = 0;
    bool setsField = false;
    if (text_[pos_] == ']') {
      ++pos_;
    } else {
      for (;;) {
        SkipSpace();
        const char first = text_[pos_];
        if (first == '{') {
          CheckRecord(setsField);
          if (!ok()) return;
        } else if (first == 'n') {
          SkipValue();
        } else {
          return Mismatch("a GetLatestData element of field data", "an object or null");
        }
        ++count;
        SkipSpace();
        if (text_[pos_++] == ']') break;
      }
    }
    AddLayer(firstElement, count, setsField);
  }

  // An array that sets no field changes no record, only the length of the list, and an
  // empty one leaves nothing of the earlier ones: only the arrays that matter are kept.
  void AddLayer(std::size_t firstElement, std::size_t count, bool setsField) {
    auto& layers = found_.layers;
    if (count == 0) {
      layers.clear();
    } else if (setsField) {
      layers.push_back({firstElement, count});
    } else if (!layers.empty()) {
      layers.back().reach = std::min(layers.back().reach, count);
    }
    found_.size = count;
  }

  void CheckRecord(bool& setsField) {
    std::size_t hint = 0;
    ForEachMember([&](std::string_view key) {
      const int field = FindDataField(key, hint);
      if (field < 0) {
        SkipValue();
        return true;
      }
      hint = static_cast<std::size_t>(field) + 1;
      const char c = text_[pos_];
      if (c == '"') {
        setsField = true;
        SkipString();
      } else if (c == 'n') {
        SkipValue();
      } else {
        const TextField& target = kDataFields[static_cast<std::size_t>(field)];
        Mismatch("field data." + std::string(target.key) + " of GetLatestData", "a string or null");
      }
      return ok();
    });
  }

  // Records the mismatch with the kind of the value at pos_; the walk ends there.
  void Mismatch(const std::string& into, std::string_view expects) {
    found_.mismatch = "cannot decode JSON " + KindAt(pos_) + " into " + into + " (expects " +
                      std::string(expects) + ")";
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

  Findings found_;
};

// Decodes one element of a `data` array over a record.
class ElementReader : Walker {
 public:
  ElementReader(std::string_view text, std::size_t at) : Walker(text, at) {}

  std::size_t DecodeOver(GetLatestData& record) && {
    SkipSpace();
    if (text_[pos_] == '{') {
      std::size_t hint = 0;
      ForEachMember([&](std::string_view key) {
        const int field = FindDataField(key, hint);
        if (field >= 0 && text_[pos_] == '"') {
          hint = static_cast<std::size_t>(field) + 1;
          std::string& text = record.*kDataFields[static_cast<std::size_t>(field)].member;
          text.clear();
          pos_ = json::AppendJsonString(text_, pos_, text);
        } else {
          SkipValue();  // an unknown key, or null, which keeps the field
        }
        return true;
      });
    } else {
      SkipValue();  // null keeps the record as it is
    }
    SkipSpace();
    if (text_[pos_] == ',') ++pos_;
    return pos_;
  }
};

}  // namespace

std::string GetLatestBody::Message() const {
  std::string message;
  if (messageAt != std::string::npos) json::AppendJsonString(Data.Answer(), messageAt, message);
  return message;
}

text::Result<GetLatestBody> DecodeGetLatestBody(std::string text) {
  std::string syntaxError = json::CheckJsonSyntax(text);
  if (!syntaxError.empty()) return text::Result<GetLatestBody>::Failure(std::move(syntaxError));
  Findings found = Checker(text).Run();
  if (!found.mismatch.empty()) {
    return text::Result<GetLatestBody>::Failure(std::move(found.mismatch));
  }
  GetLatestBody body;
  body.Code = found.code;
  body.messageAt = found.messageAt;
  body.Data = QuoteList(std::move(text), std::move(found.layers), found.size);
  return text::Result<GetLatestBody>::Success(std::move(body));
}

std::size_t DecodeDataElement(std::string_view answer, std::size_t at, GetLatestData& record) {
  return ElementReader(answer, at).DecodeOver(record);
}

}  // namespace feed
