#include "trust/pem_blocks.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace trust {
namespace {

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

// Each byte's 6-bit value, or -1; ints rather than chars, as they are numbers.
constexpr std::array<int, 256> MakeBase64Table() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr auto kBase64 = MakeBase64Table();

}  // namespace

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

std::optional<std::string> DecodeBase64(std::string_view text, std::size_t limit) {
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

}  // namespace trust
