/*
 * Wraps one content widget and records its laid-out height under a key in a BlockHeights map,
 * where height() can look it up later. Access to the map goes through Ref and RefMut, which track
 * borrows at run time and abort on a conflicting one. The remaining methods forward to the content
 * as child 0 of the layout.
 */
#include "ui_extensions/measured_block.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "detail.hpp"

namespace ui_extensions::measured_block {

using namespace toolkit;

namespace {

[[noreturn]] void overlapping_borrow(const char* wanted) {
  std::fprintf(stderr, "ui_extensions: block heights borrowed for %s while another borrow is held\n", wanted);
  std::abort();
}

}  // namespace

BlockHeights::Ref::Ref(const BlockHeights& owner) : owner_(owner) {
  // borrows_ holds the number of readers, or -1 while a writer has the map. Readers may overlap:
  // two of them make it 2, and each destructor takes one off.
  if (owner_.borrows_ < 0) overlapping_borrow("reading");
  ++owner_.borrows_;
}

BlockHeights::Ref::~Ref() { --owner_.borrows_; }

BlockHeights::RefMut::RefMut(BlockHeights& owner) : owner_(owner) {
  // Refuses both cases at once: readers make the count positive, another writer makes it -1.
  if (owner_.borrows_ != 0) overlapping_borrow("writing");
  owner_.borrows_ = -1;
}

// A writer is the sole borrow while it lives, so the count goes straight back to 0.
BlockHeights::RefMut::~RefMut() { owner_.borrows_ = 0; }

std::optional<float> BlockHeights::height(std::uint64_t key) const {
  // The borrow lasts until return, and the height is handed out as a copy, so nothing refers into
  // the map afterwards.
  Ref map = borrow();
  auto found = map->find(key);
  if (found == map->end()) return std::nullopt;
  return found->second;
}

Node MeasuredBlock::layout(Tree& tree, Renderer& renderer, const Limits& limits) {
  Node content = content_.widget().layout(tree.children[0], renderer, limits);
  const Size size = content.size();
  {
    // The write borrow is confined to this block. The content was laid out before it began, so a
    // measured block nested in the content can borrow the same map without aborting.
    auto heights = heights_->borrow_mut();
    // An existing entry is left alone here and compared below with the stored height, not the
    // latest one, so slow drift still counts: from 20.0, a height of 20.3 is ignored, but 20.6
    // replaces it. The negated test also replaces the entry when the difference is NaN.
    auto [entry, is_new] = heights->try_emplace(key_, size.height);
    // Sub-unit jitter (a fraction of a pixel from text shaping) is not worth rewriting the cache for.
    if (!is_new && !(std::fabs(entry->second - size.height) < 0.5f)) entry->second = size.height;
  }
  std::vector<Node> nodes;
  nodes.push_back(std::move(content));
  return Node{size, std::move(nodes)};
}

void MeasuredBlock::draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style,
                         const Layout& layout, Cursor cursor, const Rectangle& viewport) const {
  content_.widget().draw(tree.children[0], renderer, theme, style, layout.child(0), cursor, viewport);
}

std::vector<Tree> MeasuredBlock::children() const { return detail::child_trees(content_); }

void MeasuredBlock::diff(Tree& tree) { detail::diff_in_order(tree, content_); }

void MeasuredBlock::operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) {
  content_.widget().operate(tree.children[0], layout.child(0), renderer, operation);
}

void MeasuredBlock::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
                           Clipboard& clipboard, Shell& shell, const Rectangle& viewport) {
  content_.widget().update(tree.children[0], event, layout.child(0), cursor, renderer, clipboard, shell, viewport);
}

Interaction MeasuredBlock::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                             const Rectangle& viewport, Renderer& renderer) const {
  return content_.widget().mouse_interaction(tree.children[0], layout.child(0), cursor, viewport, renderer);
}

std::unique_ptr<Overlay> MeasuredBlock::overlay(Tree& tree, const Layout& layout, Renderer& renderer,
                                                const Rectangle& viewport, Vector translation) {
  return content_.widget().overlay(tree.children[0], layout.child(0), renderer, viewport, translation);
}

}  // namespace ui_extensions::measured_block
