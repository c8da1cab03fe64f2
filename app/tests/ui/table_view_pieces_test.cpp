// The table view's shared pieces: palette and text sizes, icon and option-colour lookups, width estimates and chip
// packing, rows of cells with their separators and resize handles, edge shadows, chips and avatars.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <shell_command.hpp>

#include "editor_widgets/editor_header.hpp"
#include "fixture.hpp"
#include "support/appearance_scope.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui/dialog_icons.hpp"
#include "ui/icons.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using sync_lib::SelectOption;
using toolkit::testing::Simulator;

using app_test::Appearance;

// Expected colours are written as "#rrggbbaa" text, so a failed comparison prints a readable
// colour instead of four floats.
std::string hex_of(Color c) { return to_hex(c); }

// The boxes drawn, without the clip layers around them.
std::vector<std::string> quads(const std::vector<std::string>& calls) {
  // Text, svg and image calls are dropped too, and the draw order is kept, so a test can compare
  // the result with one complete list.
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.starts_with("quad ")) out.push_back(call);
  }
  return out;
}

// Counts calls, not occurrences: a call that holds the part twice still adds one. Callers pass a
// colour or a call prefix and expect an exact number, which also catches a box drawn twice.
std::size_t count_containing(const std::vector<std::string>& calls, const std::string& part) {
  std::size_t n = 0;
  for (const auto& call : calls) n += call.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// ---- palette and sizes ----

TEST(TablePalette, SizesFollowTheFontSize) {
  struct Case {
    double font_size;
    TableTextSizes sizes;
  };
  // The first value is the font size over 16, so 18 gives 1.125. The others are whole sizes that
  // do not scale evenly: the second one runs 13, 15, 14, 16 for font sizes 15 to 18, so it cannot
  // be derived from the ratio and has to be listed.
  for (const auto& c : {Case{15, {15.0f / 16, 13, 13, 12, 11, 10}}, Case{16, {1, 15, 14, 13, 12, 11}},
                        Case{17, {17.0f / 16, 14, 15, 14, 13, 12}}, Case{18, {18.0f / 16, 16, 16, 15, 14, 12}}}) {
    EXPECT_EQ(table_text_sizes(c.font_size), c.sizes) << c.font_size;
  }
}

TEST(TablePalette, EveryEntryOfBothAppearances) {
  // P0 … P31 as (light, dark), alpha 1 unless written out.
  const std::array<std::pair<const char*, const char*>, 32> expected{{
      {"#f7f7f7ff", "#18181cff"}, {"#f1f1f1ff", "#18222eff"}, {"#e8e8e8ff", "#161c24ff"}, {"#f9f9f9ff", "#1e1e20ff"},
      {"#ffffffff", "#1e1e20ff"}, {"#eeeef0ff", "#2a2a2eff"}, {"#f4f4f6ff", "#303034ff"}, {"#202024ff", "#d2dae2ff"},
      {"#232322ff", "#d2dae2ff"}, {"#88888eff", "#788c9eff"}, {"#ffffffff", "#ffffffff"}, {"#38749cff", "#50a0e6ff"},
      {"#b4823cff", "#c87850ff"}, {"#c6daecff", "#284664ff"}, {"#2c6084ff", "#64a0d2ff"}, {"#8c3c64ff", "#b48ca0ff"},
      {"#d2e4f4ff", "#23466eff"}, {"#ffec8cff", "#3c5032ff"}, {"#ffc832ff", "#506e3cff"}, {"#e8e8e8ff", "#37373cff"},
      {"#d4d4d8ff", "#3e3e44ff"}, {"#ececeeff", "#323237ff"}, {"#00000012", "#00000066"}, {"#808086ff", "#8296a8ff"},
      {"#38749cff", "#64829eff"}, {"#a4a4aaff", "#5a6e82ff"}, {"#38749cff", "#648cc8ff"}, {"#ecedf0ff", "#232326ff"},
      {"#fafafaff", "#232326ff"}, {"#eeeeeeff", "#1a2430ff"}, {"#e0e0e0ff", "#26303cff"}, {"#f8f8f8ff", "#121a24ff"},
  }};
  // The index is part of the contract, because views pick colours by number, such as current()[4].
  // Moving an entry breaks them even when the set of colours stays the same.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(hex_of(TablePalette::light()[i]), expected[i].first) << "P" << i;
    EXPECT_EQ(hex_of(TablePalette::dark()[i]), expected[i].second) << "P" << i;
  }
  // The two see-through entries are also checked as floats, since hex text rounds: 0.07 * 255 =
  // 17.85 prints as 12 hex, and 0.40 * 255 = 102 prints as 66 hex.
  EXPECT_FLOAT_EQ(TablePalette::light()[22].a, 0.07f);
  EXPECT_FLOAT_EQ(TablePalette::dark()[22].a, 0.40f);
}

TEST(TablePalette, AChangedAppearanceShowsInTheNextFrame) {
  // A view that reads the palette while it builds, as the table does: nothing may hold the colour of the frame
  // before.
  const auto view = [] {
    // A lambda rather than a stored element, because the palette is read while the tree is built.
    // Calling it again after the switch is what picks up the dark colours.
    return Element{container(option_chip("Done", "#bfe0c4", 13))
                       .width(Fill)
                       .height(Fill)
                       .style(plain_background_style(TablePalette::current()[4]))};
  };
  // Must come before view() is called below, so that the first tree is built with the light
  // palette.
  Appearance light{false};
  Simulator sim{view(), {120, 40}, test::font()};
  const auto before = sim.draw_calls();
  // White can come only from palette entry 4 here: the chip's own light colours are #bfe0c4 for
  // the box and #3a2a2a for the label.
  EXPECT_EQ(count_containing(before, "#ffffffff"), 1u);
  ui_extensions::set_dark_mode(true);
  // The same simulator gets the new tree, so state that it carries from one frame to the next
  // would show up as a stale colour. A fresh simulator would hide that.
  sim.rebuild(view());
  const auto after = sim.draw_calls();
  // Position, size and colour are matched together: the background covers the full 120x40 window
  // in the dark value of entry 4.
  EXPECT_EQ(count_containing(after, "quad 0,0 120x40 #1e1e20ff"), 1u);
  EXPECT_NE(before, after);
}

// ---- icons and option colours ----

TEST(TableIcons, ColumnTypes) {
  // The last four keys fall back to the text icon. Matching is exact, so "Text" with a capital and
  // "multi-select" with a hyphen are unknown keys, just like an empty one.
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"text", "align-left"},       {"number", "hashtag"},          {"select", "focus-line"},
      {"multi_select", "list-unordered"}, {"checkbox", "checkbox-fill"}, {"date", "calendar-line"},
      {"url", "url"},               {"person", "user"},             {"Text", "align-left"},
      {"", "align-left"},           {"relation", "align-left"},     {"multi-select", "align-left"}};
  for (const auto& [key, icon] : cases) EXPECT_EQ(column_type_icon(key), icon) << key;
  // Every column type's icon is one the lookup knows.
  for (const auto& [key, icon] : cases) {
    // The icon names compared above are plain strings, so a misspelt one could match on both
    // sides. An unknown name yields the blank drawing, and differing from it proves that the name
    // resolves.
    EXPECT_NE(icon_svg(icon).bytes(), icon_svg("").bytes()) << key;
  }
}

TEST(TableIcons, ExactlyTheThirtyTwoNamesAreKnown) {
  const auto names = icon_names();
  ASSERT_EQ(names.size(), 32u);
  const auto blank = icon_svg("no-such-icon");
  // The blank drawing is 1x1, which is why a width above 1 in the loop below tells a real icon
  // from it.
  EXPECT_EQ(blank.size(), (Size{1, 1}));
  // A set of string views compares contents, not addresses, so two names with equal drawings
  // collapse into one entry and the count falls below 32. The views outlive the handles they came
  // from, which relies on the lookup handing out the same lasting bytes on each call.
  std::set<std::string_view> documents;
  for (const auto name : names) {
    const auto handle = icon_svg(name);
    EXPECT_NE(handle.bytes(), blank.bytes()) << name;
    EXPECT_GT(handle.size().width, 1) << name;
    // Handed out without a copy: the same bytes every time.
    EXPECT_EQ(handle.bytes().data(), icon_svg(name).bytes().data()) << name;
    documents.insert(handle.bytes());
  }
  EXPECT_EQ(documents.size(), 32u) << "two names share a drawing";
  // The lookup does not trim, change case or match prefixes. "trash-2" belongs to the dialog
  // lookup and is unknown here. Comparing data pointers shows that unknown names share one blank
  // document.
  for (const std::string_view unknown : {"Trash", "", "trash ", "TRASH", "trash-2", "chevron", "url "}) {
    EXPECT_EQ(icon_svg(unknown).bytes().data(), blank.bytes().data()) << unknown;
  }
  // The outline and the filled family keep the look the table expects.
  EXPECT_NE(icon_svg("trash").bytes().find("stroke-width=\"1.5\""), std::string_view::npos);
  EXPECT_NE(icon_svg("letter-case").bytes().find("evenodd"), std::string_view::npos);
  EXPECT_EQ(icon_svg("calendar-line").size(), (Size{24, 24}));
  EXPECT_EQ(icon_svg("check-circle").size(), (Size{640, 640}));
  EXPECT_EQ(icon_svg("circle-minus").size(), (Size{512, 512}));
  EXPECT_EQ(icon_svg("link").size(), (Size{512, 512}));
  EXPECT_EQ(icon_svg("lock-closed").size(), (Size{16, 16}));
  EXPECT_EQ(icon_svg("arrow-up").size(), (Size{16, 16}));
}

TEST(TableIcons, DialogIconsShareTheTableDocuments) {
  // Dialogs use their own names for some drawings: their "trash-2" is the table's "trash". Equal
  // data pointers prove one shared document, where equal contents would also accept a copy.
  EXPECT_EQ(dialog_icon_svg("trash-2").bytes().data(), icon_svg("trash").bytes().data());
  EXPECT_EQ(dialog_icon_svg("check-circle").bytes().data(), icon_svg("check-circle").bytes().data());
  EXPECT_EQ(dialog_icon_svg("user-plus").bytes().data(), icon_svg("user-plus").bytes().data());
  const auto blank = icon_svg("");
  for (const auto name : dialog_icon_names()) EXPECT_NE(dialog_icon_svg(name).bytes(), blank.bytes()) << name;
  EXPECT_EQ(dialog_icon_names().size(), 8u);
  // The mapping is one-way: the table's own name "trash" is unknown to the dialog lookup and gives
  // the blank drawing.
  EXPECT_EQ(dialog_icon_svg("trash").bytes().data(), blank.bytes().data());
  EXPECT_EQ(dialog_icon_svg("folder").size(), (Size{24, 24}));
  EXPECT_EQ(dialog_icon_svg("paper-clip").size(), (Size{20, 20}));
}

TEST(OptionColors, ReadingStoredColourTexts) {
  // Texts that cannot be read give this colour, which is also that of the first palette option.
  // The last check of the test ties the two together.
  const Color fallback = Color::from_rgb8(0xe3, 0xe3, 0xe1);
  const Color e3 = Color::from_rgb8(0xe3, 0xe3, 0xe1);
  // Exactly six hex digits must remain after the leading "#" signs, in either case. Three digits
  // are not expanded, eight are not read as alpha, and spaces are not trimmed. Signs and "0x" are
  // refused although common number parsers accept them. The accented rows are six bytes long, so a
  // length check alone would let them through. One literal is split in two because a hex escape
  // swallows following hex digits, and "\xa9bbc" would become a single escape.
  const std::vector<std::pair<std::string, Color>> cases{
      {"e3e3e1", e3},
      {"#e3e3e1", e3},
      {"#E3E3E1", e3},
      {"##e3e3e1", e3},
      {"#0aFf10", Color::from_rgb8(0x0a, 0xff, 0x10)},
      {"#000000", Color::from_rgb8(0, 0, 0)},
      {"#abc", fallback},
      {"#aabbccdd", fallback},
      {"#aabbcc ", fallback},
      {" #aabbcc", fallback},
      {"#gg0000", fallback},
      {"", fallback},
      {"#", fallback},
      {"#-1a2b3", fallback},
      {"#+1a2b3", fallback},
      {"#0x1a2b", fallback},
      {"#aabb\xc3\xa9", fallback},  // four digits and a two-byte letter
      {"#a\xc3\xa9" "bbc", fallback},  // the letter in the second place
      {"#aab\xc3\xa9" "c", fallback},
  };
  for (const auto& [text, color] : cases) {
    const Color read = parse_option_color(text);
    EXPECT_EQ(read, color) << text;
    // Alpha is checked on its own, so a failure shows whether opacity or the colour itself went
    // wrong. Stored texts carry no alpha, and the result is opaque in the fallback case too.
    EXPECT_EQ(read.a, 1.0f) << text;
  }
  EXPECT_EQ(fallback, parse_option_color(OPTION_COLORS[0].color));
}

TEST(OptionColors, EveryPaletteTextReadsBackExactly) {
  // Both arrays follow the order of OPTION_COLORS. The loop runs to the size of that palette and
  // indexes them, so an entry added there needs its bytes and name added here as well.
  const std::array<std::array<int, 3>, 10> bytes{{{0xe3, 0xe3, 0xe1},
                                                   {0xd4, 0xd4, 0xd2},
                                                   {0xe0, 0xcf, 0xc4},
                                                   {0xf5, 0xc9, 0xa0},
                                                   {0xf5, 0xe0, 0xa0},
                                                   {0xbf, 0xe0, 0xc4},
                                                   {0xbc, 0xd6, 0xf0},
                                                   {0xd4, 0xc4, 0xec},
                                                   {0xf0, 0xc4, 0xdc},
                                                   {0xf0, 0xc0, 0xc0}}};
  const std::array<std::string_view, 10> names{"Default", "Gray", "Brown",  "Orange", "Yellow",
                                               "Green",   "Blue", "Purple", "Pink",   "Red"};
  for (std::size_t i = 0; i < OPTION_COLORS.size(); ++i) {
    EXPECT_EQ(OPTION_COLORS[i].name, names[i]);
    const Color c = parse_option_color(OPTION_COLORS[i].color);
    // Compared without tolerance: a channel must come out as exactly its byte over 255 in float.
    EXPECT_EQ(c, (Color{bytes[i][0] / 255.0f, bytes[i][1] / 255.0f, bytes[i][2] / 255.0f, 1})) << names[i];
    // Stored as the option keeps it: "#" and six lower-case digits.
    EXPECT_EQ(OPTION_COLORS[i].color, to_hex(c).substr(0, 7)) << names[i];
  }
  EXPECT_EQ(parse_option_color("#f0c0c0"), (Color{240 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1}));
}

// ---- width estimates and chips ----

TEST(TableWidths, FitTextToWidth) {
  struct Case {
    std::string text;
    float width;
    float size;
    std::string fitted;
  };
  // At size 10 a character is 5.5 px: 22 px hold 4.
  const std::vector<Case> cases{
      {"", 0, 10, "…"},
      {"abc", 5, 10, "…"},             // less than one character
      {"abc", -30, 10, "…"},
      {"", 22, 10, ""},
      {"abcd", 22, 10, "abcd"},        // exactly the budget
      {"abcde", 22, 10, "abc…"},       // one more: budget − 1 and the ellipsis
      {"ab cd", 22, 10, "ab…"},        // the cut's trailing space goes
      {"a   bcdef", 27.5f, 10, "a…"},  // every trailing space of the cut
      {"   abcdef", 22, 10, "…"},      // a cut of spaces only
      {" ab", 22, 10, " ab"},          // leading space stays
      {"ab\u00a0cd", 22, 10, "ab…"},   // non-breaking space is white space too
      {"éèêëà", 22, 10, "éèê…"},       // accented letters count one each
      {"éèêë", 22, 10, "éèêë"},
      {"😀😀😀😀😀", 22, 10, "😀😀😀…"},  // an emoji counts one
      {"日本語のテキスト", 33, 10, "日本語のテ…"},
      {"abcdef", 11, 10, "a…"},
      {"abcdef", 5.5f, 10, "…"},       // a budget of 1 leaves no character before the ellipsis
      {"abc", 22, 0, "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_text_to_width(c.text, c.width, c.size), c.fitted) << c.text << " in " << c.width;
  }
}

TEST(TableWidths, TruncateLabel) {
  // 200 characters is the longest label left whole. One more and the first 199 are kept with an
  // ellipsis, so the result is again 200 characters long.
  const std::string two_hundred(200, 'x');
  EXPECT_EQ(truncate_label(two_hundred), two_hundred);
  EXPECT_EQ(truncate_label(two_hundred + "y"), std::string(199, 'x') + "…");
  EXPECT_EQ(truncate_label(""), "");
  // Characters, not bytes: 200 two-byte letters stay whole; no trimming before the ellipsis.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "é";
  EXPECT_EQ(truncate_label(accents), accents);
  // 198 letters, three spaces and "z" make 202 characters. The cut at 199 ends in one space, and
  // that space stays, whereas fit_text_to_width would remove it.
  const std::string spaced = std::string(198, 'x') + "   z";
  EXPECT_EQ(truncate_label(spaced), std::string(198, 'x') + " …");
}

TEST(TableWidths, OptionChipWidths) {
  const std::vector<SelectOption> options{{"o1", "Done", "#bfe0c4"},
                                          {"o2", "In progress and waiting for review", "#f5e0a0"},
                                          {"o3", "", "#e3e3e1"},
                                          {"o4", "Été", "#e3e3e1"}};
  // Order and repeats come from this list, not from the options: "o1" is measured twice, and
  // "missing" matches no option and is skipped, so six ids give five widths.
  const std::vector<std::string> ids{"o1", "missing", "o2", "o3", "o4", "o1"};
  // Column 150, size 10: labels fit 110 px, 20 characters.
  const auto widths = option_chip_widths(ids, options, 150, 10);
  // A chip is 16 px plus 5.8 px for each character of its fitted label. The label of "o2" has 34
  // characters and is cut to 19 plus the ellipsis, hence 20. An empty label leaves just the 16 px.
  // Fitting reckons 5.5 px a character at this size and the chip 5.8, so the two factors must not
  // be merged.
  const std::vector<float> expected{16 + 5.8f * 4, 16 + 5.8f * 20, 16, 16 + 5.8f * 3, 16 + 5.8f * 4};
  ASSERT_EQ(widths.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(widths[i], expected[i]) << i;
  EXPECT_TRUE(option_chip_widths({}, options, 150, 10).empty());
  // A column too narrow for any character: the ellipsis alone.
  EXPECT_EQ(option_chip_widths(std::vector<std::string>{"o1"}, options, 40, 10), (std::vector<float>{16 + 5.8f}));
}

TEST(TableWidths, PackChipLines) {
  using Lines = std::vector<std::vector<std::size_t>>;
  struct Case {
    std::vector<float> widths;
    float available;
    Lines lines;
  };
  // Chips are placed in order on the current line. The first costs its width and later ones their
  // width plus a 4 px gap; a chip that no longer fits opens a new line. Filling the room exactly
  // still counts as fitting, and a chip wider than the room gets its own line instead of being
  // dropped. The lines hold indices into the widths, and no chips means no lines.
  const std::vector<Case> cases{
      {{50, 50, 50}, 110, {{0, 1}, {2}}},        // 50 + 54 fits, 104 + 54 does not
      {{}, 100, {}},
      {{200}, 100, {{0}}},                       // too wide: alone
      {{30, 200, 30}, 100, {{0}, {1}, {2}}},
      {{50, 46}, 100, {{0, 1}}},                 // 50 + 50 is exactly the room
      {{50, 47}, 100, {{0}, {1}}},
      {{10, 10, 10, 10, 10}, 38, {{0, 1, 2}, {3, 4}}},  // 10 + 14 + 14 is exactly the room
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pack_chip_lines(c.widths, c.available), c.lines) << c.widths.size() << " chips in " << c.available;
  }
}

// ---- rows of cells ----

const ResizeMessage live = [](std::size_t column, float width) { return column_resizing(column, width); };
// Both callbacks take a column and a width. Their different messages let a test tell widths
// reported during a drag from the one sent on release.
const ResizeMessage commit = [](std::size_t column, float width) { return column_resized(column, width); };

// Blank cells draw nothing, so the quads found in a row's draw calls come from its separators
// alone.
std::vector<Element> cells(std::size_t n) {
  std::vector<Element> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(space(Fill, Fill));
  return out;
}

// Fixed here instead of read from the palette, so the expected strings do not depend on the
// appearance in force.
constexpr Color grid_line = Color::from_rgb8(0xd4, 0xd4, 0xd8);

TEST(TableRow, CellWidthsSeparatorsAndHandles) {
  // A spec holds the width, the smallest and largest width, and whether the column can be resized.
  // The drag tests below rely on the middle two as clamps.
  const std::vector<ColumnSpec> specs{{120, 80, 750, true}, {200, 80, 750, false}};
  // Three cells, two specs: the third is 150 wide with a divider; the second is not resizable.
  Simulator sim{table_row(cells(3), specs, grid_line, live, commit, 36), {800, 36}};
  const auto calls = quads(sim.draw_calls());
  // The handle draws its own centred line; each divider is a 1 px box in the middle of its 5 px slot.
  const std::vector<std::string> expected{
      "quad 122,0 1x36 #d4d4d8ff",
      "quad 327,0 1x36 #d4d4d8ff",
      "quad 482,0 1x36 #d4d4d8ff",
  };
  EXPECT_EQ(calls, expected);
  const auto& row_node = sim.layout();
  // Cells and separators alternate as direct children, so three cells make six nodes. This stops
  // the test before the loop indexes children that do not exist.
  ASSERT_EQ(row_node.children.size(), 6u);
  const std::vector<float> xs{0, 120, 125, 325, 330, 480}, ws{120, 5, 200, 5, 150, 5};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(row_node.children[i].bounds.x, xs[i]) << i;
    EXPECT_EQ(row_node.children[i].bounds.width, ws[i]) << i;
    EXPECT_EQ(row_node.children[i].bounds.height, 36) << i;
  }
  // Only the first separator reacts: a drag on the second and third moves nothing.
  for (const float x : {327.0f, 482.0f}) {
    sim.move_to({x, 10});
    EXPECT_EQ(sim.mouse_interaction(), Interaction::None) << x;
    sim.press();
    sim.move_to({x + 40, 10});
    sim.release();
    EXPECT_TRUE(sim.take_messages().empty()) << x;
  }
  // The counterpart of the loop above: the same simulator does react on the first handle, so the
  // silence there is not caused by the setup.
  sim.move_to({122, 10});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::ResizingHorizontally);
}

TEST(TableRow, WithoutALiveCallbackEverySeparatorIsADivider) {
  const std::vector<ColumnSpec> specs{{100, 80, 750, true}, {100, 80, 750, true}};
  // Both columns are marked resizable and a commit callback is given, yet without the live
  // callback no handle is built. The lines stay where handles would draw them, at 100 + 2 and 205
  // + 2, so the layout does not shift.
  Simulator sim{table_row(cells(2), specs, grid_line, nullptr, commit, 40), {400, 40}};
  EXPECT_EQ(quads(sim.draw_calls()), (std::vector<std::string>{"quad 102,0 1x40 #d4d4d8ff", "quad 207,0 1x40 #d4d4d8ff"}));
  sim.move_to({102, 20});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::None);
  sim.press();
  sim.move_to({160, 20});
  sim.release();
  EXPECT_TRUE(sim.take_messages().empty());
}

TEST(TableRow, ContentIsClippedAndCentredVertically) {
  std::vector<Element> content;
  // The content is wider than its cell, 300 px against 100, to force clipping, and lower, 10 px
  // against 40, to show the centring: (40 - 10) / 2 = 15.
  content.emplace_back(container(space(fixed(300), fixed(10))).style(plain_background_style(Color::black())));
  const std::vector<ColumnSpec> specs{{100, 80, 750, true}};
  Simulator sim{table_row(std::move(content), specs, grid_line, live, commit, 40), {400, 40}};
  const auto calls = sim.draw_calls();
  EXPECT_EQ(count_containing(calls, "layer 0,0 100x40"), 1u);
  // Only the origin is matched, as the clip layer and not the box may do the cutting. The trailing
  // space keeps the match from accepting a longer number such as 150.
  EXPECT_EQ(count_containing(calls, "quad 0,15 "), 1u);
}

// A row of two resizable columns, as the grid builds its header.
struct Drag {
  // The handles span 150 to 155 and 355 to 360. The second column has its own limits of 120 and
  // 400, so clamping with the wrong column's spec would show.
  Simulator sim{table_row(cells(2), std::vector<ColumnSpec>{{150, 80, 750, true}, {200, 120, 400, true}}, grid_line,
                          live, commit, 36),
                {800, 36}};
  // Reading also empties the queue, so a later call returns only what was published since. The
  // tests with two drags depend on this.
  std::vector<DatabaseMessage> messages() { return sim.messages<DatabaseMessage>(); }
};

DatabaseMessage resizing(std::uint64_t column, float width) { return column_resizing(column, width); }
DatabaseMessage resized(std::uint64_t column, float width) { return column_resized(column, width); }

TEST(ColumnResizeHandle, DraggingPublishesClampedWidthsAndReleaseCommitsTheLast) {
  Drag d;
  const float handle = 152;  // the first column's handle: 150 to 155
  d.sim.move_to({handle, 18});
  EXPECT_EQ(d.sim.mouse_interaction(), Interaction::ResizingHorizontally);
  // The press has to be captured, so that what lies around the handle does not act on the same
  // click.
  EXPECT_EQ(d.sim.press(), Status::Captured);
  d.sim.move_to({handle + 40, 18});
  // The cursor has left the handle: the resize cursor stays while dragging.
  EXPECT_EQ(d.sim.mouse_interaction(), Interaction::ResizingHorizontally);
  d.sim.move_to({handle - 100, 18});   // past the minimum
  d.sim.move_to({handle - 500, 18});   // still past it
  // The width is the starting width plus the cursor's distance from the press, clamped afterwards.
  // This move asks for 150 + 900 = 1050 and gives 750; the next one is 10 px from the press and
  // gives 160 at once. Adding up clamped steps would drift away from the cursor.
  d.sim.move_to({handle + 900, 20});   // past the maximum
  d.sim.move_to({handle + 10, 20});
  d.sim.release();
  // One message per move, even when the clamped width repeats, as the two 80s show. The release
  // sends the last width published.
  EXPECT_EQ(d.messages(), (std::vector<DatabaseMessage>{resizing(0, 190), resizing(0, 80), resizing(0, 80),
                                                        resizing(0, 750), resizing(0, 160), resized(0, 160)}));
  // After the release the handle ignores movement. The second list below starts with 155, which
  // shows that this move published nothing.
  d.sim.move_to({600, 18});
  EXPECT_EQ(d.sim.mouse_interaction(), Interaction::None);
  // The next drag starts from the width the handle was built with again (the grid has not rebuilt it).
  d.sim.move_to({handle, 18});
  d.sim.press();
  d.sim.move_to({handle + 5, 18});
  d.sim.release();
  EXPECT_EQ(d.messages(), (std::vector<DatabaseMessage>{resizing(0, 155), resized(0, 155)}));
}

TEST(ColumnResizeHandle, ReleaseWithoutAMoveCommitsTheBuiltWidth) {
  Drag d;
  // First column, its separator, second column, then 2 px into the second handle: 357.
  const float second = 150 + 5 + 200 + 2;
  d.sim.move_to({second, 18});
  d.sim.press();
  d.sim.release();
  EXPECT_EQ(d.messages(), (std::vector<DatabaseMessage>{resized(1, 200)}));
  // A drag that moved before, then a press and release without a move: the built width, not the earlier drag's.
  d.sim.press();
  d.sim.move_to({second + 300, 18});
  d.sim.release();
  d.sim.move_to({second, 18});
  d.sim.press();
  d.sim.release();
  // 200 + 300 = 500 is clamped to 400, the second column's maximum. The last entry is 200 because
  // a press forgets the width left by the previous drag; otherwise a plain click would commit 400
  // again.
  EXPECT_EQ(d.messages(), (std::vector<DatabaseMessage>{resizing(1, 400), resized(1, 400), resized(1, 200)}));
}

TEST(ColumnResizeHandle, OnlyTheLeftButtonInsideStartsADragAndNoCommitCallbackMeansNoCommit) {
  Drag d;
  d.sim.move_to({100, 18});  // inside the first cell, not on the handle
  d.sim.press();
  d.sim.move_to({140, 18});
  d.sim.release();
  d.sim.move_to({152, 18});
  // A right press on the handle itself must not start a drag, so neither the move nor the release
  // after it publishes anything.
  d.sim.press(mouse::Button::Right);
  d.sim.move_to({170, 18});
  d.sim.release(mouse::Button::Right);
  EXPECT_TRUE(d.messages().empty());

  // Only the live callback decides whether a handle exists. Without a commit callback the drag
  // still reports 150 + 10 = 160, and the release sends nothing.
  Simulator sim{table_row(cells(1), std::vector<ColumnSpec>{{150, 80, 750, true}}, grid_line, live, nullptr, 36),
                {400, 36}};
  sim.move_to({152, 18});
  sim.press();
  sim.move_to({162, 18});
  sim.release();
  EXPECT_EQ(sim.messages<DatabaseMessage>(), (std::vector<DatabaseMessage>{resizing(0, 160)}));
}

TEST(EdgeShadows, StripsFadeInwardsAndLeaveTheScrollbarUncovered) {
  const Color shadow{0, 0, 0, 0.07f};
  // Builds a new element per call, since each simulator below takes over its own. The white
  // background gives the pixel checks a known 255 to compare with.
  const auto content = [] {
    return Element{container(space(Fill, Fill)).width(fixed(300)).height(fixed(100)).style(
        plain_background_style(Color::white()))};
  };
  // Neither flag: the element itself.
  Simulator plain{with_edge_shadows(content(), false, false, shadow), {300, 100}};
  // One quad and nothing else: with both flags off no empty strips or wrappers are drawn over the
  // content.
  EXPECT_EQ(plain.draw_calls(), (std::vector<std::string>{"quad 0,0 300x100 #ffffffff"}));

  Simulator both{with_edge_shadows(content(), true, true, shadow), {300, 100}};
  // Strips are 16 px wide, and 10 px shorter than the content, which leaves the bottom rows to the
  // scrollbar. The right one starts at 300 - 16 = 284. Both gradients run left to right, so the
  // right strip has its stops swapped to be darkest at the outer edge.
  EXPECT_EQ(both.draw_calls(), (std::vector<std::string>{
                                   "quad 0,0 300x100 #ffffffff",
                                   "quad 0,0 16x90 gradient(1.5708 0:#00000012 1:#00000000)",
                                   "quad 284,0 16x90 gradient(1.5708 0:#00000000 1:#00000012)",
                               }));
  Simulator right{with_edge_shadows(content(), false, true, shadow), {300, 100}};
  EXPECT_EQ(right.draw_calls(), (std::vector<std::string>{
                                    "quad 0,0 300x100 #ffffffff",
                                    "quad 284,0 16x90 gradient(1.5708 0:#00000000 1:#00000012)",
                                }));
  // Rendered: the left edge darker than inside, the bottom 10 rows untouched.
  const auto image = both.render();
  // Pixels are four bytes each in rows of 300, and this picks the first byte. Black over white
  // darkens the colour channels alike, so one channel is enough.
  const auto red = [&](int x, int y) { return image.pixels[(static_cast<std::size_t>(y) * 300 + x) * 4]; };
  EXPECT_LT(red(0, 50), red(15, 50));
  EXPECT_LT(red(299, 50), red(284, 50));
  // Row 95 lies below the strips, which end at 90, so it keeps the plain white of the content.
  EXPECT_EQ(red(0, 95), 255);
  EXPECT_EQ(red(299, 95), 255);
  EXPECT_EQ(red(150, 50), 255);
}

// ---- chips, icons and avatars ----

TEST(OptionChip, ColoursInBothAppearances) {
  struct Case {
    bool dark;
    std::string color_text;
    std::string background;
    std::string text;
  };
  // In light mode the box has the option's colour and the text is a fixed dark brown. In dark mode
  // the text takes the option's colour and the box 0.3 of it: for #f0c0c0, 240 * 0.3 = 72 is 48
  // hex and 192 * 0.3 = 57.6 rounds to 3a. Texts that cannot be read behave like #e3e3e1 in both.
  const std::vector<Case> cases{
      {false, "#e3e3e1", "#e3e3e1ff", "#3a2a2aff"},
      {true, "#e3e3e1", to_hex({0.3f * 227 / 255, 0.3f * 227 / 255, 0.3f * 225 / 255, 1}), "#e3e3e1ff"},
      {false, "#f0c0c0", "#f0c0c0ff", "#3a2a2aff"},
      {true, "#f0c0c0", "#483a3aff", "#f0c0c0ff"},
      {false, "not a colour", "#e3e3e1ff", "#3a2a2aff"},
      {true, "", to_hex({0.3f * 227 / 255, 0.3f * 227 / 255, 0.3f * 225 / 255, 1}), "#e3e3e1ff"},
  };
  for (const auto& c : cases) {
    Appearance appearance{c.dark};
    Simulator sim{option_chip("Done", c.color_text, 13), {200, 40}, test::font()};
    const auto calls = sim.draw_calls();
    // A chip is exactly one box and one text, in that order. The checks below index both calls, so
    // a wrong count has to end the test here.
    ASSERT_EQ(calls.size(), 2u) << c.color_text;
    EXPECT_EQ(calls[0].rfind("quad 0,0 ", 0), 0u) << calls[0];
    EXPECT_NE(calls[0].find(c.background + " radius=4,4,4,4"), std::string::npos) << calls[0];
    // The label starts 8 px in; twice that is the 16 px option_chip_widths adds to the label, so
    // changing the padding means changing the estimate too.
    EXPECT_EQ(calls[1], "text \"Done\" at 8,2 " + c.text) << c.color_text;
  }
  EXPECT_NEAR(0.3f * 227 / 255, 0.267f, 0.001f);
}

TEST(TintedIcons, SizeAndTintWithAlphaKept) {
  const Color tint{0.2f, 0.4f, 0.6f, 0.5f};
  // The second icon starts at 14 and the third at 14 + 15 = 29, as small icons are 15 px. The
  // unknown name still takes its 15 px and draws the blank document, so a bad name does not shift
  // its neighbours.
  Simulator sim{row(tinted_icon("calendar-line", tint, 14), small_icon("plus", tint), small_icon("Nope", tint)),
                {100, 20}};
  // The length of the document stands in for the drawing. The tint's alpha of 0.5 appears as 80
  // hex, while the separate opacity stays 1, so transparency is not applied twice.
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "svg " + std::to_string(icon_svg("calendar-line").bytes().size()) +
                                      " bytes in 0,0 14x14 tint=#33669980 opacity=1",
                                  "svg " + std::to_string(icon_svg("plus").bytes().size()) +
                                      " bytes in 14,0 15x15 tint=#33669980 opacity=1",
                                  "svg " + std::to_string(icon_svg("").bytes().size()) +
                                      " bytes in 29,0 15x15 tint=#33669980 opacity=1",
                              }));
}

// Each of the 32 icons at 14 and 15 px paints only its tint, keeping the drawing's transparency (drawn over the
// white page, every pixel is white mixed with the tint by one coverage); the unknown names paint nothing.
TEST(TintedIcons, EachIconPaintsOnlyItsTint) {
  const std::array<int, 3> tint{0x38, 0x74, 0x9c};
  const Color tint_color = Color::from_rgb8(0x38, 0x74, 0x9c);
  for (const float size : {14.0f, 15.0f}) {
    const auto coverage_counts = [&](std::string_view name) {
      Simulator sim{tinted_icon(name, tint_color, size), {size, size}};
      const auto image = sim.render();
      std::pair<std::size_t, std::size_t> painted_partial{0, 0};
      for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
        // Coverage is worked out from red, the channel where this tint is furthest from white (199
        // steps, against 139 and 99), so rounding matters least. Half coverage gives red 155.5 and
        // must then give green 185.5 and blue 205.5; the tolerance of 6 absorbs rounding.
        const double coverage = (255.0 - image.pixels[p]) / (255.0 - tint[0]);
        for (std::size_t c = 1; c < 3; ++c) {
          const double expected = 255.0 - coverage * (255.0 - tint[c]);
          EXPECT_NEAR(image.pixels[p + c], expected, 6.0) << name << " at " << size << ": a pixel off the tint";
        }
        if (coverage > 0.02) ++painted_partial.first;
        // Pixels that are neither blank nor solid are the smoothed edges. An icon drawn with hard
        // edges would pass the colour check but leave this count at 0.
        if (coverage > 0.02 && coverage < 0.98) ++painted_partial.second;
      }
      return painted_partial;
    };
    for (const auto name : icon_names()) {
      const auto [painted, partial] = coverage_counts(name);
      EXPECT_GT(painted, 8u) << name << " at " << size;
      EXPECT_GT(partial, 0u) << name << " at " << size << ": no anti-aliased edge kept";
    }
  }
}

// Works out the expected colour indices in a separate Node process, so the C++ hash is checked
// against a second implementation. Names go through a file, one per line, which spares them shell
// quoting but means a name must not contain a newline. The process id in the folder name keeps
// parallel runs apart.
std::vector<std::size_t> node_avatar_indices(const std::vector<std::string>& names) {
  const auto folder = std::filesystem::temp_directory_path() / ("varlo_avatar_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    // The surrounding block closes the stream before Node starts; without it the names could still
    // sit in the buffer.
    std::ofstream out(folder / "names.txt", std::ios::binary);
    for (const auto& name : names) out << name << '\n';
  }
  // The hash is h * 31 + byte over the UTF-8 bytes, kept to 32 unsigned bits by imul and the
  // shift, then taken modulo 10. For "x" it is 120, giving index 0. The slice drops the empty
  // piece after the last newline. The script uses only single quotes because the shell command
  // wraps it in double quotes.
  const std::string script =
      "const fs=require('fs');"
      "const names=fs.readFileSync(process.argv[1],'utf8').split('\\n').slice(0,-1);"
      "for(const n of names){let h=0;for(const b of Buffer.from(n,'utf8')){h=(Math.imul(h,31)+b)>>>0;}"
      "console.log(h%10);}";
  const auto output = test_peers::run_command("node -e \"" + script + "\" '" + (folder / "names.txt").string() + "'");
  std::filesystem::remove_all(folder);
  std::vector<std::size_t> indices;
  std::size_t at = 0;
  // Reads one number per line and counts on the newline console.log puts after each. If the
  // command prints nothing the list stays empty, and the caller's size check reports it.
  while (at < output.size()) {
    const auto end = output.find('\n', at);
    indices.push_back(static_cast<std::size_t>(std::stoul(output.substr(at, end - at))));
    at = end + 1;
  }
  return indices;
}

TEST(PersonAvatar, ColourAgreesWithNodeForEveryKindOfName) {
  // Accents, joined emoji and other scripts show that bytes are hashed rather than characters, and
  // the 300 letters make the hash wrap past 32 bits many times. The blank name counts as a name
  // like the others.
  const std::vector<std::string> names{"Ada Lovelace", "grace brewster hopper", "x", "Zoë Ångström", "Łukasz Żółw",
                                       "🙂 Smile", "👩‍💻", "山田 太郎", "김민준", "   ", "a@example.com",
                                       "Ωmega βeta", std::string(300, 'q')};
  const auto expected = node_avatar_indices(names);
  ASSERT_EQ(expected.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (const bool dark : {false, true}) {
      // The index depends on the name alone. Light and dark mode pick from different lists at the
      // same place, so a person keeps their slot when the appearance changes.
      EXPECT_EQ(avatar_color(names[i], dark), editor_widgets::editor::AVATAR_COLORS.of(dark)[expected[i]])
          << names[i];
    }
  }
  // With no bytes the hash stays 0, which selects the first colour.
  EXPECT_EQ(avatar_color("", false), editor_widgets::editor::AVATAR_COLORS.light[0]);
}

TEST(PersonAvatar, InitialsPictureAndBlankName) {
  Appearance light{false};
  const auto calls_of = [](Element avatar) {
    Simulator sim{std::move(avatar), {40, 40}, test::font()};
    return sim.draw_calls();
  };
  // The radius is half the size of 32, which turns the box into a circle.
  const auto disc = [](std::string_view name) {
    return "quad 0,0 32x32 " + to_hex(avatar_color(name, false)) + " radius=16,16,16,16";
  };
  // Three words give two letters: the initials are those of the first two words, in upper case,
  // and "lovelace" is left out.
  const auto with_initials = calls_of(person_avatar("ada byron lovelace", std::nullopt, 32));
  ASSERT_GE(with_initials.size(), 2u);
  EXPECT_EQ(with_initials[0], disc("ada byron lovelace"));
  EXPECT_EQ(count_containing(with_initials, "text \"AB\""), 1u);
  EXPECT_EQ(count_containing(with_initials, "#ffffffff"), 1u);

  EXPECT_EQ(count_containing(calls_of(person_avatar("grace", std::nullopt, 32)), "text \"G\""), 1u);
  // White space only: no letter, and the colour of its bytes' hash.
  const auto blank = calls_of(person_avatar("   ", std::nullopt, 32));
  EXPECT_EQ(blank[0], disc("   "));
  // Holds both when no text is drawn and when an empty one is; the only thing excluded is a
  // visible letter.
  EXPECT_EQ(count_containing(blank, "text \"\""), count_containing(blank, "text "));

  // 2 x 2 pixels of four bytes make the 16 values. The content does not matter, since the draw
  // call names the image by its id.
  const auto picture = ImageHandle::from_rgba(2, 2, std::vector<std::uint8_t>(16, 200));
  const auto with_picture = calls_of(person_avatar("Ada", picture, 32));
  // The picture replaces the avatar's disc and initials: a single call, with nothing drawn beneath
  // it.
  EXPECT_EQ(with_picture, (std::vector<std::string>{"image #" + std::to_string(picture.id()) + " in 0,0 32x32 opacity=1"}));
}

TEST(MenuItem, EntriesWithAndWithoutSubMenu) {
  const Color label{0.1f, 0.1f, 0.1f, 1}, icon = Color::from_rgb8(0x88, 0x88, 0x8e), hover = Color::from_rgb8(0xec, 0xec, 0xee);
  const auto message = column_resizing(3, 120);
  Simulator sim{column(menu_item("sort-asc", "Sort", true, message, label, icon, hover),
                       menu_item("trash", "Delete", false, message, label, icon, hover))
                    .width(fixed(260)),
                {260, 100}, test::font()};
  auto calls = sim.draw_calls();
  // Two leading icons and one chevron. The next check finds the chevron by the length of its
  // document.
  EXPECT_EQ(count_containing(calls, "svg "), 3u);
  EXPECT_EQ(count_containing(calls, std::to_string(icon_svg("chevron-right").bytes().size()) + " bytes in "), 1u)
      << "only the entry with a sub-menu ends in a chevron";
  EXPECT_EQ(count_containing(calls, "quad "), 2u);
  // At rest both entries have a fully transparent box with the hover shape's radius, so hovering
  // changes only the colour.
  EXPECT_EQ(count_containing(calls, "#00000000 radius=4,4,4,4"), 2u);
  sim.move_to({100, 10});
  calls = sim.draw_calls();
  // Exactly one match: the pointer is over the first entry, and the second must not light up with
  // it.
  EXPECT_EQ(count_containing(calls, to_hex(hover) + " radius=4,4,4,4"), 1u);
  sim.click({100, 10});
  EXPECT_EQ(sim.messages<DatabaseMessage>(), std::vector<DatabaseMessage>{message});
}

TEST(OptionFilter, MatchesLowerCasedLabels) {
  const std::vector<SelectOption> options{{"1", "Done", ""}, {"2", "In Progress", ""}, {"3", "DONE later", ""},
                                          {"4", "İstanbul", ""}};
  // Walks the options the way a caller is meant to: the search moves the iterator past the match
  // it returns, so calling it again continues from there, and a null result ends the loop. Ids
  // come out in option order.
  const auto matches = [&](std::string_view search) {
    std::vector<std::string> ids;
    std::span<const SelectOption> all{options};
    auto next = all.begin();
    while (const auto* option = option_matches_search(next, all.end(), search)) ids.push_back(option->id);
    return ids;
  };
  EXPECT_EQ(matches(""), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(matches("done"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(matches("ss"), (std::vector<std::string>{"2"}));
  // Only the label is lower-cased, so a search with capitals finds nothing, not even the label
  // spelled "DONE later".
  EXPECT_EQ(matches("DONE"), (std::vector<std::string>{}));  // the picker lower-cases the search first
  // Lower-casing "İ" gives two code points, an "i" and a combining dot above, and the search text
  // holds both. A mapping from one character to one would miss this option.
  EXPECT_EQ(matches("i̇stanbul"), (std::vector<std::string>{"4"}));  // full lower-casing of "İ"
}

TEST(SharedStyles, EachStatus) {
  using S = Button::Status;
  // Distinct colours, so that a style that swaps two of its arguments fails.
  const Color c0 = Color::from_rgb8(1, 2, 3), c1 = Color::from_rgb8(4, 5, 6), c2 = Color::from_rgb8(7, 8, 9);
  const Theme theme = Theme::light();
  const auto background = [&](const ButtonStyleFn& f, S s) { return f(theme, s).background; };
  // An explicit transparent background, which is not the same as having none;
  // transparent_button_style is compared with an empty appearance instead.
  const std::optional<Background> clear = Background{Color::transparent()};
  for (const S s : {S::Active, S::Hovered, S::Pressed, S::Disabled}) {
    // Hovering is the one status these styles react to; pressed and disabled buttons look like
    // active ones.
    const bool hovered = s == S::Hovered;
    EXPECT_EQ(transparent_button_style()(theme, s), Button::Appearance{});
    EXPECT_EQ(background(hover_button_style(c0), s), hovered ? Background{c0} : clear);
    EXPECT_EQ(hover_button_style(c0)(theme, s).border, Border::rounded(4));
    // The arguments are the hover fill, the resting fill and the border colour, in that order. The
    // border is the same in the four statuses.
    EXPECT_EQ(background(bordered_hover_button_style(c0, c1, c2), s), Background{hovered ? c0 : c1});
    EXPECT_EQ(bordered_hover_button_style(c0, c1, c2)(theme, s).border, (Border{c2, 1, {10, 10, 10, 10}}));
    // A selected button keeps its selection colour even under the pointer; the hover colour shows
    // only on an unselected one.
    EXPECT_EQ(background(selectable_hover_button_style(c0, c1, true), s), Background{c0});
    EXPECT_EQ(background(selectable_hover_button_style(c0, c1, false), s), hovered ? Background{c1} : clear);
    EXPECT_EQ(selectable_hover_button_style(c0, c1, false)(theme, s).border, Border::rounded(6));
  }
  EXPECT_EQ(plain_background_style(c0)(theme).background, Background{c0});
  EXPECT_EQ(plain_background_style(c0)(theme).border, Border{});
  const Color c3 = Color::from_rgb8(10, 11, 12), c4 = Color::from_rgb8(13, 14, 15);
  // The field looks the same in these states, focus included. The third colour serves both the
  // icon and the placeholder.
  for (const auto status : {InputStatus::active(), InputStatus::hovered(), InputStatus::focused(true),
                            InputStatus::disabled()}) {
    const auto field = text_field_style(c0, c1, c2, c3, c4)(theme, status);
    EXPECT_EQ(field.background, Background{c0});
    EXPECT_EQ(field.border, (Border{c1, 1, {6, 6, 6, 6}}));
    EXPECT_EQ(field.icon_color, c2);
    EXPECT_EQ(field.placeholder_color, c2);
    EXPECT_EQ(field.value_color, c3);
    EXPECT_EQ(field.selection_color, c4);
  }
  const auto card = popup_card_style(c0, c1, c2)(theme);
  EXPECT_EQ(card.background, Background{c0});
  EXPECT_EQ(card.border, (Border{c1, 1, {8, 8, 8, 8}}));
  EXPECT_EQ(card.shadow, (Shadow{c2, {0, 4}, 16}));
  const auto circle = avatar_circle_style(c0, 28)(theme);
  EXPECT_EQ(circle.background, Background{c0});
  // The radius is half the given diameter: 28 / 2 = 14.
  EXPECT_EQ(circle.border, Border::rounded(14));
  // The flag picks between the two colours: true takes the first, false the second.
  EXPECT_EQ(placeholder_text_style(c0, c1, true)(theme).color, c0);
  EXPECT_EQ(placeholder_text_style(c0, c1, false)(theme).color, c1);
}

}  // namespace
}  // namespace app::ui::database_view
