#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/output_stream.h"

namespace console::testing {

/// Keeps every write, in order: what tests and benchmarks read back.
class CapturedStream : public OutputStream {
 public:
  void Write(std::string_view bytes) override { writes_.emplace_back(bytes); }

  const std::vector<std::string>& Writes() const { return writes_; }
  std::string Text() const {
    std::string text;
    for (const auto& write : writes_) text += write;
    return text;
  }

 private:
  std::vector<std::string> writes_;
};

}  // namespace console::testing
