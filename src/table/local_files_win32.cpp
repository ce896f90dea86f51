/*
 * Answers the tab-width lookup's file questions with the wide-character Windows calls, so names
 * stay in UTF-16 throughout. Both '\' and '/' separate components, and RootLength tells
 * ParentFolder where climbing must stop. Failures come back as nullopt, false or a closed file. A
 * RegularFile owns its handle, with INVALID_HANDLE_VALUE for closed.
 */
#include <windows.h>

#include "table/local_files.h"

namespace table {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Length of the root that no parent goes above: "C:\", "C:", "\\server\share\" (also
// "\\?\C:\", whose "server" is "?"), "\" or nothing.
std::size_t RootLength(const NativePath& path) {
  if (path.size() >= 2 && path[1] == L':') {
    return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  }
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // In "\\server\share\dir" the first round moves past "server\" to 9 and the second past
    // "share\" to 15, the length of the root.
    std::size_t at = 2;
    for (int component = 0; component < 2 && at < path.size(); ++component) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

std::optional<NativePath> WorkingDirectory() {
  for (DWORD size = MAX_PATH;;) {
    NativePath buffer(size, L'\0');
    const DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) return std::nullopt;
    // On success the length leaves out the NUL and so is below `size`; anything else means the
    // buffer was too small.
    if (length < size) {
      buffer.resize(length);
      return buffer;
    }
    size = length;  // too small: the length asked for counts the terminating NUL
  }
}

NativePath JoinedPath(const NativePath& folder, std::string_view name) {
  NativePath joined = folder;
  if (joined.empty() || !IsSeparator(joined.back())) joined.push_back(L'\\');
  for (const char c : name) joined.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return joined;
}

// The root itself is not cut: "C:\a\b" gives "C:\a", then "C:\", which gives itself, and a caller
// climbing folder by folder can stop there. A lone relative name such as "a" also comes back
// unchanged.
NativePath ParentFolder(const NativePath& path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1])) --end;
  std::size_t cut = end;
  while (cut > root && !IsSeparator(path[cut - 1])) --cut;
  if (cut == root) return root == 0 ? path : path.substr(0, root);
  while (cut > root && IsSeparator(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

bool PathExists(const NativePath& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool AnyEntryName(const NativePath& folder, const std::function<bool(const NativePath&)>& matches) {
  WIN32_FIND_DATAW entry;
  // The search takes a pattern, not a folder, and opening it already yields the first entry, hence
  // a loop that tests before it advances.
  const HANDLE search = FindFirstFileW(JoinedPath(folder, "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool matched = false;
  do {
    matched = matches(NativePath(entry.cFileName));
  } while (!matched && FindNextFileW(search, &entry));
  FindClose(search);
  return matched;
}

// Sharing reads, writes and deletion lets the file open even while another program has it open for
// writing.
RegularFile::RegularFile(const NativePath& path)
    : handle_(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
  // A folder does not open without backup semantics; a pipe or device is not a disk file.
  if (handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) != FILE_TYPE_DISK) {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
}

RegularFile::~RegularFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

bool RegularFile::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

std::size_t RegularFile::Read(char* buffer, std::size_t size) {
  if (handle_ == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  // ReadFile counts in 32 bits, so a larger request is cut down; the caller may get fewer bytes
  // than it asked for.
  const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (ReadFile(handle_, buffer, wanted, &got, nullptr)) return got;
  CloseHandle(handle_);  // a read error ends the file
  handle_ = INVALID_HANDLE_VALUE;
  return 0;
}

}  // namespace table
