/*
 * Keeps widget state alive while the widgets themselves are rebuilt: a tree node mirrors a widget,
 * and diffing hands old nodes to new widgets of the same tag. Ids, the in-memory clipboard and the
 * merging of shell requests are here too.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "toolkit/widget.hpp"

namespace toolkit {

void State::mismatch(const std::type_info& wanted) {
  std::fprintf(stderr, "toolkit: widget state is not a %s (widget tree out of step with its widget)\n", wanted.name());
  std::abort();
}

Tree::Tree(const Widget& widget) : tag(widget.tag()), state(widget.state()), children(widget.children()) {}

// A different tag discards the node with its state and all children.
void Tree::diff(Widget& widget) {
  if (tag == widget.tag()) {
    widget.diff(*this);
  } else {
    *this = Tree{widget};
  }
}

// Matches by position, so a widget inserted at the front meets its predecessor's state; the keyed
// variant avoids that.
void Tree::diff_children(std::span<Widget* const> widgets) {
  if (children.size() > widgets.size()) children.resize(widgets.size());
  for (std::size_t i = 0; i < children.size(); ++i) children[i].diff(*widgets[i]);
  for (std::size_t i = children.size(); i < widgets.size(); ++i) children.emplace_back(*widgets[i]);
}

// Needs a key for each widget. Old keys 1, 2 and new keys 2, 3 move the tree of 2 to the front,
// build 3 afresh and drop 1.
void Tree::diff_children_keyed(std::span<const std::uint64_t> previous_keys, std::span<const std::uint64_t> keys,
                               std::span<Widget* const> widgets) {
  std::unordered_map<std::uint64_t, std::size_t> old_index;
  // With duplicate old keys, emplace keeps the first index.
  for (std::size_t i = 0; i < previous_keys.size() && i < children.size(); ++i) old_index.emplace(previous_keys[i], i);
  std::vector<Tree> old = std::move(children);
  children.clear();
  children.reserve(widgets.size());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    auto found = old_index.find(keys[i]);
    if (found != old_index.end() && old[found->second].tag == widgets[i]->tag()) {
      children.push_back(std::move(old[found->second]));
      old_index.erase(found);  // a duplicated key takes its tree once
      children.back().diff(*widgets[i]);
    } else {
      children.emplace_back(*widgets[i]);
    }
  }
}

Id Id::unique() {
  // The atomic counter keeps ids distinct across threads.
  static std::atomic<std::uint64_t> next{1};
  return Id{fmt::format("toolkit-unique-{}", next.fetch_add(1))};
}

std::optional<std::string> MemoryClipboard::read(Kind kind) {
  return kind == Kind::Standard ? standard_ : primary_;
}

void MemoryClipboard::write(Kind kind, std::string contents) {
  (kind == Kind::Standard ? standard_ : primary_) = std::move(contents);
}

// Only adds requests; one already made here is never withdrawn because `other` lacks it.
void Shell::merge_requests(const Shell& other) {
  if (other.captured_) captured_ = true;
  if (other.redraw_now_) redraw_now_ = true;
  if (other.redraw_at_) request_redraw_at(*other.redraw_at_);
  if (other.layout_invalid_) layout_invalid_ = true;
  if (other.input_method_.enabled) request_input_method(other.input_method_);
}

}  // namespace toolkit
