// The header's texts and colours that need no widget: ages, initials and avatar colours.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <base/clock.hpp>

#include "editor_widgets/editor_header.hpp"

namespace editor_widgets::editor {
namespace {

using namespace std::chrono_literals;

TEST(EditorHeader, AgesRoundDownToTheLargestWholeUnit) {
  base::ManualClock clock;
  const auto now = clock.system_now();
  struct Case {
    std::chrono::nanoseconds age;
    const char* text;
  };
  const std::vector<Case> cases{
      {0s, "just now"},          {59s, "just now"},          {59s + 999ms, "just now"}, {60s, "1m ago"},
      {3599s, "59m ago"},        {3600s, "1h ago"},          {86399s, "23h ago"},       {86400s, "1d ago"},
      {604799s, "6d ago"},       {604800s, "1w ago"},        {20 * 604800s, "20w ago"},
      // An edit stamped later than this machine's clock.
      {-3600s, "just now"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relative_time(now - std::chrono::duration_cast<std::chrono::system_clock::duration>(c.age), clock),
              c.text)
        << c.age.count() << " ns";
  }
}

TEST(EditorHeader, InitialsAreTheFirstLettersOfTheFirstTwoWordsUpperCased) {
  struct Case {
    const char* name;
    const char* initials;
  };
  const std::vector<Case> cases{
      {"ada lovelace", "AL"},
      {"Ada", "A"},
      {"ada king lovelace", "AK"},
      {"  ada \t\n lovelace  ", "AL"},
      {"", ""},
      {"   ", ""},
      {"\u00e9mile zola", "\u00c9Z"},        // beyond ASCII
      {"\u00dfa b", "SSB"},                  // the full mapping: one letter may become two
      {"ada\u3000lovelace", "AL"},           // any Unicode white space separates words
      {"\u01c6emal x", "\u01c4X"},           // upper case, not title case
  };
  for (const auto& c : cases) EXPECT_EQ(avatar_initials(c.name), c.initials) << c.name;
}

TEST(EditorHeader, AvatarColoursFollowTheNamesBytes) {
  // h = h × 31 + byte, wrapping at 32 bits, then mod 10.
  struct Case {
    const char* name;
    std::size_t index;
  };
  const std::vector<Case> cases{
      {"", 0},
      {"a", 97 % 10},
      {"ab", (97 * 31 + 98) % 10},
      {"ada lovelace", 3187116107u % 10},
      {"\u00e9", (0xC3 * 31 + 0xA9) % 10},  // bytes taken unsigned
  };
  for (const auto& c : cases) EXPECT_EQ(avatar_color_index(c.name), c.index) << c.name;

  EXPECT_EQ(AVATAR_COLORS.of(false)[0], (toolkit::Color{0.698f, 0.565f, 0.859f, 1.0f}));
  EXPECT_EQ(AVATAR_COLORS.of(true)[9], (toolkit::Color{0.420f, 0.420f, 0.639f, 1.0f}));
}

}  // namespace
}  // namespace editor_widgets::editor
