#include "json/json_syntax.h"

#include <array>
#include <vector>

#include "text/escape.h"

namespace json {
namespace {

constexpr char kUnexpectedEnd[] = "unexpected end of JSON input";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that end the quick run through a string's content.
constexpr std::array<bool, 256> kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// One left-to-right pass with an explicit stack of open containers, so that deep
// nesting costs heap, not call frames.
class SyntaxChecker {
 public:
  explicit SyntaxChecker(std::string_view text) : text_(text) {}

  std::string Run() {
    enum class State { BeginValue, AfterValue } state = State::BeginValue;
    for (;;) {
      bool ok = state == State::BeginValue ? BeginValue() : AfterValue();
      if (!ok) return std::move(error_);
      if (state == State::AfterValue && done_) return {};
      state = valueOpen_ ? State::BeginValue : State::AfterValue;
    }
  }

 private:
  // Expects a value at pos_. Scalars are consumed whole; an opened container
  // leaves valueOpen_ set when a value must follow (first element or member).
  bool BeginValue() {
    valueOpen_ = false;
    if (!SkipSpaceExpectMore()) return false;
    const char c = text_[pos_];
    if (c == '{') {
      if (!Push('{')) return false;
      ++pos_;
      if (!SkipSpaceExpectMore()) return false;
      if (text_[pos_] == '}') return Pop();
      return ObjectKey();
    }
    if (c == '[') {
      if (!Push('[')) return false;
      ++pos_;
      if (!SkipSpaceExpectMore()) return false;
      if (text_[pos_] == ']') return Pop();
      valueOpen_ = true;
      return true;
    }
    if (c == '"') return String();
    if (c == '-' || IsDigit(c)) return Number();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Invalid("looking for beginning of value");
  }

  // After a complete value: a separator, a closing bracket, or the end of text.
  bool AfterValue() {
    valueOpen_ = false;
    if (stack_.empty()) {
      SkipSpace();
      if (pos_ < text_.size()) return Invalid("after top-level value");
      done_ = true;
      return true;
    }
    if (!SkipSpaceExpectMore()) return false;
    const char c = text_[pos_];
    if (stack_.back() == '{') {
      if (c == '}') return Pop();
      if (c != ',') return Invalid("after object key:value pair");
      ++pos_;
      if (!SkipSpaceExpectMore()) return false;
      return ObjectKey();
    }
    if (c == ']') return Pop();
    if (c != ',') return Invalid("after array element");
    ++pos_;
    valueOpen_ = true;
    return true;
  }

  // At the start of a member: the key string and its colon.
  bool ObjectKey() {
    if (text_[pos_] != '"') return Invalid("looking for beginning of object key string");
    if (!String()) return false;
    if (!SkipSpaceExpectMore()) return false;
    if (text_[pos_] != ':') return Invalid("after object key");
    ++pos_;
    valueOpen_ = true;
    return true;
  }

  bool String() {
    ++pos_;  // the opening quote
    for (;;) {
      while (pos_ < text_.size() && !kStringStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
      if (pos_ >= text_.size()) return End();
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return Invalid("in string literal");
      if (++pos_ >= text_.size()) return End();
      const char escape = text_[pos_];
      if (escape == 'u') {
        for (int i = 0; i < 4; ++i) {
          if (++pos_ >= text_.size()) return End();
          if (!IsHex(text_[pos_])) return Invalid("in \\u hexadecimal character escape");
        }
      } else if (escape != '"' && escape != '\\' && escape != '/' && escape != 'b' &&
                 escape != 'f' && escape != 'n' && escape != 'r' && escape != 't') {
        return Invalid("in string escape code");
      }
      ++pos_;
    }
  }

  // Consumes the longest number; the character after it is judged by AfterValue,
  // as is "01" (a complete 0 followed by a stray 1).
  bool Number() {
    if (text_[pos_] == '-') {
      if (++pos_ >= text_.size()) return End();
      if (!IsDigit(text_[pos_])) return Invalid("in numeric literal");
    }
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      SkipDigits();
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      if (++pos_ >= text_.size()) return End();
      if (!IsDigit(text_[pos_])) return Invalid("after decimal point in numeric literal");
      SkipDigits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      if (++pos_ >= text_.size()) return End();
      if (text_[pos_] == '+' || text_[pos_] == '-') {
        if (++pos_ >= text_.size()) return End();
      }
      if (!IsDigit(text_[pos_])) return Invalid("in exponent of numeric literal");
      SkipDigits();
    }
    return true;
  }

  bool Literal(std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (pos_ + i >= text_.size()) return End();
      if (text_[pos_ + i] != word[i]) {
        pos_ += i;
        return Invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    pos_ += word.size();
    return true;
  }

  // pos_ is still at the bracket, so a fault here names it like any other syntax error.
  bool Push(char open) {
    if (stack_.size() >= kMaxJsonDepth) return Invalid("exceeded max depth");
    stack_.push_back(open);
    return true;
  }

  bool Pop() {
    stack_.pop_back();
    ++pos_;
    return true;
  }

  void SkipDigits() {
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // Skips white space; false (with the end-of-input message) when nothing follows.
  bool SkipSpaceExpectMore() {
    SkipSpace();
    return pos_ < text_.size() || End();
  }

  bool End() {
    error_ = kUnexpectedEnd;
    return false;
  }

  bool Invalid(const std::string& where) {
    error_ = "invalid character " + text::QuoteCharAt(text_, pos_, text::QuoteStyle::Single) + " " +
             where;
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<char> stack_;
  std::string error_;
  bool valueOpen_ = false;
  bool done_ = false;
};

}  // namespace

std::string CheckJsonSyntax(std::string_view text) { return SyntaxChecker(text).Run(); }

}  // namespace json
