/*
 * Answers the tab-width lookup's file questions with POSIX calls. Paths are split at '/' as text,
 * so climbing resolves no link or "..". Failures come back as nullopt, false or a closed file
 * rather than as an error code. A RegularFile owns its descriptor, with -1 for closed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "table/local_files.h"

namespace table {

std::optional<NativePath> WorkingDirectory() {
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return NativePath(buffer.data());
    // ERANGE means only that the buffer was too small, so it doubles (256, 512, ...) and asks
    // again.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

NativePath JoinedPath(const NativePath& folder, std::string_view name) {
  NativePath joined = folder;
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

// "/a//b/" loses its last slash, is cut before "b", then loses the doubled slash, giving "/a".
NativePath ParentFolder(const NativePath& path) {
  if (path.empty()) return path;
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // trailing separators name the same folder
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == NativePath::npos) return path;
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  return cut == 0 ? NativePath("/") : path.substr(0, cut);
}

bool PathExists(const NativePath& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

bool AnyEntryName(const NativePath& folder, const std::function<bool(const NativePath&)>& matches) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing.get());
    if (entry == nullptr) return false;
    if (matches(NativePath(entry->d_name))) return true;
  }
}

// O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer. The type is checked
// on the descriptor, so the file judged is the one opened.
RegularFile::RegularFile(const NativePath& path)
    : descriptor_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)) {
  struct stat status {};
  if (descriptor_ >= 0 && (fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

bool RegularFile::IsOpen() const { return descriptor_ >= 0; }

std::size_t RegularFile::Read(char* buffer, std::size_t size) {
  while (descriptor_ >= 0) {
    const ssize_t got = read(descriptor_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal came before any byte was read, so the read is tried again.
    if (errno == EINTR) continue;
    close(descriptor_);  // a read error ends the file
    descriptor_ = -1;
  }
  return 0;
}

}  // namespace table
