#include "text/utf8.h"

namespace text {
namespace {

// Bounds of the second byte for each lead byte, per the table of RFC 3629.
// This rejects overlong forms, surrogates and values above U+10FFFF.
struct LeadInfo {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

LeadInfo LeadOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

// How many bytes from `pos` match a valid sequence so far (stops at the first bad byte).
std::size_t MatchingPrefix(std::string_view text, std::size_t pos, const LeadInfo& info) {
  std::size_t matched = 1;
  while (matched < info.length && pos + matched < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos + matched]);
    const bool ok = matched == 1 ? (byte >= info.secondLow && byte <= info.secondHigh)
                                 : IsUtf8Continuation(static_cast<char>(byte));
    if (!ok) break;
    ++matched;
  }
  return matched;
}

}  // namespace

DecodedChar DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};
  const LeadInfo info = LeadOf(lead);
  if (info.length == 0 || MatchingPrefix(text, pos, info) != info.length) {
    return {kReplacementCharacter, 1, false};
  }
  char32_t value = lead & (0x7F >> info.length);
  for (std::size_t i = 1; i < info.length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  return {value, info.length, true};
}

std::size_t IncompleteTailLength(std::string_view text) {
  // A cut-short sequence is at most three bytes long, so only the last three can start one.
  const std::size_t first = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t pos = first; pos < text.size(); ++pos) {
    const LeadInfo info = LeadOf(static_cast<unsigned char>(text[pos]));
    const std::size_t rest = text.size() - pos;
    if (info.length > rest && MatchingPrefix(text, pos, info) == rest) return rest;
  }
  return 0;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = DecodeUtf8(text, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace text
