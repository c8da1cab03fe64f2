// One keystroke in a long text editor: the program performs the edit, views again, and the frame is laid out and
// drawn off screen at 1280×800 with the caret's part of the text in view. Keystrokes alternate between typing a
// character and Backspace in the middle line, so the text stays the same length. The baseline lays out the same
// text once in a plain QTextLayout (what an editor that reshapes everything per keystroke would pay at least).
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <optional>
#include <string>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using namespace toolkit::text_editing;

constexpr Size window{1280, 800};

std::string long_text(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    if (i > 0) out += '\n';
    out += fmt::format("Line {}: notes about the week, a few words that fill most of a line", i);
  }
  return out;
}

struct Message {};

Element view(const Content& content) {
  return scrollable(text_editor(content).on_action([](Action) { return Message{}; }).width(Fill))
      .id(Id{"editor-scroll"})
      .width(Fill)
      .height(Fill);
}

// Scrolls the editor's area so the middle line shows.
struct ScrollTo final : Operation {
  float y;
  explicit ScrollTo(float offset) : y(offset) {}
  void scrollable(const Id* id, const Rectangle&, const Rectangle&, Vector, Scrollable& state) override {
    if (id != nullptr && id->str() == "editor-scroll") state.scroll_to({0, y});
  }
};

void BM_KeystrokePerformLayoutDraw(benchmark::State& state) {
  ensure_gui_application();
  const int lines = static_cast<int>(state.range(0));
  Content content{long_text(lines)};
  for (int i = 0; i < lines / 2; ++i) content.perform(action::Move{Motion::Down});
  content.perform(action::Move{Motion::End});
  OffscreenCanvas canvas{window, 1, Color::white()};
  const Theme theme = Theme::light();
  std::optional<UserInterface> ui;
  ui.emplace(view(content), window, Tree{}, canvas.renderer());
  ScrollTo scroll{static_cast<float>(lines / 2) * 16 * 1.3f - 400};
  ui->operate(canvas.renderer(), scroll);
  bool is_typing = true;
  for (auto _ : state) {
    content.perform(is_typing ? Action{Edit{edit::Insert{"x"}}} : Action{Edit{edit::Backspace{}}});
    is_typing = !is_typing;
    Tree cache = std::move(*ui).into_cache();
    ui.reset();
    ui.emplace(view(content), window, std::move(cache), canvas.renderer());
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::unavailable());
  }
  state.SetLabel(fmt::format("perform + view + layout + draw, {} lines", lines));
}
BENCHMARK(BM_KeystrokePerformLayoutDraw)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_Baseline_QTextLayoutWholeText(benchmark::State& state) {
  ensure_gui_application();
  QString text = QString::fromStdString(long_text(static_cast<int>(state.range(0))));
  text.replace(QChar('\n'), QChar::LineSeparator);
  QFont font;
  font.setPixelSize(16);
  for (auto _ : state) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(1270);
      line.setPosition(QPointF(0, y));
      y += 16 * 1.3;
    }
    layout.endLayout();
    benchmark::DoNotOptimize(y);
  }
  state.SetLabel("shaping and breaking the whole text once");
}
BENCHMARK(BM_Baseline_QTextLayoutWholeText)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
