// The table's body cells and title cell: what each type shows read-only and editable, the cuts and chip lines, the
// messages synthetic presses and keys produce (their JSON read back by sqlite3 and node), and reference images.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <shell_command.hpp>

#include "fixture.hpp"
#include "support/appearance_scope.hpp"
#include "state/database_state.hpp"
#include "toolkit/task.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/table_palette.hpp"
#include "ui/database_view/table_pieces.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using sync_lib::SelectOption;
using toolkit::testing::Simulator;
using Message = DatabaseMessage;

using app_test::Appearance;

// The ids are what cell texts refer to; "gone" and "lost" in the cases below are absent here on
// purpose. The third label has 17 characters, one more than fits a chip in a column of 150.
const std::vector<SelectOption> options{{"o1", "Done", "#bfe0c4"},
                                        {"o2", "In progress", "#f5e0a0"},
                                        {"o3", "Seventeen letters", "#e0cfc4"}};

// The names matter to the expectations: "Ada Lovelace" gives the avatar initials "AL" and is long
// enough to be cut.
std::vector<state::PersonEntry> members() {
  return {{"u1", "Ada Lovelace", std::nullopt}, {"u2", "Grace Hopper", std::nullopt}};
}

// One cell's arguments, with the defaults most cases share: a column 150 wide at base size 15, scale 1.
struct Cell {
  std::string type = "text";
  // For the option types this holds option ids, separated by ", " in a multi-select, not the
  // labels drawn.
  std::string text;
  // Person cells take their ids from here; the text serves them as a fallback when this does not
  // parse and the cell is read-only.
  std::string json;
  bool is_read_only = false;
  // The width render_cell is told, which decides the cuts. The width the cell is laid out in is
  // set apart from it, by scene.
  float width = 150;
  std::string name = "Notes";
  std::string date_format = "mdy";
  bool include_time = false;
  float scale = 1;
  float base = 15;
};

std::vector<state::PersonEntry> cell_members = members();

// The row is "r1" and the column "c1" in each cell made here, and the message tests expect those
// ids back. The palette is read at the call, so the appearance in force at that moment decides the
// colours.
Element build(const Cell& c) {
  const auto& palette = TablePalette::current();
  return render_cell(palette, palette[20], CellColumn{"c1", c.name, c.type}, options, "r1", c.text, c.json,
                     c.is_read_only, cell_members, c.date_format, c.include_time, c.scale, c.width, c.base);
}

// The cell in a window with room below it (for a press elsewhere).
Element scene(Element cell, float width = 150) {
  // In the 140 high window this leaves y = 120 on empty ground, which is where CellFixture presses
  // to leave the cell.
  return column(container(std::move(cell)).width(fixed(width)), space(Fill, fixed(60))).width(Fill).height(Fill);
}

// The texts drawn, each with its colour ("Done #3a2a2aff"); empty texts left out.
std::vector<std::string> drawn_texts(Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& call : sim.draw_calls()) {
    // A call reads like: text "Done" at 8,10 ... #3a2a2aff. The content starts after the 6
    // characters of the opening, ends at the quote before " at ", and the colour is whatever
    // follows the last space.
    if (!call.starts_with("text \"")) continue;
    const auto end = call.find("\" at ");
    const std::string content = call.substr(6, end - 6);
    // An empty input may still draw a text of no characters, and dropping it lets an empty cell
    // compare equal to an empty list.
    if (content.empty()) continue;
    out.push_back(content + " " + call.substr(call.rfind(' ') + 1));
  }
  return out;
}

// The cell laid out 150 wide whatever column width it is given, so that every cut shows.
std::vector<std::string> drawn_texts(const Cell& c) {
  Simulator sim{scene(build(c)), {320, 140}, test::font()};
  return drawn_texts(sim);
}

// The check box's shapes: "checked" when it is filled with the accent, "unchecked" for the muted outline alone.
std::string check_box_state(const Cell& c) {
  Simulator sim{scene(build(c)), {320, 140}, test::font()};
  // The colours are joined in drawing order, 9 characters each ("#" and 8 hex digits), so an
  // extra, missing or reordered shape changes the string.
  std::string fills, strokes;
  for (const auto& call : sim.draw_calls()) {
    if (call.starts_with("fill ")) fills += call.substr(5, 9) + ";";
    if (call.starts_with("stroke ")) strokes += call.substr(7, 9) + ";";
  }
  // Checked means exactly one fill, then the outline in the same accent and after it the mark in
  // white.
  if (fills == "#38749cff;" && strokes == "#38749cff;#ffffffff;") return "checked";
  if (fills.empty() && strokes == "#88888eff;") return "unchecked";
  // For other shapes the collected colours are returned, so the failed comparison prints what was
  // drawn.
  return "fills " + fills + " strokes " + strokes;
}

// Colours of the light appearance as the simulator writes them, red, green, blue and alpha. The
// placeholder is the ink with its alpha lowered to 66, so a change of the ink has to be made in
// both.
constexpr const char* ink = "#202024ff";
constexpr const char* muted = "#88888eff";
constexpr const char* link = "#2c6084ff";
constexpr const char* placeholder = "#20202466";
constexpr const char* chip_ink = "#3a2a2aff";

// Builds the same "text colour" form that drawn_texts returns; the two must stay in step.
std::string with(const std::string& text, const char* color) { return text + " " + color; }

TEST(RenderCell, EveryTypeReadOnlyAndEditableShowsItsContent) {
  Appearance light{false};
  const std::string ada = R"({"type":"Person","value":["u1"]})";
  const std::string stranger = R"({"type":"Person","value":["0123456789abcdef",7]})";
  // Expected texts stand in drawing order, one list for each mode, because an editable cell may
  // show a prompt where the read-only one stays blank.
  struct Case {
    std::string type;
    std::string text;
    std::string json;
    std::vector<std::string> read_only;
    std::vector<std::string> editable;
  };
  // Option ids without an option fall back to the raw text when read-only and to nothing when
  // editable. One known id is enough to end the fallback: "o2, gone, o1" shows two chips, in the
  // order of the text and not of the options. A date that does not parse keeps its text in both
  // modes, while an unreadable person value turns into the prompt once editable.
  const std::vector<Case> cases{
      {"text", "", "", {}, {with("Notes", placeholder)}},
      {"text", "hello", "", {with("hello", ink)}, {with("hello", ink)}},
      {"number", "", "", {}, {}},
      {"number", "12.5", "", {with("12.5", ink)}, {with("12.5", ink)}},
      {"rating", "5 stars", "", {with("5 stars", ink)}, {with("5 stars", ink)}},
      {"select", "", "", {}, {}},
      {"select", "o1", "", {with("Done", chip_ink)}, {with("Done", chip_ink)}},
      {"select", "gone", "", {with("gone", ink)}, {}},
      {"multi_select", "", "", {}, {}},
      {"multi_select", "o2, gone, o1", "", {with("In progress", chip_ink), with("Done", chip_ink)},
       {with("In progress", chip_ink), with("Done", chip_ink)}},
      {"multi_select", "gone, lost", "", {with("gone, lost", ink)}, {}},
      {"date", "", "", {}, {with("Pick a date\u2026", muted)}},
      {"date", "2024-03-05", "", {with("03/05/2024", ink)}, {with("03/05/2024", ink)}},
      {"date", "soon", "", {with("soon", ink)}, {with("soon", ink)}},
      {"url", "", "", {}, {with("Add URL\u2026", muted)}},
      {"url", "https://example.com/a", "", {with("https://exampl\u2026", link)}, {with("https://exampl\u2026", link)}},
      {"url", "a.io", "", {with("a.io", link)}, {with("a.io", link)}},
      {"person", "", "", {}, {with("Add person\u2026", muted)}},
      // The name cut to 150 − 80 = 70 at chip size 12 (10 characters); the avatar takes the whole name.
      {"person", "u1", ada, {"AL #ffffffff", with("Ada Lovel\u2026", ink)}, {"AL #ffffffff", with("Ada Lovel\u2026", ink)}},
      // An unknown person by the first 8 characters of the id (an initials avatar of them); other elements skipped.
      {"person", "0123456789abcdef", stranger, {"0 #ffffffff", with("01234567", ink)}, {"0 #ffffffff", with("01234567", ink)}},
      {"person", "not json", "not json", {with("not json", ink)}, {with("Add person\u2026", muted)}},
      {"person", "", R"({"type":"Person","value":[1,2]})", {}, {with("Add person\u2026", muted)}},
  };
  // Both modes run over one list, and the failure message names the type, text and mode, since the
  // loop would otherwise hide which case failed.
  for (const auto& c : cases) {
    for (const bool is_read_only : {true, false}) {
      const Cell cell{.type = c.type, .text = c.text, .json = c.json, .is_read_only = is_read_only};
      EXPECT_EQ(drawn_texts(cell), is_read_only ? c.read_only : c.editable)
          << c.type << " \"" << c.text << "\" " << (is_read_only ? "read-only" : "editable");
    }
  }
}

TEST(RenderCell, CheckBoxesShowTheMarkOnlyForTheCheckedText) {
  Appearance light{false};
  for (const bool is_read_only : {true, false}) {
    // The comparison is with the exact mark: "true" and a mark followed by a space both count as
    // unchecked.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"\u2713", "checked"}, {"", "unchecked"}, {"true", "unchecked"}, {"\u2713 ", "unchecked"}}) {
      EXPECT_EQ(check_box_state({.type = "checkbox", .text = text, .is_read_only = is_read_only}), expected)
          << text << (is_read_only ? " read-only" : " editable");
    }
  }
}

// The cut follows the width passed to render_cell while the layout stays 150 wide, so even the
// column of 40 has its label drawn. There 40 less the 40 kept free leaves 0, no character fits,
// and the ellipsis is shown all the same.
TEST(RenderCell, CutsFollowTheColumnWidth) {
  Appearance light{false};
  // A select label of 17 characters in 150 at chip size 12: floor(110 / 6.6) = 16 fit, so 15 and "…".
  EXPECT_EQ(drawn_texts({.type = "select", .text = "o3", .is_read_only = true}),
            std::vector<std::string>{with("Seventeen lette\u2026", chip_ink)});
  // Scale 1.25 gives chips of size 15: floor(110 / 8.25) = 13.
  EXPECT_EQ(drawn_texts({.type = "select", .text = "o3", .is_read_only = true, .scale = 1.25f}),
            std::vector<std::string>{with("Seventeen le\u2026", chip_ink)});
  // No room at all: "…" alone.
  EXPECT_EQ(drawn_texts({.type = "select", .text = "o1", .is_read_only = true, .width = 40}),
            std::vector<std::string>{with("\u2026", chip_ink)});
  EXPECT_EQ(drawn_texts({.type = "url", .text = "https://example.com", .is_read_only = true, .width = 24}),
            std::vector<std::string>{with("\u2026", link)});
  // Text cells are never cut: they wrap.
  const std::string long_text = "a long note that runs well past the width of its column";
  // Wrapped text may be drawn in several calls, so the pieces are joined before the search. Their
  // colours are joined in too, which does no harm as just the absence of an ellipsis is checked.
  std::string shown;
  for (const auto& t : drawn_texts({.type = "text", .text = long_text, .is_read_only = true})) shown += t;
  EXPECT_EQ(shown.find("\u2026"), std::string::npos);
}

TEST(RenderCell, ChipsBreakIntoLinesWithinTheColumn) {
  Appearance light{false};
  // Labels of 6 characters at chip size 12 are 16 + 0.58 × 12 × 6 = 57.8 wide: two fit in 150 − 24 = 126
  // (57.8 + 61.8 = 119.5), the third starts a second line.
  static const std::vector<SelectOption> six{{"a", "Alpha1", "#bfe0c4"}, {"b", "Bravo2", "#bfe0c4"},
                                             {"c", "Charl3", "#bfe0c4"}};
  const auto& palette = TablePalette::current();
  // A third chip would need 119.5 + 61.8 = 181.3 of the 126 available, hence the break after the
  // second. Both modes must break at the same place.
  for (const bool is_read_only : {true, false}) {
    Simulator sim{scene(render_cell(palette, palette[20], CellColumn{"c1", "Tags", "multi_select"}, six, "r1",
                                    "a, b, c", "", is_read_only, {}, "full", false, 1, 150, 15)),
                  {320, 140}, test::font()};
    std::vector<std::pair<float, float>> positions;
    for (const auto& call : sim.draw_calls()) {
      if (!call.starts_with("text \"")) continue;
      float x = 0, y = 0;
      // The position follows the 5 characters of the separator as "x,y". Requiring 2 parsed
      // numbers stops the test if that form changes, instead of comparing zeros.
      ASSERT_EQ(std::sscanf(call.substr(call.find("\" at ") + 5).c_str(), "%f,%f", &x, &y), 2) << call;
      positions.emplace_back(x, y);
    }
    ASSERT_EQ(positions.size(), 3u);
    // Positions are compared with one another and not with fixed coordinates, so padding can
    // change without touching the test: the first two share a line from left to right, the third
    // lies lower at the left edge of the first.
    EXPECT_EQ(positions[0].second, positions[1].second);
    EXPECT_LT(positions[0].first, positions[1].first);
    EXPECT_GT(positions[2].second, positions[0].second);
    EXPECT_EQ(positions[2].first, positions[0].first);
  }
}

// ---- messages ----

// A cell in a simulator; typing goes through the input as the user's keys would.
class CellFixture {
 public:
  // The scene is built from the member cell_, since the parameter has been moved from by then.
  explicit CellFixture(Cell cell) : cell_(std::move(cell)), sim_(scene(build(cell_)), {320, 140}, test::font()) {}

  void click_cell() { sim_.click({60, 20}); }
  void click_elsewhere() { sim_.click({60, 120}); }
  // Key by key, one character each.
  void type(std::string_view text) {
    // The length is in bytes of one character, so "é" goes out as a single press of 2 bytes and
    // the emoji as one of 4. Splitting by byte would send broken UTF-8.
    while (!text.empty()) {
      const auto length = first_characters(text, 1).size();
      const std::string character{text.substr(0, length)};
      sim_.key_press(keyboard::Key{character}, {}, character);
      text.remove_prefix(length);
    }
  }
  // The whole text at once, as an input method hands over what it composed.
  void commit(std::string text) { sim_.send(input_method::Event{input_method::Commit{std::move(text)}}); }
  void key(keyboard::Named named) { sim_.key_press(keyboard::Key{named}); }
  // The next frame with the text the table would pass while the cell holds the pending edit.
  void show(std::string text) {
    // The rebuilt scene keeps the input's focus and cursor: tests go on typing after this call
    // without pressing the cell again.
    cell_.text = std::move(text);
    sim_.rebuild(scene(build(cell_)));
  }
  // Hands over what was sent since the previous call. Tests therefore call it and drop the result
  // to clear the messages of a set-up step.
  std::vector<Message> messages() { return sim_.messages<Message>(); }
  Simulator& sim() { return sim_; }

 private:
  // Must stay declared before sim_: members are initialised in declaration order, and sim_ is
  // built from this one.
  Cell cell_;
  Simulator sim_;
};

// Picks the messages holding one alternative of the variant, in the order sent, so a test can
// ignore the other kinds that a press or key brings with it.
template <class Kind>
std::vector<Kind> of_kind(const std::vector<Message>& messages) {
  std::vector<Kind> out;
  for (const auto& m : messages) {
    if (const auto* kind = std::get_if<Kind>(&m.value)) out.push_back(*kind);
  }
  return out;
}

// The last CellInput of a batch of messages; fails the test when there is none.
Message::CellInput last_input(const std::vector<Message>& messages) {
  // Typing a piece key by key sends an input message per key with the text so far, and the last
  // one holds the whole.
  const auto inputs = of_kind<Message::CellInput>(messages);
  if (inputs.empty()) {
    // ADD_FAILURE and an empty result stand in for an ASSERT, which can only be used in functions
    // returning void. The caller carries on and its own checks fail as well.
    ADD_FAILURE() << "no CellInput among " << messages.size() << " messages";
    return {};
  }
  return inputs.back();
}

std::string hex_of(std::string_view bytes) {
  std::string out;
  // Read as unsigned char so that bytes above 7F give two digits: "é" becomes C3A9. Upper case
  // matches what sqlite's hex() writes.
  for (const unsigned char c : bytes) out += fmt::format("{:02X}", c);
  return out;
}

std::filesystem::path scratch_file(const std::string& name) {
  // The process id keeps two test runs at the same time from overwriting each other's file.
  return std::filesystem::temp_directory_path() / fmt::format("varlo_cells_{}_{}", ::getpid(), name);
}

// What sqlite3 reads as "$.value" from each JSON text, as hexadecimal bytes (so that line breaks survive).
std::vector<std::string> sqlite_values(const std::vector<std::string>& jsons) {
  const auto path = scratch_file("read.sql");
  {
    // The inner block closes the stream, and so writes out its buffer, before sqlite3 opens the
    // file.
    std::ofstream sql(path);
    for (const auto& json : jsons) {
      std::string quoted;
      // A quote inside an SQL string literal is doubled: it's is written as it''s. Backslashes
      // stay as they are, since SQL gives them no meaning and the JSON reader must see them.
      for (const char c : json) quoted += c == '\'' ? std::string{"''"} : std::string{c};
      sql << "SELECT hex(json_extract('" << quoted << "', '$.value'));\n";
    }
  }
  const auto output = test_peers::run_command(fmt::format("sqlite3 :memory: < '{}'", path.string()));
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    // A last line without a line break is taken to the end of the output, and a closing line break
    // adds no empty line, so the count equals the number of SELECTs that gave a row.
    const auto end = output.find('\n', start);
    lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

TEST(RenderCellMessages, TypedTextReadsBackInSqliteAsTyped) {
  // Each piece typed at the end of what the cell showed, the table passing the edit back as the cell text.
  const std::vector<std::string> pieces{"say \"hi\"", "C:\\temp\\", "caf\u00e9 \U0001F600", "it's"};
  CellFixture cell{{}};
  cell.click_cell();
  std::vector<std::string> jsons, typed;
  std::string shown;
  for (const auto& piece : pieces) {
    cell.type(piece);
    const auto input = last_input(cell.messages());
    EXPECT_EQ(input.row_id, "r1");
    EXPECT_EQ(input.column_id, "c1");
    shown += piece;
    EXPECT_EQ(input.text, shown);
    jsons.push_back(input.value);
    typed.push_back(shown);
    cell.show(shown);
  }
  // A line break can come from an input method: the input keeps it.
  cell.commit("\nend");
  const auto pasted = last_input(cell.messages());
  jsons.push_back(pasted.value);
  // The expected text is the one the input reports, as the point here is that JSON and text agree.
  // The check below makes sure the break really survived, or the comparison would prove nothing
  // about it.
  typed.push_back(pasted.text);
  EXPECT_NE(pasted.text.find('\n'), std::string::npos);

  std::vector<std::string> expected;
  for (const auto& text : typed) expected.push_back(hex_of(text));
  // Both sides are hexadecimal and in typing order, five values in all: four typed pieces and the
  // committed one.
  EXPECT_EQ(sqlite_values(jsons), expected);
  for (const auto& json : jsons) EXPECT_TRUE(json.starts_with(R"({"type":"Text","value":")")) << json;
}

TEST(RenderCellMessages, NumberFilter) {
  struct Case {
    std::string typed;
    // The number as it must stand in the JSON, kept as text so that its form is compared and not
    // just its value.
    std::optional<std::string> number;  // none: Noop
    // The text the message carries back for display, which keeps what the number loses, such as
    // the zeros of "007" or the point of "1.".
    std::string shown;
  };
  // Characters other than digits, point and minus are dropped first: "1,5" and "1e5" both become
  // 15, and the Arabic digits leave nothing, which counts as 0 like an empty text. What remains
  // must be one finite number, so "5-3", "1.2.3" and a lone "-" or "." give Noop, as do 400 nines,
  // which exceed the largest double. "-0" is sent as 0 while its text stays.
  const std::vector<Case> cases{
      {"12a", "12", "12"},       {"1,5", "15", "15"},    {"", "0", ""},           {"-", std::nullopt, ""},
      {"007", "7", "007"},        {".5", "0.5", ".5"},    {"1.", "1", "1."},       {"-3.5", "-3.5", "-3.5"},
      {"1.2.3", std::nullopt, ""}, {"5-3", std::nullopt, ""}, {".", std::nullopt, ""}, {"-.5", "-0.5", "-.5"},
      {"--5", std::nullopt, ""}, {"1e5", "15", "15"},   {"+4", "4", "4"},       {"0.00001", "0.00001", "0.00001"},
      {"-0", "0", "-0"},         {"\u0661\u0662", "0", ""}, {std::string(400, '9'), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The whole text arrives at once into the empty input.
    CellFixture cell{{.type = "number"}};
    cell.click_cell();
    // Drops the messages of the press, so that the single Noop counted below can only come from
    // the commit.
    cell.messages();
    cell.commit(c.typed);
    const auto messages = cell.messages();
    if (!c.number) {
      EXPECT_EQ(of_kind<Message::CellInput>(messages).size(), 0u) << c.typed;
      EXPECT_EQ(of_kind<Message::Noop>(messages).size(), 1u) << c.typed;
      continue;
    }
    const auto input = last_input(messages);
    EXPECT_EQ(input.value, fmt::format(R"({{"type":"Number","value":{}}})", *c.number)) << c.typed;
    EXPECT_EQ(input.text, c.shown) << c.typed;
  }
}

TEST(RenderCellMessages, ClearingANumberCellSendsZero) {
  CellFixture cell{{.type = "number", .text = "7"}};
  cell.click_cell();
  // The cursor goes to the end first, so Backspace removes the 7 wherever the press had placed it.
  cell.key(keyboard::Named::End);
  cell.key(keyboard::Named::Backspace);
  const auto input = last_input(cell.messages());
  EXPECT_EQ(input.value, R"({"type":"Number","value":0})");
  EXPECT_EQ(input.text, "");
}

TEST(RenderCellMessages, TypingOnePointFiveKeyByKeyKeepsThePoint) {
  CellFixture cell{{.type = "number"}};
  cell.click_cell();
  std::vector<std::string> values, shown;
  for (const std::string key : {"1", ".", "5"}) {
    cell.type(key);
    // The message's text, not its number, is passed back to the cell. After "1." the number is
    // still 1; showing that instead would lose the point, and the next key would make 15 rather
    // than 1.5.
    const auto input = last_input(cell.messages());
    values.push_back(input.value);
    cell.show(input.text);
    auto texts = drawn_texts(cell.sim());
    shown.push_back(texts.empty() ? "" : texts.front());
  }
  EXPECT_EQ(values, (std::vector<std::string>{R"({"type":"Number","value":1})", R"({"type":"Number","value":1})",
                                              R"({"type":"Number","value":1.5})"}));
  EXPECT_EQ(shown, (std::vector<std::string>{with("1", ink), with("1.", ink), with("1.5", ink)}));
}

TEST(RenderCellMessages, NumberTextsReadBackInNodeAndMatchItsOwnForm) {
  // Doubles over every magnitude: random significands scaled by powers of ten, and random bit patterns.
  std::mt19937_64 random{20261215};
  // Picked by hand: sums that are not exact, the two neighbours around 1e-6, where JavaScript
  // starts writing exponents, and the smallest and largest positive doubles.
  std::vector<double> numbers{0.1, 0.2 + 0.1, 1e21 - 65536, 123456789012345680000.0, 1e-6, 9.999999999999999e-7,
                              5e-324, 1.7976931348623157e308, 2e15 + 2, 4503599627370497.5};
  std::uniform_real_distribution<double> significand(1, 10);
  // The exponents reach past both ends of the range from 1e-6 to 1e21 in which JavaScript writes a
  // number without an exponent.
  std::uniform_int_distribution<int> exponent(-12, 24);
  for (int i = 0; i < 300; ++i) {
    const double v = significand(random) * std::pow(10.0, exponent(random));
    numbers.push_back(i % 2 == 0 ? v : -v);
  }
  for (int i = 0; i < 100; ++i) {
    double v = 0;
    const std::uint64_t bits = random();
    // Copies the bits into the double without breaking the aliasing rules. Infinities and NaN are
    // then left out, having no form in JSON.
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) numbers.push_back(v);
  }
  // Each number typed in its exact positional form, as a person could type it.
  std::string script = "const cases = [\n";
  for (const double v : numbers) {
    // Without a precision, to_chars writes the fewest digits that read back as the same double. In
    // fixed form that stays well under 400 characters even at the extremes, so the buffer cannot
    // run out. No terminator is written, hence the view built from the end pointer.
    char typed[1100];
    const auto end = std::to_chars(typed, typed + sizeof typed, v, std::chars_format::fixed).ptr;
    const auto message = number_cell_input("r1", "c1", std::string_view(typed, static_cast<std::size_t>(end - typed)));
    const auto* input = std::get_if<Message::CellInput>(&message.value);
    ASSERT_NE(input, nullptr) << v;
    const std::string prefix = R"({"type":"Number","value":)";
    ASSERT_TRUE(input->value.starts_with(prefix) && input->value.ends_with("}")) << input->value;
    // Cuts out the bare number between the prefix and the closing brace, the 1 taken off at the
    // end.
    const std::string text = input->value.substr(prefix.size(), input->value.size() - prefix.size() - 1);
    // The sent text goes in as a quoted string and the double as a literal, which may have an
    // exponent, so node compares the text with a value that did not pass through the code under
    // test.
    script += fmt::format("  [{:?}, {}],\n", text, fmt::format("{}", v));
  }
  // Number(t) must give the same double, without an exponent in the text, and inside JavaScript's
  // plain range the text must equal String(v) character for character. JSON.parse is stricter than
  // Number, which would accept ".5" or "007"; it throws on such forms, and "ok" is then not
  // printed. Failures are all counted but just the first 20 are listed.
  script += R"(];
let failures = 0;
for (const [t, v] of cases) {
  const wrong = [];
  if (Number(t) !== v) wrong.push("reads back as " + Number(t));
  if (/e/i.test(t)) wrong.push("has an exponent");
  if (Math.abs(v) >= 1e-6 && Math.abs(v) < 1e21 && t !== String(v)) wrong.push("String(v) is " + String(v));
  if (wrong.length > 0 && failures++ < 20) console.log(t + ": " + wrong.join(", "));
  JSON.parse('{"value":' + t + '}');
}
console.log(failures === 0 ? "ok" : failures + " failures");
)";
  const auto path = scratch_file("numbers.js");
  // The temporary stream is closed at the end of this statement, so node finds the complete file.
  std::ofstream(path) << script;
  const auto output = test_peers::run_command(fmt::format("node '{}'", path.string()));
  std::filesystem::remove(path);
  EXPECT_EQ(output, "ok\n");
}

TEST(RenderCellMessages, FocusCursorAndTheThreeWaysOfLeavingACell) {
  CellFixture cell{{.text = "abc"}};
  cell.click_cell();
  auto messages = cell.messages();
  EXPECT_EQ(of_kind<Message::FocusCell>(messages), (std::vector<Message::FocusCell>{{"r1", "c1"}}));
  cell.click_cell();  // already focused: no second focus message
  EXPECT_TRUE(of_kind<Message::FocusCell>(cell.messages()).empty());
  cell.key(keyboard::Named::End);
  cell.messages();
  // From the end of "abc", position 3, one step left gives the 2 expected below.
  cell.key(keyboard::Named::ArrowLeft);
  EXPECT_EQ(of_kind<Message::CellCursorMoved>(cell.messages()), (std::vector<Message::CellCursorMoved>{{2}}));

  const std::vector<Message::CommitCellEdit> one_commit{{"r1", "c1"}};
  cell.key(keyboard::Named::Enter);
  EXPECT_EQ(of_kind<Message::CommitCellEdit>(cell.messages()), one_commit) << "Enter";
  // Sent without another press, so Enter must have left the input focused. Escape commits the edit
  // just as Enter does.
  cell.key(keyboard::Named::Escape);
  EXPECT_EQ(of_kind<Message::CommitCellEdit>(cell.messages()), one_commit) << "Escape";
  // Presses the cell again to be sure of the focus after Escape, and clears the messages of that
  // press.
  cell.click_cell();
  cell.messages();
  cell.click_elsewhere();
  EXPECT_EQ(of_kind<Message::CommitCellEdit>(cell.messages()), one_commit) << "a press elsewhere";
  // Once the input has lost the focus, a press elsewhere sends nothing.
  cell.click_elsewhere();
  EXPECT_TRUE(cell.messages().empty());
}

TEST(RenderCellMessages, PressesOfButtonCellsAndReadOnlyCells) {
  // A new fixture for each press, with all its messages returned: comparing whole lists also rules
  // out a focus or input message beside the expected one.
  const auto press = [](const Cell& c) {
    CellFixture cell{c};
    cell.click_cell();
    return cell.messages();
  };
  using List = std::vector<Message>;
  // The value sent is the opposite of what is shown: an empty text gives true, the mark gives
  // false.
  EXPECT_EQ(press({.type = "checkbox", .text = ""}),
            (List{{Message::SetCellValue{"r1", "c1", R"({"type":"Checkbox","value":true})"}}}));
  EXPECT_EQ(press({.type = "checkbox", .text = "\u2713"}),
            (List{{Message::SetCellValue{"r1", "c1", R"({"type":"Checkbox","value":false})"}}}));
  EXPECT_EQ(press({.type = "date"}), (List{{Message::OpenDateEditor{"r1", "c1"}}}));
  EXPECT_EQ(press({.type = "url", .text = "a.io"}), (List{{Message::OpenLinkEditor{"r1", "c1"}}}));
  EXPECT_EQ(press({.type = "select"}), (List{{Message::OpenOptionPicker{"r1", "c1"}}}));
  EXPECT_EQ(press({.type = "multi_select", .text = "o1"}), (List{{Message::OpenOptionPicker{"r1", "c1"}}}));
  EXPECT_EQ(press({.type = "person", .json = R"({"type":"Person","value":["u1"]})"}),
            (List{{Message::OpenPersonPicker{"r1", "c1"}}}));

  // Goes through press, typing, Enter and a press elsewhere, because the types react to different
  // ones of these when editable; read-only, the whole sequence must stay silent.
  for (const std::string type :
       {"text", "number", "select", "multi_select", "checkbox", "date", "url", "person", "rating"}) {
    CellFixture cell{{.type = type, .text = "o1", .json = R"({"type":"Person","value":["u1"]})", .is_read_only = true}};
    cell.click_cell();
    cell.type("x");
    cell.key(keyboard::Named::Enter);
    cell.click_elsewhere();
    EXPECT_TRUE(cell.messages().empty()) << type;
  }
}

// ---- title cell ----

Element title(std::string_view text, bool is_read_only, bool has_content) {
  // The column id is "name", unlike the "c1" of body cells, and the title tests expect it in their
  // messages.
  const auto& palette = TablePalette::current();
  return title_cell(palette, palette[20], "r1", "name", text, 15, is_read_only, has_content);
}

std::vector<std::string> svg_calls(Simulator& sim) {
  std::vector<std::string> out;
  for (const auto& call : sim.draw_calls()) {
    // Keeps the part before " in ", such as "svg 312 bytes", and leaves the position out.
    if (call.starts_with("svg ")) out.push_back(call.substr(0, call.find(" in ")));
  }
  return out;
}

TEST(TitleCell, UntitledAsTextOrPlaceholderAndThePageIcon) {
  Appearance light{false};
  const auto icon = [](std::string_view name) { return fmt::format("svg {} bytes", icon_svg(name).bytes().size()); };
  // An icon is recognised by its byte count alone, so the two must differ in size or the
  // comparison below could not tell them apart.
  ASSERT_NE(icon("layout-right-2-fill"), icon("layout-right-2-line"));
  struct Case {
    std::string text;
    bool is_read_only;
    bool has_content;
    std::string shown;
  };
  // An empty title is ordinary ink when read-only and a placeholder when editable. The icon
  // depends on has_content and not on the text, which is why "Launch" appears with both icons.
  for (const auto& c : {Case{"", true, false, with("Untitled", ink)}, Case{"", false, true, with("Untitled", placeholder)},
                        Case{"Launch", true, true, with("Launch", ink)}, Case{"Launch", false, false, with("Launch", ink)}}) {
    Simulator sim{scene(title(c.text, c.is_read_only, c.has_content), 200), {320, 140}, test::font()};
    EXPECT_EQ(drawn_texts(sim), std::vector<std::string>{c.shown}) << c.text << c.is_read_only;
    EXPECT_EQ(svg_calls(sim),
              std::vector<std::string>{icon(c.has_content ? "layout-right-2-fill" : "layout-right-2-line")})
        << c.has_content;
  }
}

TEST(TitleCell, PageButtonInputMessagesAndFocusById) {
  Simulator sim{scene(title("", false, false), 200), {320, 140}, test::font()};
  // Lands on the page button at the left edge; comparing the full list shows that the press did
  // not reach the title input as well.
  sim.click({12, 20});
  EXPECT_EQ(sim.messages<Message>(), std::vector<Message>{{Message::OpenRowPage{"r1"}}});

  // Focused by the id a body cell of the same row and column has, the title takes typing.
  sim.operate(*operation::focus(Id{cell_input_id("r1", "name")}));
  // A quote is typed because it has to be escaped in the JSON, which checks that the title sends
  // its text in the same form as a body cell.
  sim.key_press(keyboard::Key{std::string{"\""}}, {}, std::string{"\""});
  auto messages = sim.messages<Message>();
  EXPECT_EQ(last_input(messages).value, R"({"type":"Text","value":"\""})");
  EXPECT_EQ(last_input(messages).column_id, "name");
  sim.key_press(keyboard::Key{keyboard::Named::Enter});
  EXPECT_EQ(of_kind<Message::CommitCellEdit>(sim.messages<Message>()),
            (std::vector<Message::CommitCellEdit>{{"r1", "name"}}));

  // A read-only title has the button and nothing else that acts.
  Simulator read_only{scene(title("Launch", true, true), 200), {320, 140}, test::font()};
  // Presses to the right of the button, where an editable title has its input, then tries the
  // input's id as well. Neither may lead to a message when x is typed.
  read_only.click({120, 20});
  read_only.operate(*operation::focus(Id{cell_input_id("r1", "name")}));
  read_only.key_press(keyboard::Key{std::string{"x"}}, {}, std::string{"x"});
  EXPECT_TRUE(read_only.messages<Message>().empty());
}

// ---- reference images ----

// Every type once, read-only above and editable below, after the title cell, as table rows on the table's ground.
Element every_type_scene() {
  const auto& palette = TablePalette::current();
  struct Column {
    const char* type;
    const char* name;
    const char* text;
    const char* json;
  };
  static const std::vector<Column> columns{
      {"text", "Notes", "Plan the launch", ""},
      {"number", "Budget", "1250.5", ""},
      {"select", "Status", "o2", ""},
      {"multi_select", "Tags", "o1, o2", ""},
      {"checkbox", "Done", "\u2713", ""},
      {"date", "Due", "2024-03-05", ""},
      {"url", "Link", "https://example.com/launch", ""},
      {"person", "Owner", "u1, u2", R"({"type":"Person","value":["u1","u2"]})"},
  };
  // The first entry is the title's column, so the column at index i of the list above has its
  // width in specs[i + 1].
  std::vector<ColumnSpec> specs{{140, 80, 750, true}};
  // Index 7 is the person column, wider to hold two people; a column inserted before it must move
  // this number. The widths add up to 140 + 7 × 120 + 170 = 1150, which fits the 1160 of the
  // image.
  for (std::size_t i = 0; i < columns.size(); ++i) specs.push_back({i == 7 ? 170.0f : 120.0f, 80, 750, true});
  auto table = column().width(Fill);
  for (const bool is_read_only : {true, false}) {
    // Each mode gives a filled row and an empty one. With their 1 high rules they take 65 + 41 =
    // 106, so both modes need 212 of the 220 available.
    for (const bool empty : {false, true}) {
      std::vector<Element> cells;
      cells.push_back(title_cell(palette, palette[20], "r1", "name", empty ? "" : "Launch", 15, is_read_only, !empty));
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        // The width passed is the one the row lays the cell out in, so the cuts in the image are
        // those of a real column.
        cells.push_back(render_cell(palette, palette[20], CellColumn{c.type, c.name, c.type}, options, "r1",
                                    empty ? "" : c.text, empty ? "" : c.json, is_read_only, cell_members, "full",
                                    false, 1, specs[i + 1].width, 15));
      }
      table.push(table_row(std::move(cells), specs, palette[20], {}, {}, empty ? 40 : 64));
      table.push(container(space(Fill, fixed(1))).width(Fill).style(plain_background_style(palette[20])));
    }
  }
  return container(std::move(table)).width(Fill).height(Fill).style(plain_background_style(palette[4]));
}

TEST(RenderCellReferenceImages, EveryTypeReadOnlyAndEditable) {
  test::register_bundled_fonts();
  for (const bool dark : {false, true}) {
    // Has to come before the scene, which reads the current palette while it is being built.
    Appearance appearance{dark};
    Simulator sim{every_type_scene(), {1160, 220}, test::font()};
    // The toolkit's theme is set apart from the table palette, and both must follow the same flag
    // or the image would mix the two appearances.
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), std::string{"table_cells_"} + (dark ? "dark" : "light") + ".png",
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::database_view
