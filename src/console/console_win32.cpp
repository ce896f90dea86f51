/*
 * Writes program output through Win32 handles and fetches the arguments as UTF-8. A stream decides
 * once, when it is built, whether its handle is a console: if so, bytes pass through the stream's
 * encoder and go out as UTF-16, otherwise they go out unchanged. The encoder may hold back the
 * start of a character between writes, so the stream has to be destroyed for the last bytes to
 * appear.
 */
#include <windows.h>

#include "console/console.h"
#include "console/utf16_chunks.h"
#include "console/utf16_encoder.h"

namespace console {
namespace {

constexpr DWORD kProcessedOutput = 0x0001;
constexpr DWORD kVirtualTerminalProcessing = 0x0004;
// Large writes go out in pieces the console host surely takes in one call.
constexpr std::size_t kMaxConsoleWrite = 0x10000;

bool IsConsoleHandle(HANDLE handle) {
  // GetStdHandle gives null when the process has no such handle and INVALID_HANDLE_VALUE when it
  // fails.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if ((GetFileType(handle) & ~FILE_TYPE_REMOTE) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  // Character devices such as NUL also pass the type test above; only a console has a mode to
  // read.
  return GetConsoleMode(handle, &mode) != 0;
}

class HandleStream : public OutputStream {
 public:
  explicit HandleStream(HANDLE handle) : handle_(handle), console_(IsConsoleHandle(handle)) {}
  ~HandleStream() override {
    if (console_) WriteToConsole(encoder_.Flush());
  }

  void Write(std::string_view bytes) override {
    if (console_) {
      WriteToConsole(encoder_.Encode(bytes));
    } else {
      WriteToFile(bytes);
    }
  }

 private:
  void WriteToConsole(const std::u16string& units) {
    const auto* next = reinterpret_cast<const wchar_t*>(units.data());
    std::size_t left = units.size();
    while (left > 0) {
      DWORD accepted = 0;
      // Measured afresh each round from the first unit not yet accepted, since the console may
      // take fewer units than offered.
      const auto chunk = static_cast<DWORD>(ConsoleChunkLength(
          std::u16string_view(units).substr(units.size() - left), kMaxConsoleWrite));
      // Success with nothing accepted also ends the write, as the loop would otherwise never
      // finish.
      if (!WriteConsoleW(handle_, next, chunk, &accepted, nullptr) || accepted == 0) return;
      next += accepted;
      left -= accepted;
    }
  }

  void WriteToFile(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD written = 0;
      // WriteFile counts in a 32-bit DWORD, so a longer text is capped at 0x40000000 bytes per
      // call before the cast could cut its size.
      const auto chunk = static_cast<DWORD>(bytes.size() < 0x40000000 ? bytes.size() : 0x40000000);
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return;
      bytes.remove_prefix(written);
    }
  }

  HANDLE handle_;
  bool console_;
  Utf16Encoder encoder_;
};

}  // namespace

std::unique_ptr<OutputStream> OpenStandardStream(StandardHandle handle) {
  return std::make_unique<HandleStream>(
      GetStdHandle(handle == StandardHandle::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
}

namespace {

std::string Utf8FromWide(const wchar_t* wide) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // With length -1 the count includes the terminating NUL: an empty argument gives 1 and a failure
  // gives 0, and both become an empty string.
  if (bytes <= 1) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, ArgumentChar** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i]));
  return arguments;
}

void PrepareConsoleOutput() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!IsConsoleHandle(output) || !GetConsoleMode(output, &mode)) return;
  SetConsoleMode(output, mode | kProcessedOutput | kVirtualTerminalProcessing);
}

}  // namespace console
