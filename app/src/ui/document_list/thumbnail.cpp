#include "ui/document_list/thumbnail.hpp"

#include "toolkit/widgets.hpp"
#include "ui/view_text.hpp"

namespace app::ui::thumbnail {

using namespace toolkit;

namespace {

// Lays its content out at the content's natural size, centred in its own box, whatever room the box has: a card
// smaller than its content shows all of it, running over its edges.
class Overflowing final : public Widget {
 public:
  explicit Overflowing(Element content) : content_(std::move(content)) {}

  Lengths size() const override { return {Fill, Fill}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override {
    Node content = content_.widget().layout(tree.children[0], renderer, Limits{{0, 0}, {infinity, infinity}});
    const Size size = limits.resolve(Fill, Fill, {0, 0});
    content.move_to({(size.width - content.size().width) / 2, (size.height - content.size().height) / 2});
    std::vector<Node> children;
    children.push_back(std::move(content));
    return Node{size, std::move(children)};
  }
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override {
    content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, viewport);
  }
  std::vector<Tree> children() const override {
    std::vector<Tree> trees;
    trees.emplace_back(content_.widget());
    return trees;
  }
  void diff(Tree& tree) override {
    Widget* widgets[] = {content_.get()};
    tree.diff_children(widgets);
  }

 private:
  Element content_;
};

// The same in both appearances.
const BoxStyle& card_style() {
  static const BoxStyle style{.background = Background{Color::from_rgb8(0xFA, 0xF2, 0xF2)},
                              .border = Border{Color::from_rgb8(0xE5, 0xB2, 0xB2), 1, {4, 4, 4, 4}}};
  return style;
}

Element failure_card(float width, float height) {
  // The picture sign names no colour: it takes the text colour the surrounding view hands down.
  auto content = column(text("\U0001F5BC\uFE0F").size(32).line_height(LineHeight::relative(1.3f)),
                        space(Shrink, fixed(8)),
                        label("Failed to load", 12, Color::from_rgb8(0xB3, 0x4D, 0x4D)))
                     .align_items(Alignment::Center);
  auto padded = container(std::move(content)).padding(Padding{16});
  return Element{container(Element{Overflowing{Element{std::move(padded)}}})
                     .width(fixed(width))
                     .height(fixed(height))
                     .style(constant_box(card_style()))};
}

}  // namespace

Element image(const Sizing& sizing, const ImageHandle& handle) {
  auto picture = toolkit::image(handle).width(sizing.width).height(sizing.height).content_fit(sizing.content_fit);
  return Element{container(Element{std::move(picture)}).width(sizing.width).height(sizing.height)};
}

Element failed_tile() { return failure_card(210, 245); }
Element failed_row() { return failure_card(48, 48); }

}  // namespace app::ui::thumbnail
