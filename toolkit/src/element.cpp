/*
 * Adapts messages as they leave a widget, and stacks several overlays so that they act as one.
 * Element::map_any wraps a widget in a MapWidget, which forwards its calls to the content and
 * steps in only on update, where messages pass through the mapper, and on overlay, where the
 * result is wrapped so that its messages are mapped too. overlay_group drops null members and
 * builds an OverlayGroup when more than one is left. The group keeps its members sorted by index,
 * lowest first: it draws in that order and offers events in the reverse order.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "toolkit/widget.hpp"

namespace toolkit {

namespace {

using Mapper = std::function<std::any(std::any)>;

// Runs `inner` with a shell of its own and republishes its messages through `mapper`.
template <class F>
void with_mapped_shell(Shell& outer, const Mapper& mapper, F inner) {
  // The content writes into a list of its own because its messages still have the type from before
  // the mapping; the outer shell must receive only mapped ones.
  std::vector<std::any> local;
  Shell shell{local, outer.now()};
  inner(shell);
  // Publishing waits until the content has returned and keeps its order: messages m1, m2 reach the
  // outer shell as mapper(m1), mapper(m2).
  for (auto& message : local) outer.publish(mapper(std::move(message)));
  // What the content asked of its shell besides messages gets out only through this merge; without
  // it those requests would end with the local shell.
  outer.merge_requests(shell);
}

class MapOverlay final : public Overlay {
 public:
  MapOverlay(std::unique_ptr<Overlay> content, Mapper mapper) : content_(std::move(content)), mapper_(std::move(mapper)) {}
  Node layout(Renderer& r, Size window) override { return content_->layout(r, window); }
  void draw(Renderer& r, const Theme& t, const Style& s, const Layout& l, Cursor c) const override {
    content_->draw(r, t, s, l, c);
  }
  void operate(const Layout& l, Renderer& r, Operation& o) override { content_->operate(l, r, o); }
  void update(const Event& e, const Layout& l, Cursor c, Renderer& r, Clipboard& cb, Shell& shell) override {
    with_mapped_shell(shell, mapper_, [&](Shell& inner) { content_->update(e, l, c, r, cb, inner); });
  }
  Interaction mouse_interaction(const Layout& l, Cursor c, Renderer& r) const override {
    return content_->mouse_interaction(l, c, r);
  }
  // A nested overlay publishes the content's message type as well, so it needs the same mapper, at
  // any depth of nesting.
  std::unique_ptr<Overlay> overlay(const Layout& l, Renderer& r) override {
    auto nested = content_->overlay(l, r);
    if (!nested) return nullptr;
    return std::make_unique<MapOverlay>(std::move(nested), mapper_);
  }
  float index() const override { return content_->index(); }

 private:
  std::unique_ptr<Overlay> content_;
  Mapper mapper_;
};

class MapWidget final : public Widget {
 public:
  MapWidget(std::unique_ptr<Widget> content, Mapper mapper) : content_(std::move(content)), mapper_(std::move(mapper)) {}
  Lengths size() const override { return content_->size(); }
  Lengths size_hint() const override { return content_->size_hint(); }
  Node layout(Tree& t, Renderer& r, const Limits& l) override { return content_->layout(t, r, l); }
  void draw(const Tree& t, Renderer& r, const Theme& th, const Style& s, const Layout& l, Cursor c,
            const Rectangle& v) const override {
    content_->draw(t, r, th, s, l, c, v);
  }
  // Tag, state, children and diff are the content's own, so a mapping adds no level to the state
  // tree, and the tree node passed to the other methods is handed on unchanged.
  Tag tag() const override { return content_->tag(); }
  State state() const override { return content_->state(); }
  std::vector<Tree> children() const override { return content_->children(); }
  void diff(Tree& t) override { content_->diff(t); }
  void operate(Tree& t, const Layout& l, Renderer& r, Operation& o) override { content_->operate(t, l, r, o); }
  void update(Tree& t, const Event& e, const Layout& l, Cursor c, Renderer& r, Clipboard& cb, Shell& shell,
              const Rectangle& v) override {
    with_mapped_shell(shell, mapper_, [&](Shell& inner) { content_->update(t, e, l, c, r, cb, inner, v); });
  }
  Interaction mouse_interaction(const Tree& t, const Layout& l, Cursor c, const Rectangle& v,
                                Renderer& r) const override {
    return content_->mouse_interaction(t, l, c, v, r);
  }
  std::unique_ptr<Overlay> overlay(Tree& t, const Layout& l, Renderer& r, const Rectangle& v,
                                   Vector translation) override {
    auto inner = content_->overlay(t, l, r, v, translation);
    if (!inner) return nullptr;
    return std::make_unique<MapOverlay>(std::move(inner), mapper_);
  }

 private:
  std::unique_ptr<Widget> content_;
  Mapper mapper_;
};

// Layout child i belongs to members_[i] in each method that takes a layout, so the order set by
// the constructor must not change afterwards. Members must not be null; overlay_group removes
// nulls before it gets here.
class OverlayGroup final : public Overlay {
 public:
  explicit OverlayGroup(std::vector<std::unique_ptr<Overlay>> members) : members_(std::move(members)) {
    // The sort is stable so that members of equal index keep the order they were given in, the
    // later one on top. Members A, B, C with indices 1, 0, 1 become B, A, C: C is drawn last and
    // sees events first.
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a->index() < b->index(); });
  }
  Node layout(Renderer& r, Size window) override {
    std::vector<Node> nodes;
    for (auto& m : members_) nodes.push_back(m->layout(r, window));
    return Node{window, std::move(nodes)};
  }
  void draw(Renderer& r, const Theme& t, const Style& s, const Layout& l, Cursor c) const override {
    for (std::size_t i = 0; i < members_.size(); ++i) members_[i]->draw(r, t, s, l.child(i), c);
  }
  void operate(const Layout& l, Renderer& r, Operation& o) override {
    for (std::size_t i = 0; i < members_.size(); ++i) members_[i]->operate(l.child(i), r, o);
  }
  // The top member sees the event first; a capture stops it from reaching the members beneath.
  void update(const Event& e, const Layout& l, Cursor c, Renderer& r, Clipboard& cb, Shell& shell) override {
    for (std::size_t i = members_.size(); i-- > 0;) {
      members_[i]->update(e, l.child(i), c, r, cb, shell);
      if (shell.is_event_captured()) break;
      // A member that shows an interaction under the cursor covers those beneath it, so they get
      // the levitated cursor for this event, even though the event was not captured.
      if (members_[i]->mouse_interaction(l.child(i), c, r) != Interaction::None) c = c.levitate();
    }
  }
  Interaction mouse_interaction(const Layout& l, Cursor c, Renderer& r) const override {
    for (std::size_t i = members_.size(); i-- > 0;) {
      auto interaction = members_[i]->mouse_interaction(l.child(i), c, r);
      if (interaction != Interaction::None) return interaction;
    }
    return Interaction::None;
  }
  std::unique_ptr<Overlay> overlay(const Layout& l, Renderer& r) override {
    std::vector<std::unique_ptr<Overlay>> nested;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (auto o = members_[i]->overlay(l.child(i), r)) nested.push_back(std::move(o));
    }
    return nested.empty() ? nullptr : overlay_group(std::move(nested));
  }
  // The members are sorted, so the last one has the highest index.
  float index() const override { return members_.empty() ? 1.0f : members_.back()->index(); }

 private:
  std::vector<std::unique_ptr<Overlay>> members_;
};

}  // namespace

std::unique_ptr<Overlay> overlay_group(std::vector<std::unique_ptr<Overlay>> members) {
  // Nulls go first so that the count below is of real overlays: {null, A} returns A itself, {A,
  // null, B} becomes a group of two, and {null} returns null.
  std::erase(members, nullptr);
  if (members.empty()) return nullptr;
  if (members.size() == 1) return std::move(members.front());
  return std::make_unique<OverlayGroup>(std::move(members));
}

Element::Element(std::unique_ptr<Widget> widget) : widget_(std::move(widget)) {}
Element::~Element() = default;

// Consumes the element, whose widget moves into the wrapper. Mappings nest: after map_any(f) and
// then map_any(g), a message m comes out as g(f(m)).
Element Element::map_any(std::function<std::any(std::any)> f) && {
  return Element{std::make_unique<MapWidget>(std::move(widget_), std::move(f))};
}

void Element::bad_message(const std::type_info& expected, const std::type_info& got) {
  std::fprintf(stderr, "toolkit: a message of type %s reached a mapping or update that takes %s\n", got.name(),
               expected.name());
  std::abort();
}

}  // namespace toolkit
