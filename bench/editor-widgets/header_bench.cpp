// Frames of the document header as the editor view builds it every frame: a meta row with one avatar picture and
// one of initials, the age, the collection and both buttons, and a tag row of eight scoped chips and the plus, built,
// reconciled, laid out and drawn off screen. The baseline draws the same texts as plain labels in the same two rows
// (no icons, chips, avatars or clip layers) in the same run, so the ratio is what the header's styling costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include "bundled_fonts.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_header.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/user_interface.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"

namespace {

using namespace editor_widgets;
namespace t = editor_core::test;

constexpr toolkit::Size window{816, 120};

toolkit::ImageHandle picture() {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 48 * 48; ++i) pixels.insert(pixels.end(), {0xD0, 0x60, 0x30, 0xFF});
  return toolkit::ImageHandle::from_rgba(48, 48, std::move(pixels));
}

struct Header {
  base::ManualClock clock;
  Editor editor = [this] {
    auto state = editor_core::model::EditorState::create(t::doc(t::title("Plan"), t::p("Body")), t::schema());
    return Editor::create(std::move(state), {}, EditorStyle{}, editor_core::extensions::default_extensions(), clock);
  }();
  editor::HeaderMeta meta{.author_picture = picture(),
                          .author_name = "Ada Lovelace",
                          .last_editor_name = "grace hopper",
                          .collection_name = "Analytical Engines",
                          .last_update = clock.system_now() - std::chrono::hours(5)};
  std::vector<std::string> tags{"roadmap", "q3", "design", "research", "ops", "hiring", "notes", "x"};
  editor::TagScope scope{.scope = "team"};

  toolkit::OffscreenCanvas canvas{window, 1, toolkit::Color::white()};
  toolkit::Theme theme = toolkit::Theme::light();
  std::optional<toolkit::UserInterface> ui;

  toolkit::Element styled() const {
    return toolkit::container(editor::header_view(editor, &meta, tags, {}, scope, false)).padding(toolkit::Padding{8, 80});
  }

  // The same texts as plain labels in two rows.
  toolkit::Element plain() const {
    auto meta_row = toolkit::row(toolkit::text(meta.author_name).size(13), toolkit::text("5h ago").size(13),
                                 toolkit::text(*meta.collection_name).size(13))
                        .spacing(8);
    toolkit::Flex tag_row = toolkit::row();
    for (const auto& tag : tags) tag_row.push(toolkit::text(*scope.scope + "/" + tag).size(13));
    return toolkit::container(toolkit::column(std::move(meta_row), std::move(tag_row).wrap().spacing(8).width(toolkit::Fill)))
        .padding(toolkit::Padding{8, 80});
  }

  template <class View>
  void frame(View view) {
    toolkit::Tree cache = ui ? std::move(*ui).into_cache() : toolkit::Tree{};
    ui.reset();
    ui.emplace(view(), window, std::move(cache), canvas.renderer());
    canvas.renderer().clear(theme.palette().background);
    ui->draw(canvas.renderer(), theme, toolkit::Style{theme.palette().text}, toolkit::Cursor::unavailable());
  }
};

void BM_Frame(benchmark::State& state, toolkit::Element (Header::*view)() const) {
  editor_widgets::bench::register_bundled_fonts();
  ui_extensions::set_dark_mode(false);
  Header header;
  header.frame([&] { return (header.*view)(); });
  for (auto _ : state) {
    header.frame([&] { return (header.*view)(); });
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_Frame, Header, &Header::styled)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Frame, PlainLabels, &Header::plain)->Unit(benchmark::kMicrosecond);

}  // namespace
