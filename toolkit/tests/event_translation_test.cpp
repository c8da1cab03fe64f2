/*
 * Feeds hand-built Qt input events to qt::EventTranslator and compares the toolkit events that
 * come back. Keys run as a table through one parameterised test, while mouse, wheel and input
 * method events have tests of their own. No window or event loop takes part: each test makes sure
 * the GUI application exists, constructs a translator and passes it event pointers directly. The
 * translator remembers whether an input method composition is open, so the order of calls within a
 * test can be part of what it checks.
 */
#include <gtest/gtest.h>

#include <QtGui/QInputMethodEvent>
#include <QtGui/QTextCharFormat>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "qt/event_translation.hpp"
#include "toolkit/painter_renderer.hpp"

namespace toolkit {
namespace {

using keyboard::KeyPressed;
using keyboard::Modifiers;
using keyboard::Named;

// One row of the key table: what Qt reports, and the first toolkit event expected for it. The name
// ends up in the test's name, so it must stay distinct once its spaces have become underscores.
struct KeyCase {
  std::string name;
  int key;
  Qt::KeyboardModifiers modifiers;
  QString text;
  Event expected;
};

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { ensure_gui_application(); }
};

TEST_P(KeyTranslation, GivesTheToolkitsKey) {
  const auto& c = GetParam();
  qt::EventTranslator translator;
  QKeyEvent event{QEvent::KeyPress, c.key, c.modifiers, c.text};
  auto events = translator.translate(&event);
  // Stops here on an empty result, because front() on an empty vector is undefined. Only the first
  // event is compared, so a row does not notice any that follow it.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), c.expected);
}

// Puts the same key in the logical and the physical field, which suits the table because its Qt
// events carry no native scan code. An empty optional means the key types no text, as for Enter
// even though Qt supplies "\r".
Event press(keyboard::Key key, Modifiers modifiers, std::optional<std::string> text) {
  return keyboard::Event{KeyPressed{key, key, modifiers, std::move(text), false}};
}

// Shift changes the text but not the key: Key_A with "A" still gives the key "a" plus shift. Qt's
// Control arrives as logo and Meta as control, so the two must not be swapped when adding rows.
// Backtab folds into Tab with shift.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    ::testing::Values(
        KeyCase{"letter", Qt::Key_A, Qt::NoModifier, "a", press(std::string{"a"}, {}, "a")},
        KeyCase{"shifted letter keeps the bare key", Qt::Key_A, Qt::ShiftModifier, "A",
                press(std::string{"a"}, {.shift = true}, "A")},
        // Ctrl is the Mod key; the control character Qt types is no text.
        KeyCase{"ctrl a", Qt::Key_A, Qt::ControlModifier, QString(QChar(1)), press(std::string{"a"}, {.logo = true}, {})},
        KeyCase{"ctrl shift x", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(0x18)),
                press(std::string{"x"}, {.shift = true, .logo = true}, {})},
        KeyCase{"super is control", Qt::Key_E, Qt::MetaModifier, "e", press(std::string{"e"}, {.control = true}, "e")},
        KeyCase{"alt", Qt::Key_Z, Qt::AltModifier, "z", press(std::string{"z"}, {.alt = true}, "z")},
        KeyCase{"backtab is shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", press(Named::Tab, {.shift = true}, {})},
        KeyCase{"return is enter", Qt::Key_Return, Qt::NoModifier, "\r", press(Named::Enter, {}, {})},
        KeyCase{"escape", Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b)), press(Named::Escape, {}, {})},
        KeyCase{"accented letter", Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("é"),
                press(std::string{"é"}, {}, "é")},
        KeyCase{"home", Qt::Key_Home, Qt::NoModifier, "", press(Named::Home, {}, {})}),
    [](const auto& info) {
      // GoogleTest takes only letters, digits and underscores here, so "ctrl a" becomes "ctrl_a".
      // The cast matters because isalnum is undefined for a negative char.
      std::string name = info.param.name;
      for (auto& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// Uses the QKeyEvent constructor that also takes native values, the scan code 38 first among them.
// The logical key follows the layout (0x0444 is the code point of "ф"), while the physical key is
// worked out from the scan code.
TEST(EventTranslation, ThePhysicalKeyIsTheUsLetterOnAnotherLayout) {
  ensure_gui_application();
  qt::EventTranslator translator;
  // Ctrl and the key that types "ф" on a Russian layout: the key of "a" on a US one (evdev 30, X11 38).
  QKeyEvent event{QEvent::KeyPress, 0x0444, Qt::ControlModifier, 38, 0x6c1, 0, QString(QChar(1))};
  auto events = translator.translate(&event);
  ASSERT_EQ(events.size(), 1u);
  const auto& press = std::get<KeyPressed>(std::get<keyboard::Event>(events[0]));
  EXPECT_EQ(press.key, keyboard::Key{std::string{"ф"}});
  EXPECT_EQ(press.physical_key, keyboard::Key{std::string{"a"}});
  EXPECT_TRUE(press.modifiers.logo);
}

// The last constructor argument marks auto-repeat. A held key therefore shows up as a run of
// presses with is_repeat set, and a release that does come through means the key really went up.
TEST(EventTranslation, AutoRepeatReleasesAreDroppedAndPressesKept) {
  ensure_gui_application();
  qt::EventTranslator translator;
  QKeyEvent release{QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, "", true};
  QKeyEvent repeat{QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "", true};
  EXPECT_TRUE(translator.translate(&release).empty());
  auto presses = translator.translate(&repeat);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_TRUE(std::get<KeyPressed>(std::get<keyboard::Event>(presses[0])).is_repeat);
}

TEST(EventTranslation, ModifierKeysReportTheNewModifiers) {
  ensure_gui_application();
  qt::EventTranslator translator;
  // Each event carries the modifiers from before its own key took effect: none on Shift's press,
  // Shift on its release. The translator has to apply the key's own change to report the new
  // state.
  QKeyEvent shift_down{QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier};
  QKeyEvent shift_up{QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier};
  auto down = translator.translate(&shift_down);
  auto up = translator.translate(&shift_up);
  // Both calls give two events with ModifiersChanged second; the one at index 0 is not compared.
  // The size assertion keeps the index below in range.
  ASSERT_EQ(down.size(), 2u);
  EXPECT_EQ(down[1], Event{keyboard::Event{keyboard::ModifiersChanged{{.shift = true}}}});
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(up[1], Event{keyboard::Event{keyboard::ModifiersChanged{{}}}});
}

// Wraps each argument in Event so that different kinds can share one expected list. Comparing
// whole vectors also catches surplus events and a wrong order.
template <class... E>
std::vector<Event> events(E... e) {
  return std::vector<Event>{Event{e}...};
}

TEST(EventTranslation, MouseButtonsAndDoubleClicks) {
  ensure_gui_application();
  qt::EventTranslator translator;
  QMouseEvent double_click{QEvent::MouseButtonDblClick, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier};
  QMouseEvent move{QEvent::MouseMove, QPointF(7.5, 8), QPointF(7.5, 8), Qt::NoButton, Qt::NoButton, Qt::NoModifier};
  // The first button argument is the one that changed and the second the set still held, hence
  // RightButton with NoButton on a release.
  QMouseEvent right{QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::RightButton, Qt::NoButton,
                    Qt::NoModifier};
  // Widgets count clicks themselves: a double click is just a press.
  EXPECT_EQ(translator.translate(&double_click), events(mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}));
  EXPECT_EQ(translator.translate(&move), events(mouse::Event{mouse::CursorMoved{{7.5, 8}}}));
  EXPECT_EQ(translator.translate(&right), events(mouse::Event{mouse::ButtonReleased{mouse::Button::Right}}));
}

TEST(EventTranslation, WheelLinesAndPixelsKeepTheirSign) {
  ensure_gui_application();
  qt::EventTranslator translator;
  // A plain wheel has a null pixel delta, so the angle is used: 120 is one standard step and
  // becomes 1 line.
  QWheelEvent notch{QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false};
  // With both deltas present the pixel one wins: 3 and -30 come through unchanged and the angle of
  // -90 is ignored.
  QWheelEvent touchpad{QPointF(1, 1), QPointF(1, 1), QPoint(3, -30), QPoint(0, -90), Qt::NoButton, Qt::NoModifier,
                       Qt::ScrollUpdate, false};
  using Wheel = mouse::WheelScrolled;
  EXPECT_EQ(translator.translate(&notch), events(mouse::Event{Wheel{Wheel::Unit::Lines, 0, 1}}));
  EXPECT_EQ(translator.translate(&touchpad), events(mouse::Event{Wheel{Wheel::Unit::Pixels, 3, -30}}));
}

// One translator takes all five events in turn, and each expectation depends on the calls before
// it. Opened comes only with the first preedit of a composition, so the second event gives a
// Preedit alone.
TEST(EventTranslation, InputMethodOpensComposesCommitsAndCloses) {
  ensure_gui_application();
  qt::EventTranslator translator;
  // The start of a Cursor attribute is the caret; its length of 1 makes the caret visible and
  // selects nothing, so the range is the empty 1..1.
  QInputMethodEvent first{"n", {QInputMethodEvent::Attribute{QInputMethodEvent::Cursor, 1, 1}}};
  QInputMethodEvent second{QString::fromUtf8("ní"), {QInputMethodEvent::Attribute{QInputMethodEvent::Cursor, 2, 1}}};
  QInputMethodEvent commit{"", {}};
  commit.setCommitString(QString::fromUtf8("你"));
  QInputMethodEvent again{"x", {}};
  QInputMethodEvent cancel{"", {}};
  namespace im = input_method;
  using Range = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(translator.translate(&first),
            events(im::Event{im::Opened{}}, im::Event{im::Preedit{"n", Range{1, 1}}}));
  // The caret after "ní" is at byte 3: "í" takes two bytes.
  EXPECT_EQ(translator.translate(&second), events(im::Event{im::Preedit{"ní", Range{3, 3}}}));
  // A commit ends the composition without a Closed event, which the next line shows by getting
  // Opened again. That event has no Cursor attribute, so its preedit has no range.
  EXPECT_EQ(translator.translate(&commit), events(im::Event{im::Commit{"你"}}));
  EXPECT_EQ(translator.translate(&again), events(im::Event{im::Opened{}}, im::Event{im::Preedit{"x", std::nullopt}}));
  // An empty preedit with nothing to commit cancels the open composition, which gives Closed
  // alone.
  EXPECT_EQ(translator.translate(&cancel), events(im::Event{im::Closed{}}));
}

TEST(EventTranslation, TheSegmentTheInputMethodHighlightsIsThePreeditSelection) {
  ensure_gui_application();
  qt::EventTranslator translator;
  QTextCharFormat underlined;
  underlined.setFontUnderline(true);
  QTextCharFormat highlighted;
  // The background is what marks the active segment. The underline spans the whole text and must
  // not count, or the range would be 0..7.
  highlighted.setBackground(Qt::darkBlue);
  // "né hao": the whole text underlined, "hao" (UTF-16 4..7, bytes 5..8) highlighted, the cursor at the end.
  QInputMethodEvent event{QString::fromUtf8("né hao"),
                          {QInputMethodEvent::Attribute{QInputMethodEvent::TextFormat, 0, 6, underlined},
                           QInputMethodEvent::Attribute{QInputMethodEvent::TextFormat, 3, 3, highlighted},
                           QInputMethodEvent::Attribute{QInputMethodEvent::Cursor, 6, 1}}};
  namespace im = input_method;
  using Range = std::pair<std::size_t, std::size_t>;
  // "hao" starts at UTF-16 index 3 but at byte 4, since "é" takes two bytes, and it ends at byte
  // 7. The highlighted segment takes precedence over the Cursor attribute, which alone would give
  // an empty range at the end.
  EXPECT_EQ(translator.translate(&event), events(im::Event{im::Opened{}}, im::Event{im::Preedit{"né hao", Range{4, 7}}}));
}

}  // namespace
}  // namespace toolkit
