#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace table {

// The few file-system calls the tab-width lookup needs, on the platform's own API:
// std::filesystem would link the whole stream and locale library into the program.

/// A path in the platform's own form, UTF-16 on Windows and bytes elsewhere, so that no
/// name needs converting.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativePath = std::basic_string<NativeChar>;

/// The process's working directory, or nullopt when it cannot be determined.
std::optional<NativePath> WorkingDirectory();

/// `folder` with the ASCII `name` as one more component.
NativePath JoinedPath(const NativePath& folder, std::string_view name);

/// The folder holding `path`; a root, or a path without separators, is its own parent.
NativePath ParentFolder(const NativePath& path);

/// Whether anything (following links) is at `path`.
bool PathExists(const NativePath& path);

/// Calls `matches` with the name of each entry of `folder` until it returns true. False
/// when none did, or when the folder cannot be listed to the end.
bool AnyEntryName(const NativePath& folder, const std::function<bool(const NativePath&)>& matches);

/// A regular file, read from start to end. Anything else at the path (nothing, a folder,
/// a FIFO, a device) does not open, so that no read can wait.
class RegularFile {
 public:
  explicit RegularFile(const NativePath& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool IsOpen() const;
  /// Up to `size` next bytes into `buffer`; 0 at the end. A read error closes the file.
  std::size_t Read(char* buffer, std::size_t size);

 private:
#ifdef _WIN32
  void* handle_;
#else
  int descriptor_;
#endif
};

}  // namespace table
