#include "table/local_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace table {
namespace {

struct ParentCase {
  NativePath path;
  NativePath parent;
};

// The upward search stops where a folder is its own parent, so every path must get there.
TEST(LocalFiles, ParentFolderClimbsToTheRoot) {
#ifdef _WIN32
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

}  // namespace
}  // namespace table
