#include "toolkit/scroll_into_view.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace toolkit::operation {
namespace {

// The offset along one axis that shows [start, start + length) in a view of `visible` at `offset`, moving as little
// as it can, held within what the content allows.
float nearest_offset(float start, float length, float offset, float visible, float content) {
  float target = offset;
  if (start < offset || length > visible) {
    target = start;
  } else if (start + length > offset + visible) {
    target = start + length - visible;
  }
  return std::clamp(target, 0.0f, std::max(content - visible, 0.0f));
}

class ScrollIntoViewOperation final : public Operation {
 public:
  explicit ScrollIntoViewOperation(Id target) : target_(std::move(target)) {}

  void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) override {
    check(id, bounds);
    if (done_) return;
    // A scrollable offers itself and then its content as a container: the content is walked inside its frame.
    if (entering_) {
      frames_.push_back(*std::exchange(entering_, std::nullopt));
      children(*this);
      frames_.pop_back();
      return;
    }
    children(*this);
  }
  void focusable(const Id* id, const Rectangle& bounds, Focusable&) override { check(id, bounds); }
  void scrollable(const Id* id, const Rectangle& bounds, const Rectangle& content_bounds, Vector translation,
                  Scrollable& state) override {
    check(id, bounds);
    entering_ = Frame{&state, bounds, content_bounds, Vector{-translation.x, -translation.y}};
  }
  void text_input(const Id* id, const Rectangle& bounds, TextInput&) override { check(id, bounds); }
  void text(const Id* id, const Rectangle& bounds, const std::string&) override { check(id, bounds); }
  void custom(const Id* id, const Rectangle& bounds, std::any&) override { check(id, bounds); }

 private:
  struct Frame {
    Scrollable* state;
    Rectangle bounds;
    Rectangle content;
    Vector offset;
  };

  void check(const Id* id, const Rectangle& bounds) {
    if (done_ || id == nullptr || !(*id == target_)) return;
    done_ = true;
    // Bounds are laid out before any scrolling; each scrollable's move shifts where the widget shows in the next
    // one out, and only the part inside the inner view needs room there.
    Rectangle shown = bounds;
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame) {
      const Rectangle local = shown.translated(Vector{-frame->content.x, -frame->content.y});
      const Vector offset{
          nearest_offset(local.x, local.width, frame->offset.x, frame->bounds.width, frame->content.width),
          nearest_offset(local.y, local.height, frame->offset.y, frame->bounds.height, frame->content.height)};
      if (offset != frame->offset) frame->state->scroll_to(offset);
      shown = shown.translated(Vector{-offset.x, -offset.y}).intersection(frame->bounds);
    }
  }

  Id target_;
  std::vector<Frame> frames_;
  std::optional<Frame> entering_;
  bool done_ = false;
};

}  // namespace

std::shared_ptr<Operation> scroll_into_view(Id id) { return std::make_shared<ScrollIntoViewOperation>(std::move(id)); }

}  // namespace toolkit::operation
