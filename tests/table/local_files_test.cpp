/*
 * Checks the path helpers and the guarded file reader that a search through folders rests on.
 * ParentFolder is tested on text alone, with separate tables for Windows and POSIX paths. The
 * working directory and joined paths are compared with what std::filesystem gives, and RegularFile
 * is run on real entries of a temporary folder, from opening to the end of the file.
 */
#include "table/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/scoped_env.h"

namespace table {
namespace {

namespace fs = std::filesystem;

// Both paths are in the platform's native form, which is wide on Windows, hence the L literals
// there.
struct ParentCase {
  NativePath path;
  NativePath parent;
};

// The upward search stops where a folder is its own parent, so every path must get there.
TEST(LocalFiles, ParentFolderClimbsToTheRoot) {
#ifdef _WIN32
  // A share counts as a root: \\server\share\x climbs to \\server\share\, which is its own parent.
  // A drive without a separator and a bare name are their own parents too.
  const std::vector<ParentCase> cases = {
      {L"C:\\", L"C:\\"},
      {L"C:\\a", L"C:\\"},
      {L"C:\\a\\b", L"C:\\a"},
      {L"C:/a//b/", L"C:/a"},
      {L"C:", L"C:"},
      {L"\\\\server\\share\\x\\y", L"\\\\server\\share\\x"},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"\\\\server\\share", L"\\\\server\\share"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
      {L"a", L"a"},
      {L"a\\b", L"a"},
  };
#else
  // Repeated and trailing separators do not count as steps: "/a//b/" climbs to "/a", then "/", and
  // stays there. A name without a separator, and the empty path, are their own parents.
  const std::vector<ParentCase> cases = {
      {"/", "/"},  {"/a", "/"}, {"/a/b", "/a"}, {"/a//b/", "/a"},
      {"//", "/"}, {"a", "a"},  {"a/b", "a"},   {"", ""},
  };
#endif
  for (const ParentCase& c : cases) {
    EXPECT_EQ(ParentFolder(c.path), c.parent) << std::filesystem::path(c.path).string();
  }
}

TEST(LocalFiles, WorkingDirectoryAndJoinedPath) {
  const std::optional<NativePath> here = WorkingDirectory();
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(std::filesystem::path(*here), std::filesystem::current_path());
  EXPECT_EQ(std::filesystem::path(JoinedPath(*here, "x.txt")),
            std::filesystem::current_path() / "x.txt");
  const NativePath root = std::filesystem::current_path().root_path().native();
  EXPECT_EQ(std::filesystem::path(JoinedPath(root, "x")),
            std::filesystem::current_path().root_path() / "x")
      << "no doubled separator after a root";
}

struct OpenCase {
  fs::path path;
  bool opens;
  const char* note;
};

// Only a regular file may open: a read from a FIFO or a device could wait for ever, or
// never end. Every refused case opens without waiting, so a wrong answer cannot hang here.
TEST(LocalFiles, RegularFileOpensRegularFilesAlone) {
  const fs::path folder = fs::temp_directory_path() /
                          ("fxtally-regular-file-" + std::to_string(testing_support::ProcessId()));
  std::error_code ignored;
  fs::remove_all(folder, ignored);  // what an interrupted run left
  fs::create_directories(folder / "folder");
  // Binary mode keeps the line feeds as single bytes on Windows, so the content read back can be
  // compared exactly.
  std::ofstream(folder / "file", std::ios::binary) << "[*]\ntab_width = 3\n";
  std::vector<OpenCase> cases = {
      {folder / "file", true, "a regular file"},
      {folder / "missing", false, "nothing"},
      {folder / "folder", false, "a folder"},
#ifdef _WIN32
      {"NUL", false, "a character device"},
#endif
  };
#ifndef _WIN32
  // Must succeed before the case is added: a FIFO that was not made would be refused as a missing
  // file, and the case would pass for the wrong reason.
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  // The two links differ in their targets alone, so they show that the target's type decides, not
  // the link's.
  fs::create_symlink(folder / "file", folder / "link-to-file");
  fs::create_symlink("/dev/null", folder / "link-to-device");
  cases.push_back({folder / "fifo", false, "a FIFO"});
  cases.push_back({folder / "link-to-file", true, "a link to a regular file"});
  cases.push_back({folder / "link-to-device", false, "a link to a character device"});
#endif
  for (const OpenCase& c : cases) {
    RegularFile file(c.path.native());
    EXPECT_EQ(file.IsOpen(), c.opens) << c.note;
    if (!c.opens) continue;
    std::string content(64, '\0');
    // The file has 18 bytes and the buffer 64, so one read is expected to bring all of it; the
    // resize then cuts the buffer to what was read.
    content.resize(file.Read(content.data(), content.size()));
    EXPECT_EQ(content, "[*]\ntab_width = 3\n") << c.note;
    // The buffer still has 18 bytes here, so a result of 0 means the end of the file and not a
    // request for nothing.
    EXPECT_EQ(file.Read(content.data(), content.size()), 0u) << c.note << ": then the end";
  }
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace table
