#include "toolkit/task.hpp"

namespace toolkit {

Task Task::batch(std::vector<Task> tasks) {
  Task all;
  for (auto& t : tasks) {
    for (auto& a : t.actions_) all.actions_.push_back(std::move(a));
  }
  return all;
}

Task Task::map_any(Mapper f) && {
  for (auto& a : actions_) {
    if (a.mapper) {
      a.mapper = [inner = std::move(a.mapper), f](std::any m) { return f(inner(std::move(m))); };
    } else {
      a.mapper = f;
    }
  }
  return std::move(*this);
}

namespace operation {

namespace {

class FocusOperation final : public Operation {
 public:
  // No target: unfocus everything.
  FocusOperation(Id target, bool has_target) : target_(std::move(target)), has_target_(has_target) {}
  void focusable(const Id* id, const Rectangle&, Focusable& state) override {
    if (has_target_ && id != nullptr && *id == target_) {
      state.focus();
    } else {
      state.unfocus();
    }
  }

 private:
  Id target_;
  bool has_target_;
};

class ScrollToOperation final : public Operation {
 public:
  ScrollToOperation(Id target, Vector offset) : target_(std::move(target)), offset_(offset) {}
  void scrollable(const Id* id, const Rectangle&, const Rectangle&, Vector, Scrollable& state) override {
    if (id != nullptr && *id == target_) state.scroll_to(offset_);
  }

 private:
  Id target_;
  Vector offset_;
};

class FindBoundsOperation final : public Operation {
 public:
  FindBoundsOperation(Id target, std::function<std::any(std::optional<Rectangle>)> f)
      : target_(std::move(target)), f_(std::move(f)) {}
  void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) override {
    if (!found_ && id != nullptr && *id == target_) found_ = bounds;
    if (!found_) children(*this);
  }
  void focusable(const Id* id, const Rectangle& bounds, Focusable&) override { check(id, bounds); }
  void scrollable(const Id* id, const Rectangle& bounds, const Rectangle&, Vector, Scrollable&) override {
    check(id, bounds);
  }
  void text(const Id* id, const Rectangle& bounds, const std::string&) override { check(id, bounds); }
  void custom(const Id* id, const Rectangle& bounds, std::any&) override { check(id, bounds); }
  std::optional<std::any> finish() override { return f_(found_); }

 private:
  void check(const Id* id, const Rectangle& bounds) {
    if (!found_ && id != nullptr && *id == target_) found_ = bounds;
  }
  Id target_;
  std::function<std::any(std::optional<Rectangle>)> f_;
  std::optional<Rectangle> found_;
};

}  // namespace

std::shared_ptr<Operation> focus(Id id) { return std::make_shared<FocusOperation>(std::move(id), true); }
std::shared_ptr<Operation> unfocus() { return std::make_shared<FocusOperation>(Id{""}, false); }
std::shared_ptr<Operation> scroll_to(Id id, Vector offset) {
  return std::make_shared<ScrollToOperation>(std::move(id), offset);
}
std::shared_ptr<Operation> find_bounds(Id id, std::function<std::any(std::optional<Rectangle>)> f) {
  return std::make_shared<FindBoundsOperation>(std::move(id), std::move(f));
}

}  // namespace operation

}  // namespace toolkit
