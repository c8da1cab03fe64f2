// A keystroke into a single-line input holding 2,000 characters, as the loop runs it: the key event through the
// input, the program taking the new text, a new view reconciled and laid out (the text shaped again), and the
// frame drawn off screen at 1280 × 800. Keystrokes alternate a letter and Backspace, so the text stays 2,000 long.
// The baseline shapes the same text once in a plain QTextLayout: what any text field must do per keystroke.
#include <QtGui/QFont>
#include <QtGui/QTextLayout>

#include <benchmark/benchmark.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace {

using namespace toolkit;
using ui_extensions::clipped_text_input::clipped_text_input;

constexpr Size window{1280, 800};

std::string sample_text() {
  std::string text;
  const std::string words[] = {"notes ", "about ", "the ", "quarterly ", "plan, ", "with ", "détails ", "and "};
  for (std::size_t i = 0; text.size() < 2000; ++i) text += words[i % 8];
  return text.substr(0, 2000);
}

struct Field {
  std::string text = sample_text();
  OffscreenCanvas canvas{window, 1, Color::white()};
  Theme theme = Theme::light();
  MemoryClipboard clipboard;
  std::optional<UserInterface> ui;
  Instant now{};
  bool type_letter = true;

  Field() {
    build();
    send(mouse::Event{mouse::CursorMoved{{20, 15}}});
    send(mouse::Event{mouse::ButtonPressed{mouse::Button::Left}});
    send(mouse::Event{mouse::ButtonReleased{mouse::Button::Left}});
    send(keyboard::Event{keyboard::KeyPressed{keyboard::Named::End, keyboard::Named::End, {}, std::nullopt, false}});
  }
  Element view() {
    return column(clipped_text_input("Notes", text).on_input([](std::string t) { return t; }).width(Fill));
  }
  void build() {
    Tree cache = ui ? std::move(*ui).into_cache() : Tree{};
    ui.reset();
    ui.emplace(view(), window, std::move(cache), canvas.renderer());
  }
  void send(Event event) {
    std::vector<std::any> messages;
    ui->update(std::span<const Event>{&event, 1}, now, Cursor::available({20, 15}), canvas.renderer(), clipboard,
               messages);
    for (auto& m : messages) {
      if (auto* t = std::any_cast<std::string>(&m)) text = *t;
    }
    if (!messages.empty()) build();
  }
  void keystroke() {
    if (type_letter) {
      send(keyboard::Event{keyboard::KeyPressed{std::string{"x"}, std::string{"x"}, {}, std::string{"x"}, false}});
    } else {
      send(keyboard::Event{keyboard::KeyPressed{keyboard::Named::Backspace, keyboard::Named::Backspace, {}, std::nullopt, false}});
    }
    type_letter = !type_letter;
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, Style{theme.palette().text}, Cursor::available({20, 15}));
  }
};

void BM_KeystrokeInto2000Characters(benchmark::State& state) {
  ensure_gui_application();
  Field field;
  for (auto _ : state) field.keystroke();
  state.SetLabel("update + view + layout + draw");
}
BENCHMARK(BM_KeystrokeInto2000Characters)->Unit(benchmark::kMicrosecond);

void BM_Baseline_ShapeOnceInQTextLayout(benchmark::State& state) {
  ensure_gui_application();
  const QString text = QString::fromStdString(sample_text());
  QFont font;
  font.setPixelSize(16);
  for (auto _ : state) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    benchmark::DoNotOptimize(line.naturalTextWidth());
  }
}
BENCHMARK(BM_Baseline_ShapeOnceInQTextLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
