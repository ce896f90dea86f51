#include <unistd.h>
#include <cerrno>

#include "console/console.h"

namespace console {
namespace {

// Terminals here take UTF-8 as it is, so consoles and files are written alike.
class DescriptorStream : public OutputStream {
 public:
  explicit DescriptorStream(int descriptor) : descriptor_(descriptor) {}

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // closed pipe, full disk: dropped on purpose
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int descriptor_;
};

}  // namespace

std::unique_ptr<OutputStream> OpenStandardStream(StandardHandle handle) {
  return std::make_unique<DescriptorStream>(handle == StandardHandle::Output ? STDOUT_FILENO
                                                                             : STDERR_FILENO);
}

std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv) {
  return {argv, argv + argc};
}

void PrepareConsoleOutput() {}

}  // namespace console
