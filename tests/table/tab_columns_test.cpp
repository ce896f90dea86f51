/*
 * Checks how the tab width is decided, using made-up variables and temporary directory trees. The
 * cases fix the order of the sources: TABWIDTH, TS and VIM_TABSTOP, then .editorconfig files from
 * the working directory upwards, then project files in the working directory, then TERM, and 8
 * when none of them answers. A source without a usable value passes the question on. The last test
 * leaves the made-up input behind and compares the start-up rules with the real process
 * environment.
 */
#include "table/tab_columns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/fake_environment.h"
#include "support/scoped_env.h"
#include "table/display_rules.h"

namespace table {
namespace {

namespace fs = std::filesystem;
// The variables of one lookup, the columns they must give, and the text shown when they do not.
struct EnvironmentCase {
  Variables variables;
  int expected;
  const char* note;
};

// Without a working directory no files take part, so the variables and TERM decide alone. Numbers
// that are too large are capped, but unusable ones are passed over: 99999999999999999999 gives 32,
// while "4x" or "-4" leaves the answer to TS, which is 3.
TEST(TabColumns, FromVariablesAlone) {
  const std::vector<EnvironmentCase> cases = {
      {{}, 8, "nothing set"},
      {{{"TABWIDTH", "4"}}, 4, "TABWIDTH"},
      {{{"TABWIDTH", "100"}}, 32, "capped at 32"},
      {{{"TABWIDTH", "32"}}, 32, "32 itself"},
      {{{"TABWIDTH", "99999999999999999999"}}, 32, "too large for 32 bits"},
      {{{"TABWIDTH", "+6"}}, 6, "plus sign"},
      {{{"TABWIDTH", "abc"}, {"TS", "3"}}, 3, "not a number passes on to TS"},
      {{{"TABWIDTH", "0"}, {"TS", "3"}}, 3, "zero passes on"},
      {{{"TABWIDTH", "-4"}, {"TS", "3"}}, 3, "negative passes on"},
      {{{"TABWIDTH", "-99999999999"}, {"TS", "3"}}, 3, "large negative passes on"},
      {{{"TABWIDTH", " 4"}, {"TS", "3"}}, 3, "blank makes it no number"},
      {{{"TABWIDTH", "4x"}, {"TS", "3"}}, 3, "trailing letters make it no number"},
      {{{"TABWIDTH", "+"}, {"TS", "3"}}, 3, "sign alone"},
      {{{"TABWIDTH", "2"}, {"TS", "3"}, {"VIM_TABSTOP", "5"}}, 2, "TABWIDTH first"},
      {{{"TS", "x"}, {"VIM_TABSTOP", "5"}}, 5, "VIM_TABSTOP last"},
      {{{"TERM", "vt52"}}, 2, "vt52"},
      {{{"TERM", "VT52-Color"}}, 2, "TERM lower-cased"},
      {{{"TERM", "xterm"}}, 8, "other terminals"},
      {{{"TABWIDTH", "3"}, {"TERM", "vt52"}}, 3, "variables before TERM"},
  };
  for (const EnvironmentCase& c : cases) {
    // The lookup made by Only refers to the map inside cases, which outlives the call.
    EXPECT_EQ(DecideTabColumnsFrom(Only(c.variables), std::nullopt), c.expected) << c.note;
  }
}

// The search rightly goes on above the temporary directory; an .editorconfig up there
// would decide cases that expect none, so they are skipped rather than failed.
std::optional<fs::path> EditorConfigAboveTemporaryDirectory() {
  std::error_code error;
  for (fs::path dir = fs::temp_directory_path(error); !error && !dir.empty();
       dir = dir.parent_path()) {
    // A folder that cannot be examined sets error, which ends the loop with no file found.
    if (fs::exists(dir / ".editorconfig", error)) return dir / ".editorconfig";
    // A root is its own parent and never becomes empty, so without this the loop would not end.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

// A macro, because GTEST_SKIP returns from the function it is written in: inside a helper it would
// leave the helper and let the test run on.
#define SKIP_IF_EDITORCONFIG_ABOVE_TEMP()                                    \
  if (const auto found = EditorConfigAboveTemporaryDirectory()) {            \
    GTEST_SKIP() << *found << " would take part in every case of this test"; \
  }

// A fresh directory tree root/parent/work, removed again; the search starts in work.
class TempTree {
 public:
  // The process id separates test programs and the counter separates trees within one program, so
  // two trees alive at once, as in DirectoriesInPlaceOfFiles, do not share files.
  TempTree() {
    static std::atomic<int> counter{0};
    root_ =
        fs::temp_directory_path() / ("fxtally-tab-" + std::to_string(testing_support::ProcessId()) +
                                     "-" + std::to_string(counter++));
    // Makes root and parent on the way to work.
    fs::create_directories(Work());
  }
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  ~TempTree() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would remove the directory while the original still uses it.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  fs::path Root() const { return root_; }
  fs::path Work() const { return root_ / "parent" / "work"; }
  // The path is relative to the root, not to the working directory. Binary mode puts "\n" and
  // "\r\n" on disk as given, which the cases on line ends depend on.
  void Write(const std::string& relative, const std::string& content) const {
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  // The default argument lives until the full expression with the call ends, which is long enough
  // for the lookup that refers to it.
  int Decide(const Variables& variables = {}) const {
    return DecideTabColumnsFrom(Only(variables), Work().native());
  }

 private:
  fs::path root_;
};

// The files to write, the variables to set beside them, and the width that both together must
// give.
struct TreeCase {
  std::map<std::string, std::string> files;  // path below the root -> content
  Variables variables;
  int expected;
  const char* note;
};

TEST(TabColumns, FromEditorConfigAndProjectFiles) {
  SKIP_IF_EDITORCONFIG_ABOVE_TEMP();
  // One byte more than 64 KiB, 65537 in all. The tab_width = 4 behind it is never reached, so the
  // parent's 3 is the answer.
  const std::string longLine(64 * 1024 + 1, 'x');
  const std::vector<TreeCase> cases = {
      {{}, {}, 8, "no files"},
      {{{"parent/work/.editorconfig", "[*]\nindent_size = 4\n"}}, {}, 4, "indent_size in [*]"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width=3"}}, {}, 3, "no spaces, no final newline"},
      {{{"parent/work/.editorconfig", "[*.md]\ntab_width = 2\n"}}, {}, 8, "section not matching"},
      {{{"parent/work/.editorconfig", "tab_width = 3\n[*]\nend_of_line = lf\n"}},
       {},
       8,
       "value before the first section is not used"},
      {{{"parent/work/.editorconfig", "[*.py]\nindent_size = tab\ntab_width = 6\n"}},
       {},
       6,
       "indent_size = tab gives nothing"},
      {{{"parent/work/.editorconfig", "[*.js]\ntab_width = 5\n"}}, {}, 5, ".js"},
      {{{"parent/work/.editorconfig", "[*.{js,py}]\ntab_width = 5\n"}},
       {},
       8,
       "a brace list does not hold \".js\" as such"},
      {{{"parent/work/.editorconfig", "[lib/**.py]\ntab_width = 5\n"}},
       {},
       5,
       "any text holding .py"},
      {{{"parent/work/.editorconfig", "[*.go]\ntab_width = 7\n"}}, {}, 7, "Go sources"},
      {{{"parent/work/.editorconfig", "[{*.java,*.rs}]\ntab_width = 2\n"}}, {}, 2, ".java"},
      {{{"parent/work/.editorconfig", "[*.ts]\ntab_width = 2\n"}}, {}, 2, ".ts"},
      {{{"parent/work/.editorconfig", "[*.c]\ntab_width = 2\n[*]\ntab_width = 3\n"}},
       {},
       3,
       "a later matching section"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 3\nindent_size = 2\n"}},
       {},
       3,
       "first value wins"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 0\nindent_size = 2\n"}},
       {},
       2,
       "zero is not a value"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 40\n"}}, {}, 32, "capped"},
      {{{"parent/work/.editorconfig", "[*]\nTab_Width = 4\n"}}, {}, 8, "keys are case-sensitive"},
      {{{"parent/work/.editorconfig", "[*]\n# tab_width = 4\n; tab_width = 4\n"}},
       {},
       8,
       "comments"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 4 # four\n"}},
       {},
       8,
       "a trailing comment makes the value no number"},
      {{{"parent/work/.editorconfig", "[*]\r\ntab_width = 4\r\n"}}, {}, 4, "CRLF line ends"},
      {{{"parent/work/.editorconfig", "  [*]  \n\t tab_width\t=\t4  \n"}},
       {},
       4,
       "white space trimmed"},
      {{{"parent/work/.editorconfig", "[*]\n" + longLine + "\ntab_width = 4\n"},
        {"parent/.editorconfig", "[*]\ntab_width = 3\n"}},
       {},
       3,
       "a line over 64 KiB ends that file; the parent answers"},
      {{{"parent/work/.editorconfig", "[*]\nend_of_line = lf\n"},
        {"parent/.editorconfig", "[*]\ntab_width = 3\n"}},
       {},
       3,
       "no value here: parent directory"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 2\n"},
        {"parent/.editorconfig", "[*]\ntab_width = 3\n"}},
       {},
       2,
       "nearest file first"},
      {{{".editorconfig", "[*]\ntab_width = 5\n"}}, {}, 5, "two levels up"},
      {{{"other/.editorconfig", "[*]\ntab_width = 5\n"}}, {}, 8, "a directory off the path"},
      {{{"parent/work/.editorconfig", "[*]\ntab_width = 5\n"}},
       {{"TABWIDTH", "3"}},
       3,
       "variables first"},
      // Project files, in the working directory only.
      {{{"parent/work/go.mod", "module x\n"}}, {}, 4, "Go manifest"},
      {{{"parent/work/go.sum", ""}}, {}, 4, "Go checksums"},
      {{{"parent/work/Cargo.toml", ""}}, {}, 4, "Cargo.toml"},
      {{{"parent/work/Pipfile", ""}}, {}, 4, "Pipfile"},
      {{{"parent/work/main.go", ""}}, {}, 4, "a Go source"},
      {{{"parent/work/lib.rs", ""}}, {}, 4, "a Rust source"},
      {{{"parent/work/notes.md", ""}, {"parent/work/Makefile", ""}}, {}, 8, "no project files"},
      {{{"parent/Cargo.toml", ""}, {"parent/app.py", ""}}, {}, 8, "markers in the parent only"},
      {{{"parent/work/go.mod", ""}, {"parent/work/.editorconfig", "[*]\ntab_width = 6\n"}},
       {},
       6,
       "EditorConfig before markers"},
      {{{"parent/work/app.js", ""}}, {{"TERM", "vt52"}}, 4, "markers before TERM"},
      {{}, {{"TERM", "vt52"}}, 2, "TERM vt52 without files"},
  };
  for (const TreeCase& c : cases) {
    // A new tree for each case, removed at the end of the turn, so that files of one case cannot
    // decide the next.
    const TempTree tree;
    for (const auto& [path, content] : c.files) tree.Write(path, content);
    EXPECT_EQ(tree.Decide(c.variables), c.expected) << c.note;
  }
}

// The two kinds of file are treated differently: a project file just has to exist under its name,
// while an .editorconfig must be a regular file to be read.
TEST(TabColumns, DirectoriesInPlaceOfFiles) {
  SKIP_IF_EDITORCONFIG_ABOVE_TEMP();
  const TempTree tree;
  fs::create_directory(tree.Work() / "package.json");
  EXPECT_EQ(tree.Decide(), 4) << "a directory named like a project file counts";

  const TempTree other;
  fs::create_directory(other.Work() / ".editorconfig");
  // If the directory ended the search, the answer would be 8; the 3 shows that the search went on
  // to the parent.
  other.Write("parent/.editorconfig", "[*]\ntab_width = 3\n");
  EXPECT_EQ(other.Decide(), 3) << "an .editorconfig directory is passed over";

#ifndef _WIN32
  const TempTree piped;
  // If the FIFO were not made, the parent would answer 5 all the same and the check would prove
  // nothing, so the test stops here.
  ASSERT_EQ(mkfifo((piped.Work() / ".editorconfig").c_str(), 0600), 0);
  piped.Write("parent/.editorconfig", "[*]\ntab_width = 5\n");
  EXPECT_EQ(piped.Decide(), 5) << "a FIFO is passed over, not waited on";
#endif
}

// A working directory that does not exist is no error: the decision goes on to TERM, which gives 2
// for vt52, and without TERM to 8.
TEST(TabColumns, MissingWorkingDirectoryIsPassedOver) {
  SKIP_IF_EDITORCONFIG_ABOVE_TEMP();
  const TempTree tree;
  const Variables none;
  const Variables vt52 = {{"TERM", "vt52"}};
  const NativePath gone = (tree.Root() / "gone").native();
  EXPECT_EQ(DecideTabColumnsFrom(Only(none), gone), 8);
  EXPECT_EQ(DecideTabColumnsFrom(Only(vt52), gone), 2);
}

TEST(TabColumns, StartUpRulesFindItOnceFromTheProcess) {
  std::error_code error;
  const fs::path cwd = fs::current_path(error);
  // The width depends on where and how the test is run, so it is worked out here by the same steps
  // instead of being a fixed number. An unknown current directory is passed as no directory.
  const int expected = DecideTabColumnsFrom(
      ProcessEnvironment, error ? std::nullopt : std::optional<NativePath>(cwd.native()));
  const DisplayRules rules = DecideDisplayRules();
  // Asked once before the variable changes, so that the second check can tell whether this answer
  // is kept.
  EXPECT_EQ(rules.TabColumns(), expected);
  // The new value differs from the old answer in either case: 5 is replaced by 6, and 8, for
  // example, by 5. As TABWIDTH comes before the other sources, a fresh decision would be sure to
  // show.
  const testing_support::ScopedEnv changed("TABWIDTH", expected == 5 ? "6" : "5");
  EXPECT_EQ(rules.TabColumns(), expected) << "fixed after the first call";
}

}  // namespace
}  // namespace table
