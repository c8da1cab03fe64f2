/*
 * Checks how floating pop-ups are layered, hit and ordered above ordinary widgets, using a small
 * widget that pairs normal content with a pop-up. The content goes through the usual layout, draw
 * and update path; the pop-up is left out of it and is reached only through the object that the
 * widget's overlay call returns. Both keep their state in the widget's tree, the content in child
 * 0 and the pop-up in child 1, so that state does not depend on the overlay objects, which are
 * made anew per call. The tests drive a simulator and compare draw calls, a pixel, messages or
 * tree state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"
#include "probe.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

// The value names the widget that published it, so the list of messages shows which layer took
// which press.
enum class Msg { Base, Popup, Lower, Upper };

// Floats `popup` above everything at `anchor` (in the widget's coordinates); a press inside the pop-up is its own.
class PopupOverlay final : public Overlay {
 public:
  PopupOverlay(Widget& popup, Tree& tree, Point position, float index)
      : popup_(popup), tree_(tree), position_(position), index_(index) {}
  // The node spans the whole window and holds the pop-up as its one child, which is why the other
  // methods take the real bounds from child 0. The position is not clamped, so a pop-up near an
  // edge may reach past the window.
  Node layout(Renderer& renderer, Size window) override {
    Node node = popup_.layout(tree_, renderer, Limits{{0, 0}, window});
    node.move_to(position_);
    return Node{window, {std::move(node)}};
  }
  void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor) const override {
    Rectangle bounds = layout.child(0).bounds();
    renderer.start_layer(bounds);
    popup_.draw(tree_, renderer, theme, style, layout.child(0), cursor, bounds);
    renderer.end_layer();
  }
  void update(const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer, Clipboard& clipboard,
              Shell& shell) override {
    Rectangle bounds = layout.child(0).bounds();
    // The pop-up handles the event first; a press over its bounds is then captured even if nothing
    // inside wanted it. Without that, a press on a blank part of the pop-up would be left for the
    // layers beneath.
    popup_.update(tree_, event, layout.child(0), cursor, renderer, clipboard, shell, bounds);
    auto* m = std::get_if<mouse::Event>(&event);
    if (m != nullptr && std::holds_alternative<mouse::ButtonPressed>(*m) && cursor.is_over(bounds)) {
      shell.capture_event();
    }
  }
  Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer&) const override {
    // Idle claims the pointer for the pop-up, while None leaves it to what lies beneath. The
    // pop-up's own widget is not asked, so a button inside it would not change the pointer here.
    return cursor.is_over(layout.child(0).bounds()) ? Interaction::Idle : Interaction::None;
  }
  // A pop-up inside the pop-up floats above this one.
  std::unique_ptr<Overlay> overlay(const Layout& layout, Renderer& renderer) override {
    // The translation is zero because position_ already includes the one this overlay was opened
    // with.
    return popup_.overlay(tree_, layout.child(0), renderer, layout.child(0).bounds(), Vector{});
  }
  float index() const override { return index_; }

 private:
  // Both are borrowed from the widget and its tree, so the overlay must not outlive either.
  Widget& popup_;
  Tree& tree_;
  Point position_;
  float index_;
};

// Its size is the content's alone, so the pop-up never moves a neighbour: in the first test a
// 50x50 pop-up hangs out of content 20 high, and the green box still starts at y 20.
class WithPopup final : public Widget {
 public:
  WithPopup(Element content, Element popup, Vector anchor, float index = 1.0f)
      : content_(std::move(content)), popup_(std::move(popup)), anchor_(anchor), index_(index) {}
  Lengths size() const override { return content_.widget().size(); }
  Node layout(Tree& tree, Renderer& r, const Limits& limits) override {
    Node content = content_.widget().layout(tree.children[0], r, limits);
    Size size = content.size();
    return Node{size, {std::move(content)}};
  }
  void draw(const Tree& tree, Renderer& r, const Theme& t, const Style& s, const Layout& l, Cursor c,
            const Rectangle& v) const override {
    content_.widget().draw(tree.children[0], r, t, s, l.child(0), c, v);
  }
  std::vector<Tree> children() const override {
    // This order is a contract: index 0 is the content and index 1 the pop-up in the methods here.
    // diff() must list the widgets the same way, or the two would be matched with each other's
    // state.
    std::vector<Tree> trees;
    trees.emplace_back(content_.widget());
    trees.emplace_back(popup_.widget());
    return trees;
  }
  void diff(Tree& tree) override {
    Widget* widgets[] = {content_.get(), popup_.get()};
    tree.diff_children(widgets);
  }
  void update(Tree& tree, const Event& e, const Layout& l, Cursor c, Renderer& r, Clipboard& cb, Shell& shell,
              const Rectangle& v) override {
    content_.widget().update(tree.children[0], e, l.child(0), c, r, cb, shell, v);
  }
  Interaction mouse_interaction(const Tree& tree, const Layout& l, Cursor c, const Rectangle& v,
                                Renderer& r) const override {
    return content_.widget().mouse_interaction(tree.children[0], l.child(0), c, v, r);
  }
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& r, const Rectangle& v,
                                   Vector translation) override {
    // The anchor counts from the widget's own corner. In the nested test the outer pop-up lands at
    // 0 + 20 = 20 and the menu, whose widget sits there, at 20 + 30 = 50.
    auto own = std::make_unique<PopupOverlay>(popup_.widget(), tree.children[1], layout.position() + anchor_ + translation,
                                              index_);
    // The content may hold pop-ups of its own; they would never show if they were not collected
    // here.
    auto inner = content_.widget().overlay(tree.children[0], layout.child(0), r, v, translation);
    std::vector<std::unique_ptr<Overlay>> group;
    group.push_back(std::move(inner));
    group.push_back(std::move(own));
    return overlay_group(std::move(group));
  }

 private:
  Element content_;
  Element popup_;
  Vector anchor_;
  float index_;
};

Element solid(Color c, float w, float h) {
  // The colour is captured by value because the style function runs at draw time, after solid()
  // has returned.
  return container(space(fixed(w), fixed(h))).style([c](const Theme&) {
    BoxStyle b;
    b.background = Background{c};
    return b;
  });
}

TEST(Overlay, IsDrawnAboveTheBaseInItsOwnLayer) {
  auto view = column(WithPopup{solid(Color{1, 0, 0, 1}, 100, 20), solid(Color{0, 0, 1, 1}, 50, 50), {10, 10}},
                     solid(Color{0, 1, 0, 1}, 100, 100));
  testing::Simulator sim{std::move(view), {300, 200}};
  EXPECT_EQ(sim.draw_calls(), (std::vector<std::string>{
                                  "quad 0,0 100x20 #ff0000ff",
                                  "quad 0,20 100x100 #00ff00ff",
                                  "layer 0,0 300x200",
                                  "layer 10,10 50x50",
                                  "quad 10,10 50x50 #0000ffff",
                                  "end layer",
                                  "end layer",
                              }));
  // And in pixels: the pop-up covers the green box beneath it.
  auto image = sim.render();
  // The point lies in the green box (y 20 to 120) and in the pop-up (10 to 60 both ways), so blue
  // here proves the order.
  auto p = image.pixel(30, 40);
  EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(Overlay, ReceivesEventsFirstAndShieldsTheBase) {
  auto view = [] {
    return WithPopup{button(space(fixed(200), fixed(100))).on_press(Msg::Base),
                     mouse_area(space(fixed(50), fixed(50))).on_press(Msg::Popup), {20, 20}};
  };
  testing::Simulator sim{view(), {300, 200}};
  EXPECT_EQ(sim.click({30, 30}), Status::Captured);
  // An exact match also shows that the button beneath stayed silent. The next check expects Base
  // alone, so reading the messages must also clear them.
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Popup});
  // Outside the pop-up the base has the press.
  EXPECT_EQ(sim.click({150, 80}), Status::Captured);
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Base});
  // Over the pop-up the base's button does not look hovered: its cursor levitates.
  sim.move_to({30, 30});
  EXPECT_EQ(sim.mouse_interaction(), Interaction::Idle);
}

TEST(Overlay, GroupsOrderByIndexAndTheHigherOneWins) {
  // Two pop-ups over the same spot: the one with the higher index draws last and takes the press.
  auto view = [] {
    // The higher index comes first in the row, so plain tree order would give the opposite result.
    // Both pop-ups land at x 50: 0 + 50 here, and 10 + 40 for the second widget, which starts
    // after the first one's 10.
    return row(WithPopup{space(fixed(10), fixed(10)), mouse_area(solid(Color{1, 0, 0, 1}, 40, 40)).on_press(Msg::Upper),
                         {50, 50}, 2.0f},
               WithPopup{space(fixed(10), fixed(10)), mouse_area(solid(Color{0, 0, 1, 1}, 40, 40)).on_press(Msg::Lower),
                         {40, 50}, 1.0f});
  };
  testing::Simulator sim{view(), {300, 200}};
  auto calls = sim.draw_calls();
  auto red = std::find(calls.begin(), calls.end(), "quad 50,50 40x40 #ff0000ff");
  auto blue = std::find(calls.begin(), calls.end(), "quad 50,50 40x40 #0000ffff");
  // A missing quad would yield end(), which could still pass the comparison below.
  ASSERT_NE(red, calls.end());
  ASSERT_NE(blue, calls.end());
  EXPECT_LT(blue, red);
  sim.click({60, 60});
  EXPECT_EQ(sim.messages<Msg>(), std::vector{Msg::Upper});
}

TEST(Overlay, AnOverlayInsideAnOverlayFloatsAboveItAndHearsFirst) {
  // A menu (green) opened from inside a pop-up (blue), reaching past the pop-up's edge.
  auto view = [] {
    auto menu = mouse_area(solid(Color{0, 1, 0, 1}, 40, 40)).on_press(Msg::Upper);
    auto popup = WithPopup{mouse_area(solid(Color{0, 0, 1, 1}, 50, 50)).on_press(Msg::Lower), std::move(menu), {30, 30}};
    return WithPopup{button(space(fixed(200), fixed(150))).on_press(Msg::Base), std::move(popup), {20, 20}};
  };
  testing::Simulator sim{view(), {300, 200}};
  auto calls = sim.draw_calls();
  auto blue = std::find(calls.begin(), calls.end(), "quad 20,20 50x50 #0000ffff");
  auto green = std::find(calls.begin(), calls.end(), "quad 50,50 40x40 #00ff00ff");
  ASSERT_NE(blue, calls.end());
  ASSERT_NE(green, calls.end());
  EXPECT_LT(blue, green);
  sim.click({60, 60});  // where the menu covers the pop-up
  sim.click({25, 25});  // the pop-up alone
  sim.click({80, 80});  // the menu, outside the pop-up
  sim.click({150, 120});
  // The pop-up covers 20 to 70 and the menu 50 to 90 both ways. The press at (80, 80) shows that a
  // nested pop-up is not limited to its parent's bounds.
  EXPECT_EQ(sim.messages<Msg>(), (std::vector{Msg::Upper, Msg::Lower, Msg::Upper, Msg::Base}));
}

TEST(Overlay, PopupStateLivesInTheWidgetTree) {
  auto view = [] { return WithPopup{space(fixed(10), fixed(10)), test::Probe{30, 30}, {100, 100}}; };
  testing::Simulator sim{view(), {300, 200}};
  sim.click({110, 110});
  // New widgets replace the old ones here, so a count of 2 can only come from state kept in child
  // 1 of the tree.
  sim.rebuild(view());
  sim.click({110, 110});
  EXPECT_EQ(test::presses(sim.tree().children[1]), 2);
}

}  // namespace
}  // namespace toolkit
