#include "toolkit/user_interface.hpp"

namespace toolkit {

namespace {

Rectangle window_rect(Size s) { return {0, 0, s.width, s.height}; }

bool is_redraw_request(const Event& event) {
  auto* w = std::get_if<window::Event>(&event);
  return w != nullptr && std::holds_alternative<window::RedrawRequested>(*w);
}

}  // namespace

UserInterface::UserInterface(Element root, Size bounds, Tree previous, Renderer& renderer)
    : root_(std::move(root)), bounds_(bounds), tree_(std::move(previous)) {
  tree_.diff(root_.widget());
  base_ = root_.widget().layout(tree_, renderer, Limits{{0, 0}, bounds_});
}

void UserInterface::relayout(Size bounds, Renderer& renderer) {
  bounds_ = bounds;
  base_ = root_.widget().layout(tree_, renderer, Limits{{0, 0}, bounds_});
}

namespace {

// The root's overlay and the overlays nested in it (a menu opened from inside a pop-up), bottom first, each laid
// out against the window. A nested overlay borrows from the one that made it, so the stack keeps them all alive.
struct OverlayStack {
  std::vector<std::unique_ptr<Overlay>> levels;
  std::vector<Node> nodes;

  OverlayStack(Widget& root, Tree& tree, const Node& base, Renderer& renderer, Size bounds) {
    auto next = root.overlay(tree, Layout{base}, renderer, window_rect(bounds), Vector{});
    // Bounded: an overlay that always offers another is a fault, not a reason to hang.
    for (int depth = 0; next && depth < 16; ++depth) {
      nodes.push_back(next->layout(renderer, bounds));
      levels.push_back(std::move(next));
      next = levels.back()->overlay(Layout{nodes.back()}, renderer);
    }
  }

  // Top level first; a level beneath one that claims the pointer sees it levitating. Returns the cursor left for
  // the base tree.
  Cursor update(const Event& event, Cursor cursor, Renderer& renderer, Clipboard& clipboard, Shell& shell) {
    for (std::size_t i = levels.size(); i-- > 0;) {
      levels[i]->update(event, Layout{nodes[i]}, cursor, renderer, clipboard, shell);
      if (levels[i]->mouse_interaction(Layout{nodes[i]}, cursor, renderer) != Interaction::None) {
        cursor = cursor.levitate();
      }
      if (shell.is_event_captured()) break;
    }
    return cursor;
  }

  Interaction interaction(Cursor cursor, Renderer& renderer) const {
    for (std::size_t i = levels.size(); i-- > 0;) {
      auto interaction = levels[i]->mouse_interaction(Layout{nodes[i]}, cursor, renderer);
      if (interaction != Interaction::None) return interaction;
    }
    return Interaction::None;
  }
};

}  // namespace

UserInterface::Outcome UserInterface::update(std::span<const Event> events, Instant now, Cursor cursor,
                                             Renderer& renderer, Clipboard& clipboard,
                                             std::vector<std::any>& messages) {
  Outcome outcome;
  for (const Event& event : events) {
    if (const auto* m = std::get_if<mouse::Event>(&event)) {
      if (const auto* moved = std::get_if<mouse::CursorMoved>(m)) cursor = Cursor::available(moved->position);
      if (std::holds_alternative<mouse::CursorLeft>(*m)) cursor = Cursor::unavailable();
    }
    Shell shell{messages, now};
    OverlayStack overlays{root_.widget(), tree_, base_, renderer, bounds_};
    // What floats above sees the event first and claims the pointer wherever it shows a pointer shape of its own.
    Cursor base_cursor = overlays.update(event, cursor, renderer, clipboard, shell);
    if (!shell.is_event_captured()) {
      root_.widget().update(tree_, event, Layout{base_}, base_cursor, renderer, clipboard, shell,
                            window_rect(bounds_));
    }
    if (shell.is_layout_invalid()) base_ = root_.widget().layout(tree_, renderer, Limits{{0, 0}, bounds_});
    outcome.statuses.push_back(shell.event_status());
    outcome.published_after.push_back(messages.size());
    outcome.redraw_now = outcome.redraw_now || shell.is_redraw_requested_now();
    if (auto at = shell.redraw_requested_at(); at && (!outcome.redraw_at || *at < *outcome.redraw_at)) {
      outcome.redraw_at = at;
    }
    // The input method follows the latest frame pass: a redraw request asks every widget again.
    if (is_redraw_request(event) || shell.input_method().enabled) outcome.input_method = shell.input_method();
  }
  return outcome;
}

void UserInterface::draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor) {
  OverlayStack overlays{root_.widget(), tree_, base_, renderer, bounds_};
  // Each level is drawn with the cursor levitating where a level above it claims the pointer.
  std::vector<Cursor> cursors(overlays.levels.size() + 1, cursor);
  for (std::size_t i = overlays.levels.size(); i-- > 0;) {
    Cursor above = cursors[i + 1];
    if (overlays.levels[i]->mouse_interaction(Layout{overlays.nodes[i]}, above, renderer) != Interaction::None) {
      cursors[i] = above.levitate();
    } else {
      cursors[i] = above;
    }
  }
  root_.widget().draw(tree_, renderer, theme, style, Layout{base_}, cursors[0], window_rect(bounds_));
  for (std::size_t i = 0; i < overlays.levels.size(); ++i) {
    renderer.start_layer(window_rect(bounds_));
    overlays.levels[i]->draw(renderer, theme, style, Layout{overlays.nodes[i]}, cursors[i + 1]);
    renderer.end_layer();
  }
}

Interaction UserInterface::mouse_interaction(Cursor cursor, Renderer& renderer) {
  OverlayStack overlays{root_.widget(), tree_, base_, renderer, bounds_};
  if (auto interaction = overlays.interaction(cursor, renderer); interaction != Interaction::None) return interaction;
  return root_.widget().mouse_interaction(tree_, Layout{base_}, cursor, window_rect(bounds_), renderer);
}

void UserInterface::operate(Renderer& renderer, Operation& operation) {
  root_.widget().operate(tree_, Layout{base_}, renderer, operation);
  OverlayStack overlays{root_.widget(), tree_, base_, renderer, bounds_};
  for (std::size_t i = 0; i < overlays.levels.size(); ++i) {
    overlays.levels[i]->operate(Layout{overlays.nodes[i]}, renderer, operation);
  }
}

}  // namespace toolkit
