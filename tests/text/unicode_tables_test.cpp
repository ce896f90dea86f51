#include "text/unicode_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace text::unicode {
namespace {

struct WidthClassCase {
  char32_t c;
  WidthClass expected;
  const char* note;
};

TEST(UnicodeTables, WidthSetsFromEachDataVersion) {
  const std::vector<WidthClassCase> cases = {
      // General_Category 15.0 and the extras.
      {0x0301, WidthClass::Zero, "Mn combining acute"},
      {0x20DD, WidthClass::Zero, "Me enclosing circle"},
      {0x00AD, WidthClass::Zero, "Cf soft hyphen"},
      {0x200B, WidthClass::Zero, "Cf zero width space"},
      {0x2064, WidthClass::Zero, "Cf invisible plus"},
      {0xFEFF, WidthClass::Zero, "Cf byte order mark"},
      {0xFE0F, WidthClass::Zero, "Mn variation selector 16"},
      {0xE0100, WidthClass::Zero, "Mn variation selector 17"},
      {0xE0001, WidthClass::Zero, "Cf language tag"},
      {0xE007F, WidthClass::Zero, "Cf cancel tag"},
      {0x0080, WidthClass::Zero, "first C1 control"},
      {0x009F, WidthClass::Zero, "last C1 control"},
      {0x2028, WidthClass::Zero, "line separator"},
      {0x2029, WidthClass::Zero, "paragraph separator"},
      {0xFFFE, WidthClass::Zero, "noncharacter FFFE"},
      {0xFFFF, WidthClass::Zero, "noncharacter FFFF"},
      {0x0897, WidthClass::Other, "Mn first assigned in 16.0"},
      {0x1E5EE, WidthClass::Other, "Mn first assigned in 16.0 (Ol Onal)"},
      {0x0300, WidthClass::Zero, "A in East_Asian_Width, but Mn"},
      {0x302A, WidthClass::Zero, "W in East_Asian_Width, but Mn"},
      {0x3099, WidthClass::Zero, "W in East_Asian_Width, but Mn"},
      // East_Asian_Width 17.0.
      {0x4E2D, WidthClass::Wide, "CJK ideograph"},
      {0x3000, WidthClass::Wide, "F ideographic space"},
      {0xFF11, WidthClass::Wide, "F fullwidth digit"},
      {0xAC00, WidthClass::Wide, "Hangul syllable"},
      {0x1F600, WidthClass::Wide, "emoji"},
      {0x1F6D8, WidthClass::Wide, "emoji W only since 17.0"},
      {0x1FA8A, WidthClass::Wide, "emoji W only since 17.0"},
      {0x16FF2, WidthClass::Wide, "W only since 17.0"},
      {0xFA6E, WidthClass::Wide, "unassigned in the CJK compatibility block"},
      {0x2A6E0, WidthClass::Wide, "unassigned in plane 2"},
      {0x2FFFD, WidthClass::Wide, "last default-W code point of plane 2"},
      {0x3347A, WidthClass::Wide, "unassigned in plane 3"},
      {0x3FFFD, WidthClass::Wide, "last default-W code point of plane 3"},
      {0x3FFFE, WidthClass::Other, "noncharacter after plane 3"},
      {0x40000, WidthClass::Other, "plane 4"},
      {0x1F1E6, WidthClass::Wide, "first regional indicator"},
      {0x1F1FF, WidthClass::Wide, "last regional indicator"},
      {0x1F1E5, WidthClass::Other, "before the regional indicators"},
      {0xFF71, WidthClass::Other, "H halfwidth katakana"},
      {0x00B0, WidthClass::Ambiguous, "degree sign"},
      {0x2500, WidthClass::Ambiguous, "box drawing"},
      {0xE000, WidthClass::Ambiguous, "BMP private use"},
      {0xF0000, WidthClass::Ambiguous, "plane 15 private use"},
      {0x10FFFD, WidthClass::Ambiguous, "plane 16 private use"},
      {0xFFFD, WidthClass::Other, "replacement character is excluded"},
      {0x0041, WidthClass::Other, "ASCII letter"},
      {0x0378, WidthClass::Other, "unassigned outside the default-W areas"},
      {0x110000, WidthClass::Other, "beyond Unicode"},
  };
  for (const WidthClassCase& c : cases) {
    EXPECT_EQ(WidthClassOf(c.c), c.expected)
        << c.note << " U+" << std::hex << std::uppercase << static_cast<unsigned>(c.c);
  }
}

struct LetterCase {
  char32_t c;
  WordClass wordClass;
  bool whiteSpace;
  bool printable;
  char32_t upper;
  const char* note;
};

TEST(UnicodeTables, LetterClassesWhiteSpacePrintableAndUpperCase) {
  const std::vector<LetterCase> cases = {
      {U'a', WordClass::Lower, false, true, U'A', "ASCII lower"},
      {U'z', WordClass::Lower, false, true, U'Z', "ASCII lower"},
      {U'A', WordClass::Upper, false, true, U'A', "ASCII upper maps to itself"},
      {U'7', WordClass::Digit, false, true, U'7', "ASCII digit"},
      {U'_', WordClass::Other, false, true, U'_', "low line"},
      {U' ', WordClass::Other, true, false, U' ', "space"},
      {U'\t', WordClass::Other, true, false, U'\t', "tab"},
      {U'\n', WordClass::Other, true, false, U'\n', "line feed"},
      {0x0085, WordClass::Other, true, false, 0x0085, "next line"},
      {0x00A0, WordClass::Other, true, false, 0x00A0, "no-break space"},
      {0x3000, WordClass::Other, true, false, 0x3000, "ideographic space"},
      {0x200B, WordClass::Other, false, false, 0x200B, "zero width space is not White_Space"},
      {0x180E, WordClass::Other, false, false, 0x180E,
       "Mongolian vowel separator is not White_Space"},
      {0x00DF, WordClass::Lower, false, true, 0x00DF, "sharp s: no simple upper case"},
      {0x00FF, WordClass::Lower, false, true, 0x0178, "y diaeresis maps outside Latin-1"},
      {0x0101, WordClass::Lower, false, true, 0x0100, "Latin Extended-A, alternating"},
      {0x0100, WordClass::Upper, false, true, 0x0100, "its capital"},
      {0x017E, WordClass::Lower, false, true, 0x017D, "end of an alternating run"},
      {0x0131, WordClass::Lower, false, true, U'I', "dotless i"},
      {0x01C5, WordClass::Other, false, true, 0x01C4, "title case Dz is Lt"},
      {0x03C2, WordClass::Lower, false, true, 0x03A3, "final sigma"},
      {0x0430, WordClass::Lower, false, true, 0x0410, "Cyrillic a"},
      {0x10D0, WordClass::Lower, false, true, 0x1C90, "Georgian mkhedruli"},
      {0xFF41, WordClass::Lower, false, true, 0xFF21, "fullwidth a"},
      {0x1E922, WordClass::Lower, false, true, 0x1E900, "Adlam, outside the BMP"},
      {0x0660, WordClass::Digit, false, true, 0x0660, "Arabic-Indic digit zero"},
      {0xFF10, WordClass::Digit, false, true, 0xFF10, "fullwidth digit zero"},
      {0x4E2D, WordClass::Other, false, true, 0x4E2D, "ideograph"},
      {0x1C89, WordClass::Other, false, false, 0x1C89, "Lu first assigned in 16.0"},
      {0x1C8A, WordClass::Other, false, false, 0x1C8A, "Ll with upper case only since 16.0"},
      {0x0301, WordClass::Other, false, true, 0x0301, "a mark prints"},
      {0x1F600, WordClass::Other, false, true, 0x1F600, "a symbol prints"},
      {0x00AD, WordClass::Other, false, false, 0x00AD, "Cf does not print"},
      {0xE000, WordClass::Other, false, false, 0xE000, "private use does not print"},
      {0x0378, WordClass::Other, false, false, 0x0378, "unassigned"},
      {0x110000, WordClass::Other, false, false, 0x110000, "beyond Unicode"},
  };
  for (const LetterCase& c : cases) {
    EXPECT_EQ(WordClassOf(c.c), c.wordClass) << c.note;
    EXPECT_EQ(IsWhiteSpace(c.c), c.whiteSpace) << c.note;
    EXPECT_EQ(IsPrintable(c.c), c.printable) << c.note;
    EXPECT_EQ(SimpleUpper(c.c), c.upper) << c.note;
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(UnicodeTables, GeneratorReproducesTheCommittedFile) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator is a Python script of the build machine";
#endif
  const std::filesystem::path source = FXTALLY_SOURCE_DIR;
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() /
      ("fxtally-unicode-tables-" + std::to_string(testing_support::ProcessId()) + ".cpp");
  const std::string command = "python3 '" +
                              (source / "tools" / "generate_unicode_tables.py").string() +
                              "' --output '" + output.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string generated = ReadFile(output);
  std::filesystem::remove(output);
  const std::string committed = ReadFile(source / "src" / "text" / "unicode_tables.cpp");
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(generated == committed)
      << "src/text/unicode_tables.cpp differs from what tools/generate_unicode_tables.py writes";
}

}  // namespace
}  // namespace text::unicode
