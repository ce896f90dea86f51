#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// What the program prints, one copy in tests/data/ for the C++ tests and the Python checks.
namespace fxtally::testing {

/// The bytes of tests/data/`name`; empty if the file cannot be read.
inline std::string ExpectedOutput(std::string_view name) {
  std::ifstream in(std::string(FXTALLY_SOURCE_DIR "/tests/data/") + std::string(name),
                   std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

/// The answer of the two example quotes (US and Hong Kong dollars of 2025-11-05 10:30:00).
inline std::string ExampleAnswer() { return ExpectedOutput("example_answer.json"); }

/// The table of the two example quotes, and that of an empty list.
inline std::string ExampleQuoteTable() { return ExpectedOutput("example_table.txt"); }
inline std::string EmptyQuoteTable() { return ExpectedOutput("empty_table.txt"); }

/// The three note lines under every quote table.
inline std::string QuoteNotes() { return ExpectedOutput("notes.txt"); }

/// The six lines of the author banner.
inline std::string Banner() { return ExpectedOutput("banner.txt"); }

/// `text` cut after each line feed: what a table written one line a write sends.
inline std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

}  // namespace fxtally::testing
