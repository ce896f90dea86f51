/*
 * Picks the tab width by trying sources in a fixed order and stopping at the first that gives a
 * positive number. Throughout, 0 means "no answer here", so a missing file, a malformed number and
 * a zero all pass control to the next source. DecideTabColumnsFrom runs the order: variables, then
 * the .editorconfig files climbing from the working directory, then signs of a project, then the
 * terminal type. Numbers from variables and .editorconfig go through ParseDecimal and Capped,
 * which keeps the result within 1 to 32.
 */
#include "table/tab_columns.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "table/local_files.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace table {
namespace {

using text::AsciiLowered;
using text::Contains;
using text::TrimWhiteSpace;

constexpr int kMaxTabColumns = 32;
constexpr std::size_t kMaxEditorConfigLine = std::size_t{64} * 1024;

// The languages of the heuristic, Go being our addition to the fixed ones.
constexpr std::array<std::string_view, 6> kSourceExtensions = {".py",   ".js", ".ts",
                                                               ".java", ".rs", ".go"};
constexpr std::array<std::string_view, 15> kProjectFiles = {
    "package.json",     "package-lock.json", "yarn.lock",     "pnpm-lock.yaml", "setup.py",
    "pyproject.toml",   "requirements.txt",  "Pipfile",       "pom.xml",        "build.gradle",
    "build.gradle.kts", "Cargo.toml",        "composer.json", "go.mod",         "go.sum"};

// Decimal integer with an optional sign; anything else is 0. Values beyond 32 bits
// saturate, so they still count as large (positive) or negative.
std::int64_t ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // One past the largest 32-bit value. Clamping after each digit keeps `value * 10` far inside 64
  // bits, however many digits follow.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(kLimit, value * 10 + (c - '0'));
  }
  return negative ? -value : value;
}

// Only the upper end is bounded, so callers must first check that the value is positive: 99
// becomes 32, but -5 would stay -5.
int Capped(std::int64_t value) {
  return static_cast<int>(std::min<std::int64_t>(value, kMaxTabColumns));
}

// Patterns are not expanded as globs: either the whole pattern is "*", or it must contain one of
// the extensions as written, as "*.py" does.
bool SectionMatches(std::string_view pattern) {
  if (pattern == "*") return true;
  for (std::string_view extension : kSourceExtensions) {
    if (Contains(pattern, extension)) return true;
  }
  return false;
}

// The tab width one line of a matching section gives, or 0.
int LineValue(std::string_view line) {
  // The first '=' splits the line, so a later one belongs to the value, which then is no number
  // and gives 0.
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return 0;
  const std::string_view key = TrimWhiteSpace(line.substr(0, equals));
  const std::string_view value = TrimWhiteSpace(line.substr(equals + 1));
  if (key != "tab_width" && (key != "indent_size" || value == "tab")) return 0;
  const std::int64_t number = ParseDecimal(value);
  return number > 0 ? Capped(number) : 0;
}

// A regular file's bytes one at a time, read in chunks.
class ByteReader {
 public:
  explicit ByteReader(const NativePath& path) : file_(path) {}
  bool IsOpen() const { return file_.IsOpen(); }
  // The next byte, or -1 at the end.
  int Next() {
    // Both start at 0, so the first call reads the first chunk; after the end they are 0 again,
    // and further calls keep returning -1.
    if (next_ == size_) {
      size_ = file_.Read(chunk_.data(), chunk_.size());
      next_ = 0;
      if (size_ == 0) return -1;
    }
    // Through unsigned char, so that byte 0xFF comes out as 255 and is not taken for the -1 of the
    // end.
    return static_cast<unsigned char>(chunk_[next_++]);
  }

 private:
  RegularFile file_;
  std::array<char, 4096> chunk_{};
  std::size_t size_ = 0;
  std::size_t next_ = 0;
};

// The first tab width given inside a matching section of the file, or 0.
int EditorConfigValue(const NativePath& path) {
  ByteReader in(path);
  if (!in.IsOpen()) return 0;
  std::string line;
  bool inMatchingSection = false;
  for (bool atEnd = false; !atEnd;) {
    line.clear();
    for (;;) {
      const int c = in.Next();
      if (c < 0) {
        // A last line without a line feed is still judged below before the outer loop ends.
        atEnd = true;
        break;
      }
      if (c == '\n') break;
      // Gives up on the whole file, not just this line, so that memory stays bounded on a file
      // without line feeds.
      if (line.size() == kMaxEditorConfigLine) return 0;
      line.push_back(static_cast<char>(c));
    }
    const std::string_view trimmed = TrimWhiteSpace(line);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') continue;
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      // Each section header replaces the previous answer, so a section that does not match
      // switches reading off again.
      inMatchingSection = SectionMatches(trimmed.substr(1, trimmed.size() - 2));
      continue;
    }
    if (!inMatchingSection) continue;
    if (const int value = LineValue(trimmed); value > 0) return value;
  }
  return 0;
}

int EditorConfigSearch(const NativePath& workingDirectory) {
  for (NativePath folder = workingDirectory;;) {
    if (const int value = EditorConfigValue(JoinedPath(folder, ".editorconfig")); value > 0) {
      return value;
    }
    NativePath parent = ParentFolder(folder);
    // ParentFolder returns a root unchanged, which is what ends the climb.
    if (parent == folder) return 0;
    folder = std::move(parent);
  }
}

bool EndsWith(const NativePath& name, std::string_view suffix) {
  // Also keeps the iterator below from being moved to before the start of `name`.
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char ascii, NativeChar c) { return c == static_cast<NativeChar>(ascii); });
}

bool HasProjectFiles(const NativePath& workingDirectory) {
  for (std::string_view name : kProjectFiles) {
    if (PathExists(JoinedPath(workingDirectory, name))) return true;
  }
  // Reached only when no fixed name exists, as it may list the whole folder. An entry of any kind
  // counts, even a folder whose name ends in ".js".
  return AnyEntryName(workingDirectory, [](const NativePath& name) {
    return std::any_of(kSourceExtensions.begin(), kSourceExtensions.end(),
                       [&name](std::string_view extension) { return EndsWith(name, extension); });
  });
}

}  // namespace

int DecideTabColumnsFrom(const EnvironmentLookup& env,
                         const std::optional<NativePath>& workingDirectory) {
  for (std::string_view name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    // The value is not trimmed, so " 4" counts as 0. With TABWIDTH=0 and TS=3 the result is 3.
    if (const std::int64_t value = ParseDecimal(env(name)); value > 0) return Capped(value);
  }
  if (workingDirectory) {
    if (const int value = EditorConfigSearch(*workingDirectory); value > 0) return value;
    if (HasProjectFiles(*workingDirectory)) return 4;
  }
  // Lower-cased first, so that "VT52" matches too.
  return Contains(AsciiLowered(env("TERM")), "vt52") ? 2 : 8;
}

// The working directory is asked for up front, even when a variable then decides.
int DecideTabColumns(const EnvironmentLookup& env) {
  return DecideTabColumnsFrom(env, WorkingDirectory());
}

}  // namespace table
