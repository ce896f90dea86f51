/*
 * Checks how environment variables decide the width of ambiguous characters and of box drawing. A
 * table of cases hands its variables to DecideWidthModeFrom, and a second test changes the real
 * environment and goes through DecideDisplayRules. The order of precedence is the override
 * variable, then the kind of terminal, then the locale. The second test must set its variables
 * before it asks for the rules.
 */
#include "table/width_mode.h"

#include <gtest/gtest.h>

#include "support/fake_environment.h"
#include "support/scoped_env.h"
#include "table/display_rules.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace table {
namespace {

struct ModeCase {
  // Just the variables that the case depends on; the empty set in the first case stands for an
  // environment with none of them.
  Variables variables;
  bool ambiguousWide;
  // Expected only where wide characters are forced on in a modern terminal. Without the override
  // such a terminal makes ambiguous characters narrow, box drawing included.
  bool narrowBoxDrawing;
  const char* note;
};

TEST(WidthMode, DecidedFromOverrideTerminalAndLocale) {
  // The locale is the first of LC_ALL, LC_CTYPE and LANG that is not empty, even if it then fails
  // to match. It is cut at the encoding or modifier, lower-cased and split at underscores; the
  // first part is matched as a language and the later ones as regions. So "en_HK.UTF-8" becomes
  // "en" and "hk" and is wide through its region, while "cn_US" has its region code in the
  // language's place and is not. The terminal cases pair each variable with a Chinese locale,
  // which alone would give wide.
  const std::vector<ModeCase> cases = {
      {{}, false, false, "nothing set"},
      // The override variable.
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "1"}}, true, false, "forced on, not a modern terminal"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "TRUE"}, {"TERM", "xterm-256color"}},
       true,
       true,
       "capitals accepted; forced on in a modern terminal keeps box drawing narrow"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "Yes"}, {"TERM_PROGRAM", "vscode"}}, true, true, "yes"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "on"}}, true, false, "on"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "off"}, {"LANG", "zh_CN.UTF-8"}},
       false,
       false,
       "forced off beats the locale"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "0"}, {"LANG", "ja_JP"}}, false, false, "0"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "No"}, {"LANG", "ja_JP"}}, false, false, "no"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "FALSE"}, {"LANG", "ja_JP"}}, false, false, "false"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", " 1"}, {"TERM", "xterm"}},
       false,
       false,
       "not trimmed: unrecognised, so the terminal decides"},
      {{{"FXTALLY_EAST_ASIAN_WIDTH", "2"}, {"LANG", "zh_CN.UTF-8"}},
       true,
       false,
       "unrecognised value: the locale decides"},
      // The locale, outside a modern terminal.
      {{{"LANG", "zh_CN.UTF-8"}}, true, false, "Chinese locale"},
      {{{"LANG", "C"}}, false, false, "C"},
      {{{"LANG", "POSIX"}}, false, false, "POSIX"},
      {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false, false, "LC_ALL hides LANG"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "ko_KR.EUC-KR"}, {"LANG", "en_US"}},
       true,
       false,
       "empty LC_ALL is skipped, LC_CTYPE wins"},
      {{{"LC_ALL", "C"}, {"LANG", "zh_CN.UTF-8"}}, false, false, "LC_ALL C is taken and fails"},
      {{{"LANG", "en_SG"}}, true, false, "region SG"},
      {{{"LANG", "en_HK.UTF-8"}}, true, false, "region HK before the encoding"},
      {{{"LANG", "en_US"}}, false, false, "en_US"},
      {{{"LANG", "ja"}}, true, false, "bare language"},
      {{{"LANG", "Chinese (Simplified)_China.936"}}, true, false, "Windows-style name"},
      {{{"LANG", "JA_jp"}}, true, false, "compared lower-cased"},
      {{{"LANG", "cn_US"}}, false, false, "a region code in first place does not count"},
      {{{"LANG", "sr_RS@latin"}}, false, false, "modifier cut off"},
      {{{"LANG", "en_US@tw"}}, false, false, "region code only in the modifier"},
      {{{"LANG", "x_y_kp"}}, true, false, "any part after the first"},
      {{{"LANG", ".UTF-8"}}, false, false, "nothing before the encoding"},
      {{{"LANG", "zhx"}}, true, false, "prefix match"},
      // Each step of the modern-terminal test turns a Chinese locale off.
      {{{"LANG", "zh_CN"}, {"TERM_PROGRAM", "WezTerm"}}, false, false, "TERM_PROGRAM, lower-cased"},
      {{{"LANG", "zh_CN"}, {"TERM_PROGRAM", "Apple_Terminal"}}, true, false, "not in the list"},
      {{{"LANG", "zh_CN"}, {"TERM_PROGRAM_WSL", "1"}}, false, false, "TERM_PROGRAM_WSL"},
      {{{"LANG", "zh_CN"}, {"WT_PROFILE_ID", "{x}"}}, false, false, "WT_PROFILE_ID"},
      {{{"LANG", "zh_CN"}, {"ConEmuANSI", "ON"}}, false, false, "ConEmuANSI ON"},
      {{{"LANG", "zh_CN"}, {"ConEmuANSI", "on"}}, true, false, "ConEmuANSI must be exactly ON"},
      {{{"LANG", "zh_CN"}, {"TERM", "xterm-256color"}}, false, false, "TERM xterm"},
      {{{"LANG", "zh_CN"}, {"TERM", "rxvt-unicode"}}, false, false, "TERM containing vt"},
      {{{"LANG", "zh_CN"}, {"TERM", "VT100"}}, false, false, "TERM lower-cased"},
      {{{"LANG", "zh_CN"}, {"VTE_VERSION", "7000"}}, false, false, "VTE_VERSION"},
      {{{"LANG", "zh_CN"}, {"ALACRITTY_LOG", "/tmp/a.log"}}, false, false, "ALACRITTY_LOG"},
      {{{"LANG", "zh_CN"}, {"TERM", "screen-256color"}}, false, false, "TERM screen"},
      {{{"LANG", "zh_CN"}, {"TERM", "tmux-256color"}}, false, false, "TERM tmux"},
      {{{"LANG", "zh_CN"}, {"TERM", "Alacritty"}}, false, false, "TERM a terminal name"},
      {{{"LANG", "zh_CN"}, {"TERM", "linux"}}, true, false, "Linux console is not modern"},
      {{{"LANG", "zh_CN"}, {"TERM", "dumb"}}, true, false, "dumb"},
  };
  for (const ModeCase& c : cases) {
    // The variables go in as an argument, so a case has nothing to restore before the next one.
    const WidthMode mode = DecideWidthModeFrom(Only(c.variables));
    EXPECT_EQ(mode.ambiguousWide, c.ambiguousWide) << c.note;
    EXPECT_EQ(mode.narrowBoxDrawing, c.narrowBoxDrawing) << c.note;
  }
}

TEST(WidthMode, StartUpReadsTheProcessEnvironment) {
  // Each step only passes if the override is read: without it the other variables alone
  // would give the opposite answer.
  testing_support::ScopedEnv allLocales("LC_ALL", nullptr);
  // LC_ALL and LC_CTYPE come before LANG, so a value from the machine could hide the Chinese LANG
  // of the second step, which would then pass without the override.
  testing_support::ScopedEnv typeLocale("LC_CTYPE", nullptr);
  // A modern terminal named here would also make the second step narrow without the override.
  testing_support::ScopedEnv program("TERM_PROGRAM", nullptr);
  {
    testing_support::ScopedEnv force("FXTALLY_EAST_ASIAN_WIDTH", "on");
    // Without the override xterm gives narrow characters whatever the locale is, so LANG need not
    // be set here. It is also what makes box drawing narrow once wide is forced.
    testing_support::ScopedEnv term("TERM", "xterm");
    const DisplayRules rules = DecideDisplayRules();
    EXPECT_TRUE(rules.Mode().ambiguousWide);
    EXPECT_TRUE(rules.Mode().narrowBoxDrawing);
  }
  {
    testing_support::ScopedEnv force("FXTALLY_EAST_ASIAN_WIDTH", "off");
    // The Linux console does not count as modern, so the Chinese locale below would give wide if
    // the override were ignored.
    testing_support::ScopedEnv term("TERM", "linux");
    testing_support::ScopedEnv lang("LANG", "zh_CN.UTF-8");
    // Decided anew: an answer remembered from the first step would still be wide and fail here.
    const DisplayRules rules = DecideDisplayRules();
    EXPECT_FALSE(rules.Mode().ambiguousWide);
    EXPECT_FALSE(rules.Mode().narrowBoxDrawing);
  }
}

}  // namespace
}  // namespace table
