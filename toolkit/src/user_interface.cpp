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

UserInterface::Outcome UserInterface::update(std::span<const Event> events, Cursor cursor, Renderer& renderer,
                                             Clipboard& clipboard, std::vector<std::any>& messages) {
  Outcome outcome;
  for (const Event& event : events) {
    Shell shell{messages};
    Cursor base_cursor = cursor;
    auto overlay = root_.widget().overlay(tree_, Layout{base_}, renderer, window_rect(bounds_), Vector{});
    if (overlay) {
      Node node = overlay->layout(renderer, bounds_);
      overlay->update(event, Layout{node}, cursor, renderer, clipboard, shell);
      // What floats above claims the pointer wherever it shows a pointer shape of its own.
      if (overlay->mouse_interaction(Layout{node}, cursor, renderer) != Interaction::None) {
        base_cursor = cursor.levitate();
      }
    }
    if (!shell.is_event_captured()) {
      root_.widget().update(tree_, event, Layout{base_}, base_cursor, renderer, clipboard, shell,
                            window_rect(bounds_));
    }
    if (shell.is_layout_invalid()) base_ = root_.widget().layout(tree_, renderer, Limits{{0, 0}, bounds_});
    outcome.statuses.push_back(shell.event_status());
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
  Cursor base_cursor = cursor;
  auto overlay = root_.widget().overlay(tree_, Layout{base_}, renderer, window_rect(bounds_), Vector{});
  Node overlay_node;
  if (overlay) {
    overlay_node = overlay->layout(renderer, bounds_);
    if (overlay->mouse_interaction(Layout{overlay_node}, cursor, renderer) != Interaction::None) {
      base_cursor = cursor.levitate();
    }
  }
  root_.widget().draw(tree_, renderer, theme, style, Layout{base_}, base_cursor, window_rect(bounds_));
  if (overlay) {
    renderer.start_layer(window_rect(bounds_));
    overlay->draw(renderer, theme, style, Layout{overlay_node}, cursor);
    renderer.end_layer();
  }
}

Interaction UserInterface::mouse_interaction(Cursor cursor, Renderer& renderer) {
  Cursor base_cursor = cursor;
  auto overlay = root_.widget().overlay(tree_, Layout{base_}, renderer, window_rect(bounds_), Vector{});
  if (overlay) {
    Node node = overlay->layout(renderer, bounds_);
    auto interaction = overlay->mouse_interaction(Layout{node}, cursor, renderer);
    if (interaction != Interaction::None) return interaction;
  }
  return root_.widget().mouse_interaction(tree_, Layout{base_}, base_cursor, window_rect(bounds_), renderer);
}

void UserInterface::operate(Renderer& renderer, Operation& operation) {
  root_.widget().operate(tree_, Layout{base_}, renderer, operation);
  auto overlay = root_.widget().overlay(tree_, Layout{base_}, renderer, window_rect(bounds_), Vector{});
  if (overlay) {
    Node node = overlay->layout(renderer, bounds_);
    overlay->operate(Layout{node}, renderer, operation);
  }
}

}  // namespace toolkit
