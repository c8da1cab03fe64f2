/*
 * Stacks a header above a body and shifts the header down to keep it in view as the section
 * scrolls. layout() places both as if nothing were pinned, and draw() derives the shift from the
 * viewport and stores it in the tree's state. update(), mouse_interaction() and overlay() read it
 * from there, so they work with the header's position as last drawn. The header keeps its laid-out
 * coordinates throughout, so pointer and viewport are moved back by the shift before it sees them.
 */
#include "ui_extensions/sticky.hpp"

#include <algorithm>

#include "detail.hpp"

namespace ui_extensions::sticky {

using namespace toolkit;

namespace {

float recorded_offset(const Tree& tree) { return tree.state.get<StickyState>().offset; }

// Where the pinned header shows: its laid-out rectangle moved down by the offset.
Rectangle displayed_header(const Layout& layout, float offset) {
  return layout.child(0).bounds().translated(Vector{0, offset});
}

// The header is drawn shifted down; what it sees of the pointer is moved back up into its own coordinates. Only an
// available cursor is moved.
Cursor into_header(Cursor cursor, float offset) {
  // With an offset of 40, a pointer at y 45 on the screen becomes y 5, which matches the header's
  // unshifted layout.
  return cursor.kind() == Cursor::Kind::Available ? cursor.translated(Vector{0, -offset}) : cursor;
}

}  // namespace

Node Sticky::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Node header = header_.widget().layout(tree.children[0], renderer, limits);
  header.move_to({0, 0});
  Node body = body_.widget().layout(tree.children[1], renderer, limits);
  // A header 30 high puts the body at y 30; with a body 200 high the whole is 230 high.
  body.move_to({0, header.bounds.height});
  Size size{std::max(header.bounds.width, body.bounds.width), header.bounds.height + body.bounds.height};
  std::vector<Node> nodes;
  nodes.push_back(std::move(header));
  nodes.push_back(std::move(body));
  return Node{size, std::move(nodes)};
}

void Sticky::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                  Cursor cursor, const Rectangle& viewport) const {
  const Layout header = layout.child(0);
  const Layout body = layout.child(1);
  // Starts moving once the header's top passes the pin line; stops when its bottom meets the body's bottom, so
  // it never leaves its own section.
  const float raw = viewport.y + top_offset_ - header.bounds().y;
  // With the viewport's top at 100, no top offset and the header at y 60, raw is 40. A body 200
  // high allows all of it; a body 30 high limits the shift to 30, where the two bottoms meet.
  const float offset = raw > 0 ? std::min(raw, std::max(body.bounds().height, 0.0f)) : 0.0f;
  // Stored even when it is 0, so that the other methods notice when the header is no longer
  // pinned.
  tree.state.get<StickyState>().offset = offset;

  // Drawn first, so that the pinned header covers the rows it overlaps.
  body_.widget().draw(tree.children[1], renderer, theme, style, body, cursor, viewport);
  if (offset == 0) {
    header_.widget().draw(tree.children[0], renderer, theme, style, header, cursor, viewport);
    return;
  }
  const Rectangle shown = displayed_header(layout, offset);
  Rectangle clip = shown.intersection(viewport);
  // Falls back to the header's whole rectangle when it does not overlap the viewport.
  if (clip.width <= 0 || clip.height <= 0) clip = shown;
  renderer.start_layer(clip);
  // The clip is given in untransformed coordinates, so the layer starts before the transformation,
  // and the two end in reverse order. The cursor and viewport passed below are shifted the
  // opposite way to cancel the move.
  renderer.start_transformation(Transformation{Vector{0, offset}});
  header_.widget().draw(tree.children[0], renderer, theme, style, header, into_header(cursor, offset),
                        viewport.translated(Vector{0, -offset}));
  renderer.end_transformation();
  renderer.end_layer();
}

// The header is child 0 and the body child 1, as in layout(); diff() must keep the same order.
std::vector<Tree> Sticky::children() const { return detail::child_trees(header_, body_); }

void Sticky::diff(Tree& tree) { detail::diff_in_order(tree, header_, body_); }

// Operations get the laid-out positions, without the pinned offset.
void Sticky::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  header_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
  body_.widget().operate(tree.children[1], layout.child(1), renderer, operation);
}

void Sticky::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                    Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  const float offset = recorded_offset(tree);
  if (offset == 0) {
    header_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
    body_.widget().update(tree.children[1], event, layout.child(1), cursor, renderer, clipboard, shell, viewport);
    return;
  }
  header_.widget().update(tree.children[0], event, layout.child(0), into_header(cursor, offset), renderer, clipboard,
                          shell, viewport.translated(Vector{0, -offset}));
  // The rows beneath the pinned header never see the pointer there.
  Cursor below = cursor.is_over(displayed_header(layout, offset)) ? Cursor::unavailable() : cursor;
  // The body still receives the event itself, so keyboard input works even while the pointer is
  // over the pinned header.
  body_.widget().update(tree.children[1], event, layout.child(1), below, renderer, clipboard, shell, viewport);
}

Interaction Sticky::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                      Renderer& renderer) const {
  const float offset = recorded_offset(tree);
  // The pinned header's answer is final even when it is None, so a row hidden beneath it cannot
  // set the pointer's shape.
  if (offset > 0 && cursor.is_over(displayed_header(layout, offset))) {
    return header_.widget().mouse_interaction(tree.children[0], layout.child(0), into_header(cursor, offset),
                                              viewport.translated(Vector{0, -offset}), renderer);
  }
  auto interaction = header_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
  if (interaction != Interaction::None) return interaction;
  return body_.widget().mouse_interaction(tree.children[1], layout.child(1), cursor, viewport, renderer);
}

std::unique_ptr<Overlay> Sticky::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                         const Rectangle& viewport, Vector translation) {
  const float offset = recorded_offset(tree);
  // The offset is added for the header alone, so that an overlay it opens appears where the header
  // is shown.
  return detail::overlay_pair(
      header_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation + Vector{0, offset}),
      body_.widget().overlay(tree.children[1], layout.child(1), renderer, viewport, translation));
}

}  // namespace ui_extensions::sticky
