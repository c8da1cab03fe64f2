// Opens one fixture view of the application in a real window, for a look and for checks under Xvfb:
//
//   view_gallery [--size WIDTHxHEIGHT] [--dark] FIXTURE
//
// Every message the view produces is printed on its own line to standard output as it is handled. Ctrl+Q closes
// the window. Without a known fixture name it lists the fixtures.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "../../../toolkit/examples/quit_key.hpp"
#include "app_resources/fonts.hpp"
#include "fixtures.hpp"
#include "toolkit/program.hpp"
#include "ui_extensions/appearance.hpp"

namespace {

using namespace toolkit;

// Kept apart from Said so that quitting prints no line and leaves the gallery's state alone.
struct Quit {};
using Message = std::variant<view_gallery::Said, Quit>;

struct Options {
  // Null means that no name has been read yet. parse returns options only once this is set, so
  // main uses it without a check.
  const view_gallery::Fixture* fixture = nullptr;
  Size size{480, 320};
  bool is_dark = false;
};

// Splits at the first 'x': "640x600" gives 640 by 600. Both halves must be whole numbers of at
// least 1.
std::optional<Size> parse_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  int width = 0, height = 0;
  const auto w = std::from_chars(text.data(), text.data() + x, width);
  const auto h = std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
  // Comparing the end pointers refuses leftovers, so "640x600px" fails although 600 itself parses.
  // An empty half, as in "x600", fails through the error code.
  if (w.ec != std::errc{} || w.ptr != text.data() + x || h.ec != std::errc{} || h.ptr != text.data() + text.size() ||
      width < 1 || height < 1) {
    return std::nullopt;
  }
  return Size{static_cast<float>(width), static_cast<float>(height)};
}

// Options may stand before or after the name, and a repeated --size replaces the earlier one. An
// empty result makes main print the usage.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--dark") {
      options.is_dark = true;
    } else if (argument == "--size" && i + 1 < argc) {
      // The increment consumes the size, so the loop does not take it for a fixture name. A --size
      // at the very end has no value, falls through to the name branches and is refused there.
      const auto size = parse_size(argv[++i]);
      if (!size) return std::nullopt;
      options.size = *size;
    } else if (options.fixture == nullptr) {
      options.fixture = view_gallery::find_fixture(argument);
      if (options.fixture == nullptr) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.fixture == nullptr) return std::nullopt;
  return options;
}

void usage() {
  std::fprintf(stderr, "usage: view_gallery [--size WIDTHxHEIGHT] [--dark] FIXTURE\nfixtures:\n");
  for (const auto& fixture : view_gallery::fixtures()) {
    // A string_view need not end in a null character, so its length is passed as the precision,
    // which printf expects as an int. Names longer than 16, such as "main_content_modal", push
    // their description to the right.
    std::fprintf(stderr, "  %-16.*s %.*s\n", static_cast<int>(fixture.name.size()), fixture.name.data(),
                 static_cast<int>(fixture.description.size()), fixture.description.data());
  }
}

std::optional<Message> on_key(const Event& event, Status, window::Id) {
  // An empty result means that the event produces no message.
  if (!toolkit::examples::is_quit_key(event)) return std::nullopt;
  return Message{Quit{}};
}

}  // namespace

// Returns 2 for bad arguments, 1 when a font or the window program fails, and 0 after a normal
// close.
int main(int argc, char** argv) {
  const auto options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  ui_extensions::set_dark_mode(options->is_dark);
  // The fonts are registered before run starts, and the first failure ends the program instead of
  // showing a view without them.
  for (const auto& face : app::resources::font_faces()) {
    if (auto registered = register_static_font(face.data); !registered) {
      std::fprintf(stderr, "cannot load %.*s: %s\n", static_cast<int>(face.file.size()), face.file.data(),
                   registered.error().c_str());
      return 1;
    }
  }

  Settings settings;
  settings.title = "Varlo view gallery: " + std::string{options->fixture->name};
  settings.size = options->size;
  settings.resizable = false;
  settings.default_font = Font{"Figtree"};

  Program<view_gallery::GalleryState, Message> program;
  program.boot = [] { return std::pair{view_gallery::GalleryState{}, Task::none()}; };
  program.update = [](view_gallery::GalleryState& state, Message message) {
    if (std::holds_alternative<Quit>(message)) {
      return Task::window(window::Action{window::main_id, window::ActionKind::Close});
    }
    const auto& said = std::get<view_gallery::Said>(message);
    // Fixtures say nothing for messages that only their widgets care about (an editor's pointer moves).
    if (!said.line.empty()) {
      std::printf("%s\n", said.line.c_str());
      // Flushed line by line, so that a script reading through a pipe sees each message at once
      // and not when the buffer fills.
      std::fflush(stdout);
    }
    // The line is applied before the effect, so an effect sees the switches and texts already
    // changed and has the last word on them.
    state.apply(said.line);
    if (said.effect) said.effect(state);
    return Task::none();
  };
  // Points into the constant table, so the view function can keep a copy of the pointer for the
  // whole run.
  const auto* fixture = options->fixture;
  program.view = [fixture](const view_gallery::GalleryState& state) {
    return fixture->view(state).map([](view_gallery::Said said) { return Message{std::move(said)}; });
  };
  // The unary plus turns on_key into a plain function pointer.
  program.subscription = [](const view_gallery::GalleryState&) { return Subscription::listen_with(+on_key); };
  const bool is_dark = options->is_dark;
  program.theme = [is_dark](const view_gallery::GalleryState&) { return is_dark ? Theme::dark() : Theme::light(); };

  ThreadPoolExecutor executor{1};
  if (auto ran = run(settings, program, executor); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}
