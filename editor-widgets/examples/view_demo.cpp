// Opens a real window on a 10,000-block document, for checks under Xvfb (examples/xvfb_view.sh scrolls it to the
// end with xdotool's wheel). After every view it prints one line naming the body blocks that view built:
//   frame 12 offset 4680 height 600 built 61: 98-158
// so a script can see that only the blocks around the visible part are ever built. Ctrl+Q closes the window.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <app_resources/fonts.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/editor_state.hpp>
#include <fmt/format.h>

#include "../../toolkit/examples/quit_key.hpp"
#include "editor_widgets/block_window.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_message.hpp"
#include "long_document.hpp"
#include "toolkit/program.hpp"
#include "toolkit/widgets.hpp"

namespace {

using namespace toolkit;
using editor_widgets::Editor;
using editor_widgets::EditorMessage;

constexpr std::size_t kBodyBlocks = 10'000;

struct Scrolled {
  float offset = 0;
  float height = 0;
};
struct Quit {};
using Message = std::variant<EditorMessage, Scrolled, Quit>;

// The positions of the blocks each view builds, noted by renderers that then leave the block to the default one.
using BuiltLog = std::shared_ptr<std::vector<std::size_t>>;

struct DemoState {
  Editor editor;
  std::vector<std::size_t> block_starts;
  BuiltLog built;
  std::shared_ptr<std::size_t> frames = std::make_shared<std::size_t>(0);
};

DemoState boot_state() {
  const auto doc = editor_widgets::examples::long_document(kBodyBlocks);
  auto state = editor_core::model::EditorState::create(doc, editor_core::test::schema(), std::pair{2, 2});
  DemoState demo{Editor::create(std::move(state), {}, editor_widgets::EditorStyle{},
                                editor_core::extensions::default_extensions()),
                 Editor::body_block_positions(doc), std::make_shared<std::vector<std::size_t>>()};
  for (const char* type : {"paragraph", "heading"}) {
    demo.editor.renderers.register_block_renderer(
        type, std::make_shared<const editor_widgets::renderers::BlockRendererFn>(
                  [built = demo.built](editor_widgets::renderers::RenderContext&& context) -> std::optional<Element> {
                    built->push_back(context.pos);
                    return std::nullopt;
                  }));
  }
  return demo;
}

// "3-7,12": the block indices as runs.
std::string runs(const std::vector<std::size_t>& indices) {
  std::string out;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += j == i ? fmt::format("{}", indices[i]) : fmt::format("{}-{}", indices[i], indices[j]);
    i = j + 1;
  }
  return out;
}

Element view(const DemoState& demo) {
  demo.built->clear();
  const editor_widgets::editor::HeaderMeta meta{.author_name = "Ada Lovelace", .last_editor_name = "Charles Babbage"};
  Element page = demo.editor.view(&meta, {}, editor_widgets::editor::TagInputState{},
                                  editor_widgets::editor::TagScope{}, false, false);
  std::vector<std::size_t> indices;
  for (const std::size_t position : *demo.built) {
    if (const auto index = editor_widgets::block_window::block_of(demo.block_starts, position)) indices.push_back(*index);
  }
  std::printf("frame %zu offset %.0f height %.0f built %zu: %s\n", ++*demo.frames, demo.editor.scroll_viewport.first,
              demo.editor.scroll_viewport.second, indices.size(), runs(indices).c_str());
  std::fflush(stdout);
  return scrollable(std::move(page).map([](EditorMessage message) { return Message{std::move(message)}; }))
      .width(Fill)
      .height(Fill)
      .on_scroll([](const Viewport& viewport) {
        return Message{Scrolled{viewport.absolute_offset().y, viewport.bounds.height}};
      });
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  if (!toolkit::examples::is_quit_key(event)) return std::nullopt;
  return Message{Quit{}};
}

}  // namespace

int main() {
  Settings settings;
  settings.title = "Varlo long document";
  settings.size = {800, 600};
  settings.default_font = Font{"Nunito"};
  for (const auto& face : app::resources::font_faces()) settings.fonts.emplace_back(face.data.begin(), face.data.end());

  Program<DemoState, Message> program;
  program.boot = [] { return std::pair{boot_state(), Task::none()}; };
  program.update = [](DemoState& demo, Message message) {
    if (const auto* scrolled = std::get_if<Scrolled>(&message)) {
      // What the editor's own update does with a scroll report.
      demo.editor.scroll_viewport = {scrolled->offset, scrolled->height};
    } else if (std::holds_alternative<Quit>(message)) {
      return Task::window(window::Action{window::main_id, window::ActionKind::Close});
    }
    return Task::none();
  };
  program.view = [](const DemoState& demo) { return view(demo); };
  program.subscription = [](const DemoState&) { return Subscription::listen_with(+on_key); };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}
