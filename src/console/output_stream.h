#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace console {

/// Where the program's lines go. Each Write is one write of the underlying handle;
/// failures are swallowed, since no output error may change what the program does.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(std::string_view bytes) = 0;
};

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

}  // namespace console
