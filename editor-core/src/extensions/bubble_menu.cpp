#include <editor_core/extensions/bubble_menu.hpp>
#include <editor_core/model/resolved_pos.hpp>

#include <base/log.hpp>

#include <algorithm>

namespace editor_core::extensions {

namespace {

constexpr base::Logger kBubbleMenuLog{"editor_core::tiptap::bubble_menu"};

bool is_linked_text(const model::Node& node) { return node.is_text() && node.has_mark("link"); }

}  // namespace

void BubbleMenuRegistry::add(BubbleMenuPluginPtr plugin) {
  auto existing = std::find_if(plugins_.begin(), plugins_.end(),
                               [&](const BubbleMenuPluginPtr& other) { return other->key() == plugin->key(); });
  if (existing != plugins_.end()) {
    kBubbleMenuLog.warn("BubbleMenuRegistry: replacing existing plugin with key '{}'", plugin->key());
    plugins_.erase(existing);
  }
  plugins_.push_back(std::move(plugin));
}

void BubbleMenuRegistry::from_extensions(BubbleMenuRegistry& registry) {
  registry.add(std::make_shared<const LinkBubbleMenu>());
}

bool LinkBubbleMenu::should_show(const model::EditorState& state) const {
  const model::Selection& selection = state.selection();
  std::size_t anchor = selection.first;
  std::size_t head = selection.head();
  if (anchor == 0 && head == 0) return false;
  if (anchor != head) return state.doc().range_has_mark(std::min(anchor, head), std::max(anchor, head), "link");
  // The characters on either side of the cursor. At the seam between two text nodes both
  // count: a cursor right after a link shows its menu even when plain text follows.
  model::ResolvedPos resolved = state.doc().resolve(anchor);
  const model::Fragment& children = resolved.parent().content();
  // A block's opening boundary resolves inside it, before its first child.
  std::size_t offset = anchor > resolved.content_start() ? anchor - resolved.content_start() : 0;
  if (offset > 0 && offset <= children.size() && is_linked_text(children.child(children.index_after(offset - 1)))) {
    return true;
  }
  std::size_t after = children.index_after(offset);
  return after < children.child_count() && is_linked_text(children.child(after));
}

}  // namespace editor_core::extensions
