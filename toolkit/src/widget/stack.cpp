/*
 * Piles layers on top of one another in a shared area, the first at the bottom. The first layer
 * decides the size, and the rest are laid out at exactly that size. Drawing runs from bottom to
 * top, while events and pointer shape queries run from the top down, so the topmost layer has the
 * first say. A layer with a pointer shape of its own makes the cursor levitate for those beneath
 * it. Tree children, layout children and layers share one index, so their order must match.
 */
#include "toolkit/widgets.hpp"

namespace toolkit {

Stack& Stack::push(Element layer) & {
  auto hint = layer.widget().size_hint();
  // Length hints of later layers are ignored, in keeping with layout, where the first layer alone
  // sets the size.
  if (layers_.empty()) {
    width_ = hint.width.fluid();
    height_ = hint.height.fluid();
  }
  layers_.push_back(std::move(layer));
  return *this;
}

Node Stack::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  // Without layers there is no child tree to lay out, so the size is resolved for empty content.
  if (layers_.empty()) return Node{limits.resolve(width_, height_, {0, 0})};
  Limits own = limits.width(width_).height(height_);
  std::vector<Node> nodes;
  nodes.push_back(layers_[0].widget().layout(tree.children[0], renderer, own));
  Size size = own.resolve(width_, height_, nodes[0].size());
  // Later layers are pinned to the first layer's size and never enlarge the stack.
  Limits pinned{size, size};
  for (std::size_t i = 1; i < layers_.size(); ++i) {
    nodes.push_back(layers_[i].widget().layout(tree.children[i], renderer, pinned));
  }
  return Node{size, std::move(nodes)};
}

namespace {

// A lower layer sees a levitating cursor wherever a layer above it shows a pointer shape of its own.
template <class Layers>
Cursor cursor_below(const Layers& layers, const Tree& tree, const Layout& layout, std::size_t layer, Cursor cursor,
                    const Rectangle& viewport, Renderer& renderer) {
  // The layers above are asked with the original cursor, and one answer settles it. The topmost
  // layer has none above it and gets the cursor unchanged.
  for (std::size_t j = layer + 1; j < layers.size(); ++j) {
    if (layers[j].widget().mouse_interaction(tree.children[j], layout.child(j), cursor, viewport, renderer) !=
        Interaction::None) {
      return cursor.levitate();
    }
  }
  return cursor;
}

}  // namespace

void Stack::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                 Cursor cursor, const Rectangle& viewport) const {
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    Cursor c = cursor_below(layers_, tree, layout, i, cursor, viewport, renderer);
    layers_[i].widget().draw(tree.children[i], renderer, theme, style, layout.child(i), c, viewport);
  }
}

std::vector<Tree> Stack::children() const {
  std::vector<Tree> trees;
  for (const auto& l : layers_) trees.emplace_back(l.widget());
  return trees;
}

void Stack::diff(Tree& tree) {
  std::vector<Widget*> widgets;
  for (auto& l : layers_) widgets.push_back(l.get());
  tree.diff_children(widgets);
}

void Stack::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  operation.container(nullptr, layout.bounds(), [&](Operation& op) {
    for (std::size_t i = 0; i < layers_.size(); ++i) {
      layers_[i].widget().operate(tree.children[i], layout.child(i), renderer, op);
    }
  });
}

void Stack::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                   Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  // With three layers this visits 2, 1, 0; the test comes before the decrement, so the body does
  // not run for an empty stack.
  for (std::size_t i = layers_.size(); i-- > 0;) {
    layers_[i].widget().update(tree.children[i], event, layout.child(i), cursor, renderer, clipboard, shell, viewport);
    if (shell.is_event_captured()) return;
    // Asked after the layer's own update, so the layer handles the event with the cursor as it
    // came and the change holds for the layers below.
    if (layers_[i].widget().mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer) !=
        Interaction::None) {
      cursor = cursor.levitate();
    }
  }
}

Interaction Stack::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                     Renderer& renderer) const {
  for (std::size_t i = layers_.size(); i-- > 0;) {
    auto interaction = layers_[i].widget().mouse_interaction(tree.children[i], layout.child(i), cursor, viewport, renderer);
    if (interaction != Interaction::None) return interaction;
  }
  return Interaction::None;
}

std::unique_ptr<Overlay> Stack::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                        const Rectangle& viewport, Vector translation) {
  std::vector<std::unique_ptr<Overlay>> overlays;
  // Overlays are gathered bottom to top, the order the layers are drawn in.
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (auto o = layers_[i].widget().overlay(tree.children[i], layout.child(i), renderer, viewport, translation)) {
      overlays.push_back(std::move(o));
    }
  }
  return overlay_group(std::move(overlays));
}

}  // namespace toolkit
