// The widget contract: what every widget (built-in or custom) implements, the widget tree that keeps its state
// between frames, the shell it talks to, operations and overlays. Main thread only. Rules: README.md.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "toolkit/event.hpp"
#include "toolkit/layout.hpp"
#include "toolkit/renderer.hpp"
#include "toolkit/theme.hpp"

namespace toolkit {

class Widget;
class Overlay;

// The identity of a widget state's type; widgets without state share the stateless tag.
class Tag {
 public:
  template <class T>
  static Tag of() {
    static const char marker = 0;
    return Tag{&marker};
  }
  static Tag stateless() { return Tag{nullptr}; }
  friend bool operator==(Tag, Tag) = default;

 private:
  explicit Tag(const void* id) : id_(id) {}
  const void* id_;
};

// A widget's own small state. Held in the tree and reachable through a const tree: drawing may write caches and
// offsets into it (interior mutability by contract; never from another thread).
class State {
 public:
  State() = default;
  template <class T>
  static State of(T value) {
    State s;
    s.holder_ = std::make_unique<Holder<T>>(std::move(value));
    return s;
  }
  bool has_value() const { return holder_ != nullptr; }
  template <class T>
  T& get() const {
    auto* h = dynamic_cast<Holder<T>*>(holder_.get());
    if (h == nullptr) mismatch(typeid(T));
    return h->value;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Holder : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    mutable T value;
  };
  [[noreturn]] static void mismatch(const std::type_info& wanted);
  std::unique_ptr<Base> holder_;
};

// One node of the widget tree: the state of the widget at this place and the nodes of its children.
struct Tree {
  Tag tag = Tag::stateless();
  State state;
  std::vector<Tree> children;

  Tree() = default;
  // A fresh tree for a widget: its tag, its initial state and fresh trees of its children.
  explicit Tree(const Widget& widget);
  // Reconcile with the widget now at this place: same tag → the widget's own diff keeps the state; another tag →
  // rebuilt fresh.
  void diff(Widget& widget);
  // Standard reconciliation: surplus trees dropped, existing ones diffed in order, missing ones appended fresh.
  void diff_children(std::span<Widget* const> widgets);
  // Keyed reconciliation: a child keeps the tree of the previous child with the same key, wherever it was.
  // `previous_keys` are the keys the children had when this tree was last reconciled (same order as `children`).
  void diff_children_keyed(std::span<const std::uint64_t> previous_keys, std::span<const std::uint64_t> keys,
                           std::span<Widget* const> widgets);
};

// Identifies a widget for operations (focus, scroll to, find bounds). Not used to keep state.
class Id {
 public:
  explicit Id(std::string value) : value_(std::move(value)) {}
  static Id unique();
  const std::string& str() const { return value_; }
  friend bool operator==(const Id&, const Id&) = default;

 private:
  std::string value_;
};

class Clipboard {
 public:
  enum class Kind : std::uint8_t { Standard, Primary };
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read(Kind kind) = 0;
  virtual void write(Kind kind, std::string contents) = 0;
};

// An in-memory clipboard (tests, and the headless harness).
class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> read(Kind kind) override;
  void write(Kind kind, std::string contents) override;

 private:
  std::optional<std::string> standard_;
  std::optional<std::string> primary_;
};

// What a widget handling an event talks to: publish messages, capture the event, ask for redraws, a new layout
// or the input method; and the instant of the turn the event belongs to (click counting reads it).
class Shell {
 public:
  Shell(std::vector<std::any>& messages, Instant now) : messages_(&messages), now_(now) {}

  Instant now() const { return now_; }

  void publish(std::any message) { messages_->push_back(std::move(message)); }
  void capture_event() { captured_ = true; }
  bool is_event_captured() const { return captured_; }
  Status event_status() const { return captured_ ? Status::Captured : Status::Ignored; }

  void request_redraw() { redraw_now_ = true; }
  // The earliest pending request wins.
  void request_redraw_at(Instant at) {
    if (!redraw_at_ || at < *redraw_at_) redraw_at_ = at;
  }
  bool is_redraw_requested_now() const { return redraw_now_; }
  std::optional<Instant> redraw_requested_at() const { return redraw_at_; }

  void invalidate_layout() { layout_invalid_ = true; }
  bool is_layout_invalid() const { return layout_invalid_; }

  // The first enabled request of a pass wins; no request in a pass means disabled.
  void request_input_method(const InputMethod& request) {
    if (!input_method_.enabled) input_method_ = request;
  }
  const InputMethod& input_method() const { return input_method_; }

  // Fold another shell's requests (not its messages) into this one: used by wrappers with a shell of their own.
  void merge_requests(const Shell& other);
  void reset_capture() { captured_ = false; }

 private:
  std::vector<std::any>* messages_;
  Instant now_;
  bool captured_ = false;
  bool redraw_now_ = false;
  std::optional<Instant> redraw_at_;
  bool layout_invalid_ = false;
  InputMethod input_method_;
};

// State a focusable widget offers to operations. `now` is the instant of the turn (a caret's blink starts there).
class Focusable {
 public:
  virtual ~Focusable() = default;
  virtual bool is_focused() const = 0;
  virtual void focus(Instant now) = 0;
  virtual void unfocus() = 0;
};

// State a text input offers to operations. Positions count characters (grapheme clusters).
class TextInput {
 public:
  virtual ~TextInput() = default;
  // The text as the input holds it.
  virtual std::string text() const = 0;
  virtual void move_cursor_to_front() = 0;
  virtual void move_cursor_to_end() = 0;
  virtual void move_cursor_to(std::size_t position) = 0;
  virtual void select_all() = 0;
  virtual void select_range(std::size_t start, std::size_t end) = 0;
};

// State a scrollable widget offers to operations. Offsets in layout units from the content's start.
class Scrollable {
 public:
  virtual ~Scrollable() = default;
  virtual void scroll_to(Vector absolute_offset) = 0;
  // Fractions (0..1) of (content − visible) per axis.
  virtual void snap_to(Vector relative_offset) = 0;
};

// A visit over the widget tree. Widgets call the callbacks that apply to them; containers call `container` and let
// the operation descend through `children`.
class Operation {
 public:
  virtual ~Operation() = default;
  virtual void container(const Id* id, const Rectangle& bounds, const std::function<void(Operation&)>& children) {
    (void)id;
    (void)bounds;
    children(*this);
  }
  virtual void focusable(const Id* /*id*/, const Rectangle& /*bounds*/, Focusable& /*state*/) {}
  virtual void scrollable(const Id* /*id*/, const Rectangle& /*bounds*/, const Rectangle& /*content_bounds*/,
                          Vector /*translation*/, Scrollable& /*state*/) {}
  virtual void text_input(const Id* /*id*/, const Rectangle& /*bounds*/, TextInput& /*state*/) {}
  virtual void text(const Id* /*id*/, const Rectangle& /*bounds*/, const std::string& /*text*/) {}
  virtual void custom(const Id* /*id*/, const Rectangle& /*bounds*/, std::any& /*state*/) {}
  // The message the operation yields once the walk is over, if any.
  virtual std::optional<std::any> finish() { return std::nullopt; }

  // The instant of the turn the walk runs in; the loop sets it before the walk.
  Instant now() const { return now_; }
  void set_now(Instant now) { now_ = now; }

 private:
  Instant now_{};
};

class Widget {
 public:
  virtual ~Widget() = default;

  virtual Lengths size() const = 0;
  // What parents use to decide whether the child fills; the declared size unless a widget knows better.
  virtual Lengths size_hint() const { return size(); }
  virtual Node layout(Tree& tree, Renderer& renderer, const Limits& limits) = 0;
  virtual void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                    const Layout& layout, Cursor cursor, const Rectangle& viewport) const = 0;

  virtual Tag tag() const { return Tag::stateless(); }
  virtual State state() const { return {}; }
  virtual std::vector<Tree> children() const { return {}; }
  virtual void diff(Tree& tree) { (void)tree; }

  virtual void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
    (void)tree, (void)layout, (void)renderer, (void)operation;
  }
  virtual void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                      Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
    (void)tree, (void)event, (void)layout, (void)cursor, (void)renderer, (void)clipboard, (void)shell,
        (void)viewport;
  }
  virtual Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                        const Rectangle& viewport, Renderer& renderer) const {
    (void)tree, (void)layout, (void)cursor, (void)viewport, (void)renderer;
    return Interaction::None;
  }
  // Content floating above every widget (menus, pop-ups). `translation` is the scroll translation accumulated on
  // the way down, to add to this widget's layout position.
  virtual std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                           const Rectangle& viewport, Vector translation) {
    (void)tree, (void)layout, (void)renderer, (void)viewport, (void)translation;
    return nullptr;
  }
};

class Overlay {
 public:
  virtual ~Overlay() = default;
  // Laid out against the whole window.
  virtual Node layout(Renderer& renderer, Size window) = 0;
  virtual void draw(Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
                    Cursor cursor) const = 0;
  virtual void operate(const Layout& layout, Renderer& renderer, Operation& operation) {
    (void)layout, (void)renderer, (void)operation;
  }
  virtual void update(const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                      Clipboard& clipboard, Shell& shell) {
    (void)event, (void)layout, (void)cursor, (void)renderer, (void)clipboard, (void)shell;
  }
  virtual Interaction mouse_interaction(const Layout& layout, Cursor cursor, Renderer& renderer) const {
    (void)layout, (void)cursor, (void)renderer;
    return Interaction::None;
  }
  virtual std::unique_ptr<Overlay> overlay(const Layout& layout, Renderer& renderer) {
    (void)layout, (void)renderer;
    return nullptr;
  }
  // Layering among overlays: higher draws later (on top) and sees events first.
  virtual float index() const { return 1.0f; }
};

// Several overlays as one, ordered by ascending index (earlier member first on ties). The node has one child per
// member in that order.
std::unique_ptr<Overlay> overlay_group(std::vector<std::unique_ptr<Overlay>> members);

// A widget together with the message mapping of its place in the view: what view functions return.
class Element {
 public:
  Element(std::unique_ptr<Widget> widget);  // NOLINT: implicit by design
  template <class W>
    requires std::derived_from<std::remove_cvref_t<W>, Widget> && (!std::is_lvalue_reference_v<W>)
  Element(W&& widget) : widget_(std::make_unique<std::remove_cvref_t<W>>(std::move(widget))) {}  // NOLINT
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept = default;
  ~Element();

  Widget& widget() const { return *widget_; }
  Widget* get() const { return widget_.get(); }

  // Change the type of every message the element publishes: `f` takes the inner message and returns the outer one.
  template <class F>
  Element map(F f) && {
    using Arg = typename detail_arg<decltype(&F::operator())>::type;
    return std::move(*this).map_any([f = std::move(f)](std::any message) -> std::any {
      auto* inner = std::any_cast<Arg>(&message);
      if (inner == nullptr) bad_message(typeid(Arg), message.type());
      return std::any{f(std::move(*inner))};
    });
  }
  Element map_any(std::function<std::any(std::any)> f) &&;

  [[noreturn]] static void bad_message(const std::type_info& expected, const std::type_info& got);

 private:
  template <class T>
  struct detail_arg;
  template <class C, class R, class A>
  struct detail_arg<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
  };
  template <class C, class R, class A>
  struct detail_arg<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
  };
  std::unique_ptr<Widget> widget_;
};

}  // namespace toolkit
