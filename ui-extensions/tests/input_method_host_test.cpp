// The input method asks the real host window (the offscreen platform) about the focused input: whether input is
// enabled, where the caret is, and whether the text is sensitive; then it commits text. The window runs its own
// event loop; a timer on it asks until the focused input's request has reached the window, commits, and closes
// the window once the program has the text.
#include <gtest/gtest.h>

#include <QRasterWindow>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QWindow>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/task.hpp"
#include "toolkit/testing.hpp"
#include "test_font.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace ui_extensions::clipped_text_input {
namespace {

using namespace toolkit;

struct Answer {
  bool is_enabled = false;
  QRectF caret;
  int hints = 0;
};

struct Edited {
  std::string text;
};

struct Outcome {
  std::optional<Answer> answer;
  std::string text;  // the program's, after the input method committed "é"
};

// Runs a window holding one focused input, asks the host once the input's request reached it, then commits "é"
// through the window as an input method does and waits for the program to have it.
Outcome ask_host(bool secure) {
  Settings settings;
  settings.title = "input method query";
  settings.size = {320, 60};
  settings.default_font = Font{"DejaVu Sans"};
  settings.fonts.push_back(test::test_font_bytes());

  Program<std::string, Edited> program;
  program.boot = [] { return std::pair{std::string{"abc"}, Task::operate(operation::focus(Id{"field"}))}; };
  auto outcome = std::make_shared<Outcome>();
  program.update = [outcome](std::string& text, Edited edited) {
    text = std::move(edited.text);
    outcome->text = text;
    return Task::none();
  };
  program.view = [secure](const std::string& text) {
    return Element{clipped_text_input("", text).id(Id{"field"}).secure(secure).on_input([](std::string t) {
      return Edited{std::move(t)};
    })};
  };

  ensure_gui_application();
  int attempts = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The toolkit draws into its own window, which the program's frame holds.
    QWindow* window = nullptr;
    for (QWindow* candidate : QGuiApplication::allWindows()) {
      if (qobject_cast<QRasterWindow*>(candidate) != nullptr) window = candidate;
    }
    if (window == nullptr) return;
    QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImHints);
    QCoreApplication::sendEvent(window, &query);
    if (!outcome->answer && query.value(Qt::ImEnabled).toBool()) {
      outcome->answer = Answer{true, query.value(Qt::ImCursorRectangle).toRectF(), query.value(Qt::ImHints).toInt()};
      QInputMethodEvent commit;
      commit.setCommitString(QString::fromUtf8("é"));
      QCoreApplication::sendEvent(window, &commit);
    }
    if (!outcome->text.empty() || ++attempts > 300) {
      poll.stop();
      for (QWindow* top : QGuiApplication::topLevelWindows()) top->close();
    }
  });
  poll.start();
  toolkit::testing::InlineExecutor executor;
  auto ran = run(settings, program, executor);
  EXPECT_TRUE(ran.has_value());
  return *outcome;
}

// Where the caret stands after `shown`, in the window: the input's padding (5) plus the text's width, on whole
// pixels, one wide and a line (16 × 1.3) high.
QRectF caret_after(const std::string& shown) {
  RecordingRenderer renderer{Font{"DejaVu Sans"}};
  TextSpec spec;
  spec.content = shown;
  spec.font = Font{"DejaVu Sans"};
  spec.wrapping = Wrapping::None;
  float x = renderer.make_paragraph(spec)->caret_position(0, shown.size()).x;
  return QRectF(std::floor(5 + x), 5, 1, 16 * 1.3f);
}

TEST(ClippedTextInputHost, AnswersTheInputMethodWithTheFocusedInputsRequest) {
  struct Case {
    bool secure;
    Qt::InputMethodHints hints;
  };
  for (auto [secure, hints] : {Case{false, Qt::ImhNone}, Case{true, Qt::ImhHiddenText | Qt::ImhSensitiveData}}) {
    SCOPED_TRACE(secure);
    auto [answer, text] = ask_host(secure);
    ASSERT_TRUE(answer.has_value()) << "the input's request never reached the window";
    EXPECT_EQ(text, "abcé");
    const std::string shown = secure ? InputValue{"abc"}.secure().to_string() : "abc";
    EXPECT_EQ(answer->caret, caret_after(shown));
    EXPECT_EQ(answer->hints, static_cast<int>(hints));
  }
}

}  // namespace
}  // namespace ui_extensions::clipped_text_input
