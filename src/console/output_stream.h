#pragma once

#include <string_view>

namespace console {

/// Where the program's lines go. Each Write is one write of the underlying handle;
/// failures are swallowed, since no output error may change what the program does.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual void Write(std::string_view bytes) = 0;
};

}  // namespace console
