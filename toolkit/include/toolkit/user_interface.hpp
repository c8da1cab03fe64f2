// One frame of an element tree: the widget tree reconciled with the previous frame's, the layout, and the root's
// overlay. Routes events (overlays first), draws, runs operations. Main thread only.
#pragma once

#include <any>
#include <optional>
#include <span>
#include <vector>

#include "toolkit/widget.hpp"

namespace toolkit {

class UserInterface {
 public:
  // Builds the frame, reconciling `root` with `previous` (the tree of the last frame; empty for the first).
  UserInterface(Element root, Size bounds, Tree previous, Renderer& renderer);

  struct Outcome {
    std::vector<Status> statuses;  // one per event
    // The size of `messages` once each event was through, one per event.
    std::vector<std::size_t> published_after;
    bool redraw_now = false;
    std::optional<Instant> redraw_at;
    InputMethod input_method;
  };
  // Offers each event to the overlay, then to the base tree; published messages are appended to `messages`.
  // `now` is the instant of the turn (widgets read it through the shell). `cursor` is where the pointer was before
  // the first event: each event sees it where the moves before it left it, so a press queued between two moves is
  // where it happened.
  Outcome update(std::span<const Event> events, Instant now, Cursor cursor, Renderer& renderer,
                 Clipboard& clipboard, std::vector<std::any>& messages);
  void draw(Renderer& renderer, const Theme& theme, const Style& style, Cursor cursor);
  Interaction mouse_interaction(Cursor cursor, Renderer& renderer);
  void operate(Renderer& renderer, Operation& operation);
  // A new window size: lay out again without a new view.
  void relayout(Size bounds, Renderer& renderer);

  const Tree& tree() const { return tree_; }
  const Node& base_layout() const { return base_; }
  Size bounds() const { return bounds_; }
  // The tree to reconcile the next frame with.
  Tree into_cache() && { return std::move(tree_); }

 private:
  Element root_;
  Size bounds_;
  Tree tree_;
  Node base_;
};

}  // namespace toolkit
