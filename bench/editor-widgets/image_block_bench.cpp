// Frames (view, reconcile, layout, draw off screen) of 200 image blocks whose pictures are held (warm: decoded and
// scaled once, then reused), against 200 plain rectangles of the same sizes in the same run: what the image
// renderer's lookups, wrappers and press areas cost over plain boxes, and over the same pictures as bare image
// widgets (the pixels' own cost). And one page thumbnail of 800 × 600
// at 0.5 (render, Lanczos-3 shrink, PNG encode), its shrink and encode alone, and Pillow resizing and saving the same
// pixels with LANCZOS in the same run (python3, timed inside the interpreter, so its start is not counted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "bundled_fonts.hpp"
#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/headless.hpp"
#include "editor_widgets/renderers/image.hpp"
#include "editor_widgets/renderers/render_block.hpp"
#include "editor_widgets/renderers/renderer_registry.hpp"
#include "frame_target.hpp"
#include "render_context_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using namespace editor_widgets;
using namespace editor_widgets::renderers;

constexpr toolkit::Size window{816, 2400};
constexpr std::size_t blocks = 200;

toolkit::ImageHandle picture(std::uint8_t shade) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 64 * 48; ++i) pixels.insert(pixels.end(), {shade, 90, static_cast<std::uint8_t>(255 - shade), 255});
  return toolkit::ImageHandle::from_rgba(64, 48, std::move(pixels));
}

struct Pictures {
  RendererRegistry registry;
  EditorStyle style;
  EditorFonts fonts = EditorFonts::from_style(style);
  RasterImages raster_images;
  std::vector<Node> nodes;
  varlo_bench::FrameTarget target{window};

  Pictures() {
    editor_widgets::bench::register_bundled_fonts();
    register_block_renderers(registry);
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::string src = fmt::format("https://img.example/{}.png", i);
      raster_images.emplace(src, picture(static_cast<std::uint8_t>(i)));
      nodes.push_back(t::node("image", {{"src", src}, {"width", 120 + i % 5 * 20}, {"height", 90}}, {}));
    }
  }

  toolkit::Element view() const {
    toolkit::Flex column = toolkit::column();
    std::size_t pos = 1;
    for (const Node& node : nodes) {
      RenderContext context = test_render_context(node, registry, style, fonts, window.width, pos);
      context.image_tables.raster_images = &raster_images;
      column.push(render_block::render_block(context, {}, false));
      pos += node.node_size();
    }
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40, 80, 0, 80});
  }

  // The same boxes as plain filled rectangles with the block spacing below each.
  toolkit::Element rectangles() const {
    toolkit::Flex column = toolkit::column();
    for (std::size_t i = 0; i < blocks; ++i) {
      const float width = 120.0f + static_cast<float>(i % 5 * 20);
      column.push(toolkit::container(toolkit::container(toolkit::space(toolkit::fixed(width), toolkit::fixed(90)))
                                         .style([i](const toolkit::Theme&) {
                                           toolkit::BoxStyle box;
                                           box.background = toolkit::Color::from_rgb8(static_cast<std::uint8_t>(i), 90, 200);
                                           return box;
                                         }))
                      .width(toolkit::Fill)
                      .padding(toolkit::Padding{0, 0, 12, 0}));
    }
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40, 80, 0, 80});
  }

  // The same pictures as bare image widgets: what drawing the pixels costs without the block around them.
  toolkit::Element bare_images() const {
    toolkit::Flex column = toolkit::column();
    for (std::size_t i = 0; i < blocks; ++i) {
      const float width = 120.0f + static_cast<float>(i % 5 * 20);
      const auto& handle = raster_images.at(fmt::format("https://img.example/{}.png", i));
      column.push(toolkit::container(toolkit::image(handle).width(toolkit::fixed(width)).height(toolkit::fixed(90)))
                      .width(toolkit::Fill)
                      .padding(toolkit::Padding{0, 0, 12, 0}));
    }
    return toolkit::container(std::move(column)).padding(toolkit::Padding{40, 80, 0, 80});
  }
};

void BM_ImageBlocksWarmFrame(benchmark::State& state) {
  Pictures page;
  page.target.build(page.view());
  page.target.draw();  // decodes and scales every picture once
  for (auto _ : state) {
    page.target.build(page.view());
    page.target.draw();
  }
}
BENCHMARK(BM_ImageBlocksWarmFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_RectanglesFrame(benchmark::State& state) {
  Pictures page;
  page.target.build(page.rectangles());
  page.target.draw();
  for (auto _ : state) {
    page.target.build(page.rectangles());
    page.target.draw();
  }
}
BENCHMARK(BM_Baseline_RectanglesFrame)->Unit(benchmark::kMillisecond);

void BM_Baseline_BareImagesFrame(benchmark::State& state) {
  Pictures page;
  page.target.build(page.bare_images());
  page.target.draw();
  for (auto _ : state) {
    page.target.build(page.bare_images());
    page.target.draw();
  }
}
BENCHMARK(BM_Baseline_BareImagesFrame)->Unit(benchmark::kMillisecond);

// ---- Thumbnails

Editor page_editor() {
  editor_widgets::bench::register_bundled_fonts();
  std::vector<Node> body{t::title("Quarterly notes"), t::h(1, "Plans")};
  for (int i = 0; i < 8; ++i) {
    body.push_back(t::p(fmt::format("Paragraph {} with ", i), t::bold("some bold words"),
                        " and plain text that runs on long enough to wrap across the column at least once."));
  }
  body.push_back(t::bullet_list(t::li(t::p("first point")), t::li(t::p("second point"))));
  const Node doc = t::node("doc", {}, {body.begin(), body.end()});
  auto editor_state = editor_core::model::EditorState::create(doc, t::schema(), std::nullopt);
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), editor_state, {});
  Editor editor = Editor::create(std::move(editor_state), core.keymap(), EditorStyle{},
                                 editor_core::extensions::default_extensions());
  editor.set_viewport_width(800);
  return editor;
}

void BM_Thumbnail800x600Half(benchmark::State& state) {
  const Editor editor = page_editor();
  for (auto _ : state) {
    auto png = headless::render_thumbnail(editor, 800, 600, 0.5f);
    if (!png) state.SkipWithError(png.error().text().c_str());
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_Thumbnail800x600Half)->Unit(benchmark::kMillisecond);

// The page's pixels, as the render leaves them.
toolkit::RgbaImage page_pixels() {
  const Editor editor = page_editor();
  auto png = headless::render_thumbnail(editor, 800, 600, 1.0f);
  const auto path = std::filesystem::temp_directory_path() / fmt::format("varlo-bench-thumbnail-{}.png", ::getpid());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                              static_cast<std::streamsize>(png->size()));
  auto image = toolkit::testing::load_png(path.string());
  std::filesystem::remove(path);
  return *image;
}

void BM_ThumbnailShrinkAndEncode(benchmark::State& state) {
  const toolkit::RgbaImage pixels = page_pixels();
  for (auto _ : state) {
    auto png = headless::encode_png(headless::shrink_lanczos3(pixels, 400, 300));
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_ThumbnailShrinkAndEncode)->Unit(benchmark::kMillisecond);

// Pillow's resize to 400 × 300 with LANCZOS and save as PNG of the same page, each round timed inside python3; the
// rounds' times become this benchmark's iterations.
void BM_Baseline_PillowResizeAndSave(benchmark::State& state) {
  const toolkit::RgbaImage pixels = page_pixels();
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("varlo-bench-pillow-{}", ::getpid());
  std::filesystem::create_directories(folder);
  const auto raw = folder / "page.rgba";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.pixels.data()),
                                             static_cast<std::streamsize>(pixels.pixels.size()));
  const std::string script = fmt::format(
      "import io, time\n"
      "from PIL import Image\n"
      "data = open('{}', 'rb').read()\n"
      "for _ in range(60):\n"
      "    start = time.perf_counter()\n"
      "    image = Image.frombytes('RGBA', (800, 600), data)\n"
      "    out = io.BytesIO()\n"
      "    image.resize((400, 300), Image.LANCZOS).save(out, 'PNG')\n"
      "    print(time.perf_counter() - start)\n",
      raw.string());
  const auto script_path = folder / "pillow.py";
  std::ofstream(script_path) << script;
  std::vector<double> seconds;
  if (FILE* pipe = ::popen(fmt::format("/usr/bin/python3 '{}'", script_path.string()).c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) seconds.push_back(std::stod(line));
    ::pclose(pipe);
  }
  std::filesystem::remove_all(folder);
  if (seconds.size() < 10) {
    state.SkipWithError("python3 with Pillow did not run");
    for (auto _ : state) {
    }
    return;
  }
  // The first rounds warm the interpreter's caches.
  std::size_t round = 10;
  for (auto _ : state) {
    state.SetIterationTime(seconds[round]);
    round = round + 1 < seconds.size() ? round + 1 : 10;
  }
}
BENCHMARK(BM_Baseline_PillowResizeAndSave)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
