#include "table/tab_columns.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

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
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(kLimit, value * 10 + (c - '0'));
  }
  return negative ? -value : value;
}

int Capped(std::int64_t value) {
  return static_cast<int>(std::min<std::int64_t>(value, kMaxTabColumns));
}

bool SectionMatches(std::string_view pattern) {
  if (pattern == "*") return true;
  for (std::string_view extension : kSourceExtensions) {
    if (Contains(pattern, extension)) return true;
  }
  return false;
}

// The tab width one line of a matching section gives, or 0.
int LineValue(std::string_view line) {
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return 0;
  const std::string_view key = TrimWhiteSpace(line.substr(0, equals));
  const std::string_view value = TrimWhiteSpace(line.substr(equals + 1));
  if (key != "tab_width" && (key != "indent_size" || value == "tab")) return 0;
  const std::int64_t number = ParseDecimal(value);
  return number > 0 ? Capped(number) : 0;
}

// The first tab width given inside a matching section of the file, or 0.
int ReadEditorConfigValue(const std::filesystem::path& file) {
  // Only regular files: opening a FIFO of that name would wait forever.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::streambuf& buffer = *in.rdbuf();
  std::string line;
  bool inMatchingSection = false;
  for (bool atEnd = false; !atEnd;) {
    line.clear();
    for (;;) {
      const int c = buffer.sbumpc();
      if (c == std::char_traits<char>::eof()) {
        atEnd = true;
        break;
      }
      if (c == '\n') break;
      if (line.size() == kMaxEditorConfigLine) return 0;
      line.push_back(static_cast<char>(c));
    }
    const std::string_view trimmed = TrimWhiteSpace(line);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';') continue;
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      inMatchingSection = SectionMatches(trimmed.substr(1, trimmed.size() - 2));
      continue;
    }
    if (!inMatchingSection) continue;
    if (const int value = LineValue(trimmed); value > 0) return value;
  }
  return 0;
}

int EditorConfigValue(const std::filesystem::path& file) {
  // The stream library throws when reading fails midway, for example on a directory
  // named .editorconfig; such a file is passed over like one that cannot be opened.
  try {
    return ReadEditorConfigValue(file);
  } catch (const std::exception&) {
    return 0;
  }
}

int EditorConfigSearch(const std::filesystem::path& workingDirectory) {
  for (std::filesystem::path dir = workingDirectory;; dir = dir.parent_path()) {
    if (const int value = EditorConfigValue(dir / ".editorconfig"); value > 0) return value;
    if (dir == dir.parent_path()) return 0;
  }
}

bool HasProjectFiles(const std::filesystem::path& workingDirectory) {
  std::error_code error;
  for (std::string_view name : kProjectFiles) {
    if (std::filesystem::exists(workingDirectory / name, error)) return true;
  }
  std::filesystem::directory_iterator entries(workingDirectory, error);
  if (error) return false;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) return false;
    // Compared in the native encoding, so that no file name needs converting.
    const std::filesystem::path::string_type name = entries->path().filename().native();
    for (std::string_view extension : kSourceExtensions) {
      const std::filesystem::path::string_type suffix = std::filesystem::path(extension).native();
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::filesystem::path> CurrentDirectory() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return dir;
}

}  // namespace

int DecideTabColumnsFrom(const EnvironmentLookup& env,
                         const std::optional<std::filesystem::path>& workingDirectory) {
  for (std::string_view name : {"TABWIDTH", "TS", "VIM_TABSTOP"}) {
    if (const std::int64_t value = ParseDecimal(env(name)); value > 0) return Capped(value);
  }
  if (workingDirectory) {
    if (const int value = EditorConfigSearch(*workingDirectory); value > 0) return value;
    if (HasProjectFiles(*workingDirectory)) return 4;
  }
  return Contains(AsciiLowered(env("TERM")), "vt52") ? 2 : 8;
}

int DecideTabColumns(const EnvironmentLookup& env) {
  return DecideTabColumnsFrom(env, CurrentDirectory());
}

}  // namespace table
