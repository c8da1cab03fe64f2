// The input-method wrapper in the harness: requests each frame after a press inside, none after a press outside
// or while inactive, the composition cursor's fallbacks, a child's own request kept, and nothing captured.
#include <gtest/gtest.h>

#include <optional>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/ime_wrapper.hpp"

namespace app::ui::ime_wrapper {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;

// A 200 × 100 editor stand-in that, when told to, asks for the input method itself on every frame.
class EditorStandIn final : public Widget {
 public:
  explicit EditorStandIn(std::optional<Rectangle> own_request = std::nullopt) : own_request_(own_request) {}
  Lengths size() const override { return {fixed(200), fixed(100)}; }
  Node layout(Tree&, Renderer&, const Limits& limits) override {
    return Node{limits.width(fixed(200)).height(fixed(100)).resolve(fixed(200), fixed(100), Size{0, 0})};
  }
  void draw(const Tree&, Renderer&, const Theme&, const Style&, const Layout&, Cursor,
            const Rectangle&) const override {}
  void update(Tree&, const Event& event, const Layout&, Cursor, Renderer&, Clipboard&, Shell& shell,
              const Rectangle&) override {
    const auto* window_event = std::get_if<window::Event>(&event);
    if (own_request_ && window_event != nullptr && std::holds_alternative<window::RedrawRequested>(*window_event)) {
      shell.request_input_method(InputMethod{true, *own_request_, InputMethod::Purpose::Terminal, std::nullopt});
    }
  }

 private:
  std::optional<Rectangle> own_request_;
};

InputMethod enabled_at(Rectangle cursor) { return InputMethod{true, cursor, InputMethod::Purpose::Normal, std::nullopt}; }

// The wrapper placed 10 right and 30 down in a 300 × 200 window.
Element placed(std::optional<Rectangle> cursor_area, bool active, std::optional<Rectangle> own_request = {}) {
  return container(ime_wrapper(Element{EditorStandIn{own_request}}, cursor_area, active))
      .padding(Padding{30, 0, 0, 10});
}

InputMethod after_frame(Simulator& sim) {
  sim.frame();
  return sim.last_outcome().input_method;
}

TEST(ImeWrapper, RequestsEachFrameAfterAPressInsideAndNoneAfterAPressOutside) {
  Simulator sim{placed(Rectangle{5, 6, 2, 18}, true), {300, 200}};
  // Nothing pressed yet counts as inside.
  EXPECT_EQ(after_frame(sim), enabled_at({15, 36, 2, 18}));
  EXPECT_EQ(sim.click({50, 50}), Status::Ignored);
  EXPECT_EQ(after_frame(sim), enabled_at({15, 36, 2, 18}));
  EXPECT_EQ(after_frame(sim), enabled_at({15, 36, 2, 18}));
  // The right edge is outside; a right-button press inside changes nothing.
  EXPECT_EQ(sim.click({210, 50}), Status::Ignored);
  EXPECT_FALSE(after_frame(sim).enabled);
  EXPECT_FALSE(after_frame(sim).enabled);
  sim.click({50, 50}, mouse::Button::Right);
  EXPECT_FALSE(after_frame(sim).enabled);
  sim.click({10, 30});
  EXPECT_EQ(after_frame(sim), enabled_at({15, 36, 2, 18}));
}

TEST(ImeWrapper, InactiveNeverRequests) {
  Simulator sim{placed(Rectangle{5, 6, 2, 18}, false), {300, 200}};
  sim.click({50, 50});
  EXPECT_FALSE(after_frame(sim).enabled);
}

TEST(ImeWrapper, WithoutACursorAreaPointsNearTheChildsNodeAndElseAtAFixedPlace) {
  Simulator sim{ime_wrapper(Element{EditorStandIn{}}, std::nullopt, true), {300, 200}};
  EXPECT_EQ(after_frame(sim), enabled_at({20, 20, 2, 20}));

  // Before any layout there is no child node to point near.
  ImeWrapper wrapper{Element{EditorStandIn{}}, std::nullopt, true};
  Tree tree{wrapper};
  std::vector<std::any> messages;
  Shell shell{messages, Instant{}};
  RecordingRenderer renderer;
  MemoryClipboard clipboard;
  const Node node{Size{200, 100}};
  wrapper.update(tree, window::Event{window::RedrawRequested{Instant{}}}, Layout{node}, Cursor::unavailable(),
                 renderer, clipboard, shell, Rectangle{0, 0, 300, 200});
  EXPECT_EQ(shell.input_method(), enabled_at({100, 100, 2, 20}));
  // A press while the pointer is off the window counts as a press at (0, 0): inside this wrapper at the origin.
  wrapper.update(tree, mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}, Layout{node}, Cursor::unavailable(),
                 renderer, clipboard, shell, Rectangle{0, 0, 300, 200});
  EXPECT_FALSE(tree.state.get<ImeWrapper::PressedOutside>().value);
  EXPECT_FALSE(shell.is_event_captured());
}

TEST(ImeWrapper, TheChildsOwnRequestIsKept) {
  const Rectangle own{70, 80, 1, 16};
  Simulator sim{placed(Rectangle{5, 6, 2, 18}, true, own), {300, 200}};
  EXPECT_EQ(after_frame(sim), (InputMethod{true, own, InputMethod::Purpose::Terminal, std::nullopt}));
}

}  // namespace
}  // namespace app::ui::ime_wrapper
