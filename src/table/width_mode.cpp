/*
 * Derives the width mode from environment variables, all read through `env`. A recognised override
 * settles ambiguousWide outright; without one, a modern terminal makes it false, and just the
 * other terminals have their locale examined. The terminal test runs even under an override,
 * because narrowBoxDrawing depends on both answers.
 */
#include "table/width_mode.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace table {
namespace {

using text::AsciiLowered;
using text::Contains;

constexpr std::string_view kOverrideVariable = "FXTALLY_EAST_ASIAN_WIDTH";

constexpr std::array<std::string_view, 19> modernTerminalNames = {
    "vscode",
    "visual studio code",
    "iterm.app",
    "iterm2",
    "windows terminal",
    "windowsterminal",
    "alacritty",
    "kitty",
    "hyper",
    "tabby",
    "terminus",
    "fluentterminal",
    "warp",
    "ghostty",
    "rio",
    "jetbrains-jediterm",
    "xterm-kitty",
    "xterm-ghostty",
    "wezterm",
};

constexpr std::array<std::string_view, 10> cjkLocalePrefixes = {
    "zh", "ja", "ko", "chi", "zho", "jpn", "kor", "chinese", "japanese", "korean"};

constexpr std::array<std::string_view, 8> cjkRegionCodes = {"cn", "tw", "hk", "mo",
                                                            "jp", "kr", "kp", "sg"};

template <std::size_t N>
bool IsOneOf(std::string_view value, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// True when the variables name a terminal known to draw ambiguous characters narrow.
bool IsModernTerminal(const EnvironmentLookup& env) {
  if (IsOneOf(AsciiLowered(env("TERM_PROGRAM")), modernTerminalNames)) return true;
  if (!env("TERM_PROGRAM_WSL").empty()) return true;
  if (!env("WT_PROFILE_ID").empty()) return true;
  if (env("ConEmuANSI") == "ON") return true;
  const std::string term = AsciiLowered(env("TERM"));
  // These are substring tests, so "xterm-256color" and "vt100" both count as modern without being
  // in the list of names.
  if (Contains(term, "xterm") || Contains(term, "vt")) return true;
  if (!env("VTE_VERSION").empty()) return true;
  if (!env("ALACRITTY_LOG").empty()) return true;
  return IsOneOf(term, modernTerminalNames) || Contains(term, "screen") || Contains(term, "tmux");
}

// True when LC_ALL, LC_CTYPE or LANG (the first non-empty) names an East Asian locale.
bool IsEastAsianLocale(const EnvironmentLookup& env) {
  std::string value;
  for (std::string_view name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    value = env(name);
    // The first non-empty variable ends the search even if it says "C": LC_ALL=C hides LANG=ja_JP.
    if (!value.empty()) break;
  }
  if (value.empty() || value == "C" || value == "POSIX") return false;

  std::string_view locale = value;
  // Cuts the encoding and then the modifier, so "ja_JP.UTF-8" becomes "ja_JP"; when the mark is
  // absent, find gives npos and substr keeps everything.
  locale = locale.substr(0, locale.find('.'));
  locale = locale.substr(0, locale.find('@'));
  const std::string lower = AsciiLowered(locale);
  if (lower.empty()) return false;

  for (std::string_view prefix : cjkLocalePrefixes) {
    if (std::string_view(lower).starts_with(prefix)) return true;
  }
  std::string_view rest = lower;
  // Tries each part after an underscore as a region: "en_HK" matches on "hk", and "xx_hans_sg"
  // fails on "hans" before matching on "sg".
  for (auto cut = rest.find('_'); cut != std::string_view::npos; cut = rest.find('_')) {
    rest.remove_prefix(cut + 1);
    if (IsOneOf(rest.substr(0, rest.find('_')), cjkRegionCodes)) return true;
  }
  return false;
}

}  // namespace

WidthMode DecideWidthModeFrom(const EnvironmentLookup& env) {
  WidthMode mode;
  bool decided = false;
  // The override is compared untrimmed: " 1" is not a recognised value.
  const std::string forced = AsciiLowered(env(kOverrideVariable));
  // An unset or unrecognised value leaves `decided` false, and detection takes over.
  if (forced == "0" || forced == "off" || forced == "false" || forced == "no") {
    mode.ambiguousWide = false;
    decided = true;
  } else if (forced == "1" || forced == "on" || forced == "true" || forced == "yes") {
    mode.ambiguousWide = true;
    decided = true;
  }
  const bool modern = IsModernTerminal(env);
  if (!decided) mode.ambiguousWide = !modern && IsEastAsianLocale(env);
  // Without an override a modern terminal never has ambiguousWide set, so this becomes true only
  // when the override forces wide on such a terminal.
  mode.narrowBoxDrawing = mode.ambiguousWide && modern;
  return mode;
}

}  // namespace table
