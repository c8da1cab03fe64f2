/*
 * Combines tasks and builds the operations that read or change widgets by id. A walk over the
 * widget tree offers widgets to an operation through calls such as `focusable` and `container`;
 * the operation acts on those that match, or gathers an answer in its own fields. Queries pass
 * that answer to the caller's function in `finish`. The fields are not reset afterwards, so each
 * walk needs a fresh object from the functions at the end.
 */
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
    // Mappers compose outwards: after mapping by f and then by g, a message m arrives as g(f(m)).
    // Each action keeps its own copy of `f`, since a task can hold several.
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

// Moves the focus in a single walk: a matching widget gains it and the others offered lose it,
// even those without an id. If the target is not found, none of them stays focused.
class FocusOperation final : public Operation {
 public:
  // No target: unfocus everything.
  FocusOperation(Id target, bool has_target) : target_(std::move(target)), has_target_(has_target) {}
  void focusable(const Id* id, const Rectangle&, Focusable& state) override {
    if (has_target_ && id != nullptr && *id == target_) {
      state.focus(now());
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

// Finds the first widget with the target id, in walk order, and gives its bounds to `f_`, or
// nullopt if none matched. `scrollable` notes the content origin, the `container` call that
// follows makes it current for the children, and `check` measures against it.
class FindBoundsOperation final : public Operation {
 public:
  // With `within`: only inside the scrollable of that id, in its content's coordinates.
  FindBoundsOperation(Id target, std::optional<Id> within, std::function<std::any(std::optional<Rectangle>)> f)
      : target_(std::move(target)), within_(std::move(within)), f_(std::move(f)) {}
  void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) override {
    check(id, bounds);
    // Either this container or an earlier widget matched, so the subtree need not be walked.
    if (found_) return;
    // A scrollable offers itself and then its content as a container of the same id.
    if (entering_ && id != nullptr && *id == *within_) {
      // The inner exchange empties `entering_`, so containers deeper down are walked normally. The
      // outer one saves the enclosing origin, which is put back once the children are done.
      std::optional<Point> outer = std::exchange(origin_, std::exchange(entering_, std::nullopt));
      children(*this);
      origin_ = outer;
      return;
    }
    children(*this);
  }
  void focusable(const Id* id, const Rectangle& bounds, Focusable&) override { check(id, bounds); }
  void scrollable(const Id* id, const Rectangle& bounds, const Rectangle& content_bounds, Vector,
                  Scrollable&) override {
    check(id, bounds);
    if (within_ && id != nullptr && *id == *within_) entering_ = content_bounds.position();
  }
  void text(const Id* id, const Rectangle& bounds, const std::string&) override { check(id, bounds); }
  void custom(const Id* id, const Rectangle& bounds, std::any&) override { check(id, bounds); }
  std::optional<std::any> finish() override { return f_(found_); }

 private:
  void check(const Id* id, const Rectangle& bounds) {
    if (found_ || id == nullptr || !(*id == target_)) return;
    // With a scope but no current origin, the widget lies outside the named scrollable: it is
    // passed over and the search goes on. Inside, content at (10, 40) and a widget at (15, 100)
    // give a position of (5, 60).
    if (!within_) {
      found_ = bounds;
    } else if (origin_) {
      found_ = bounds.translated(Vector{-origin_->x, -origin_->y});
    }
  }
  Id target_;
  std::optional<Id> within_;
  std::function<std::any(std::optional<Rectangle>)> f_;
  std::optional<Point> origin_;    // the content origin of the named scrollable while inside it
  std::optional<Point> entering_;  // that origin, between the scrollable's offer and its content's
  std::optional<Rectangle> found_;
};

// Should several widgets share the id, one focused match is enough for true. No match at all
// reports false.
class IsFocusedOperation final : public Operation {
 public:
  IsFocusedOperation(Id target, std::function<std::any(bool)> f) : target_(std::move(target)), f_(std::move(f)) {}
  void focusable(const Id* id, const Rectangle&, Focusable& state) override {
    if (id != nullptr && *id == target_) focused_ = focused_ || state.is_focused();
  }
  std::optional<std::any> finish() override { return f_(focused_); }

 private:
  Id target_;
  std::function<std::any(bool)> f_;
  bool focused_ = false;
};

// Acts on the text input with the target id.
class TextInputOperation final : public Operation {
 public:
  TextInputOperation(Id target, std::function<void(TextInput&)> act) : target_(std::move(target)), act_(std::move(act)) {}
  void text_input(const Id* id, const Rectangle&, TextInput& state) override {
    // There is no stop after a match, so inputs that share the id are all acted on.
    if (id != nullptr && *id == target_) act_(state);
  }

 private:
  Id target_;
  std::function<void(TextInput&)> act_;
};

// Keeps the text of the first match. An empty input reports an empty string, while nullopt means
// that no input had the id.
class ReadTextOperation final : public Operation {
 public:
  ReadTextOperation(Id target, std::function<std::any(std::optional<std::string>)> f)
      : target_(std::move(target)), f_(std::move(f)) {}
  void text_input(const Id* id, const Rectangle&, TextInput& state) override {
    if (!text_ && id != nullptr && *id == target_) text_ = state.text();
  }
  std::optional<std::any> finish() override { return f_(text_); }

 private:
  Id target_;
  std::function<std::any(std::optional<std::string>)> f_;
  std::optional<std::string> text_;
};

}  // namespace

std::shared_ptr<Operation> move_cursor_to_front(Id id) {
  return std::make_shared<TextInputOperation>(std::move(id), [](TextInput& t) { t.move_cursor_to_front(); });
}
std::shared_ptr<Operation> move_cursor_to_end(Id id) {
  return std::make_shared<TextInputOperation>(std::move(id), [](TextInput& t) { t.move_cursor_to_end(); });
}
std::shared_ptr<Operation> move_cursor_to(Id id, std::size_t position) {
  // The position is captured by value, as the lambda runs during a later walk, after this function
  // has returned.
  return std::make_shared<TextInputOperation>(std::move(id), [position](TextInput& t) { t.move_cursor_to(position); });
}
std::shared_ptr<Operation> select_all(Id id) {
  return std::make_shared<TextInputOperation>(std::move(id), [](TextInput& t) { t.select_all(); });
}
std::shared_ptr<Operation> select_range(Id id, std::size_t start, std::size_t end) {
  return std::make_shared<TextInputOperation>(std::move(id), [=](TextInput& t) { t.select_range(start, end); });
}
std::shared_ptr<Operation> read_text(Id id, std::function<std::any(std::optional<std::string>)> f) {
  return std::make_shared<ReadTextOperation>(std::move(id), std::move(f));
}

std::shared_ptr<Operation> focus(Id id) { return std::make_shared<FocusOperation>(std::move(id), true); }
// The id only fills the parameter: the false flag ends the test before any comparison.
std::shared_ptr<Operation> unfocus() { return std::make_shared<FocusOperation>(Id{""}, false); }
std::shared_ptr<Operation> scroll_to(Id id, Vector offset) {
  return std::make_shared<ScrollToOperation>(std::move(id), offset);
}
std::shared_ptr<Operation> find_bounds(Id id, std::function<std::any(std::optional<Rectangle>)> f) {
  return std::make_shared<FindBoundsOperation>(std::move(id), std::nullopt, std::move(f));
}
std::shared_ptr<Operation> find_bounds(Id id, Id scrollable, std::function<std::any(std::optional<Rectangle>)> f) {
  return std::make_shared<FindBoundsOperation>(std::move(id), std::move(scrollable), std::move(f));
}
std::shared_ptr<Operation> is_focused(Id id, std::function<std::any(bool)> f) {
  return std::make_shared<IsFocusedOperation>(std::move(id), std::move(f));
}

}  // namespace operation

}  // namespace toolkit
