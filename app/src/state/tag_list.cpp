/*
 * Turns the slugs of the listed documents into the tag tree. Counts keyed by lower-cased slug are
 * merged with the view's own tags, each slug is cut at its slashes and placed into a tree of
 * sorted maps, and that tree is then converted depth first into the nodes shown, with totals and
 * pins. The intermediate tree holds views into the slugs, so tags and counts must stay alive and
 * unchanged until the conversion is done.
 */
#include "state/tag_list.hpp"

#include <utility>

#include "state/app_state.hpp"

namespace app::state {

namespace tag_list {

namespace {

constexpr std::string_view pseudo_tag_prefix = "_pseudo_";

op_schema::Tag counted_tag(std::string id, const std::string& slug, std::int32_t count) {
  op_schema::Tag tag;
  tag.id = std::move(id);
  tag.name = slug;
  tag.slug = slug;
  tag.document_count = count;
  return tag;
}

// A node while the tree grows: children kept by segment, so that each level comes out in byte order.
struct Branch {
  std::int32_t count = 0;
  // Segments point into the slugs, which outlive the build.
  std::map<std::string_view, Branch, std::less<>> children;
};

void place(Branch& root, std::string_view slug, std::int32_t count) {
  Branch* node = &root;
  bool has_segment = false;
  while (!slug.empty()) {
    const auto slash = slug.find('/');
    const std::string_view segment = slug.substr(0, slash);
    slug = slash == std::string_view::npos ? std::string_view{} : slug.substr(slash + 1);
    if (segment.empty()) continue;
    auto found = node->children.find(segment);
    if (found == node->children.end()) found = node->children.emplace(segment, Branch{}).first;
    node = &found->second;
    has_segment = true;
  }
  // A slug of only separators names no node.
  if (has_segment) node->count = count;
}

// `lower_case` is none when the paths are lower-cased already.
std::vector<TagTreeNode> finish(Branch& branch, const std::string& parent_path,
                                const std::set<std::string, std::less<>>& pinned, LowerCase lower_case) {
  std::vector<TagTreeNode> nodes;
  nodes.reserve(branch.children.size());
  for (auto& [segment, child] : branch.children) {
    TagTreeNode node;
    if (!parent_path.empty()) {
      node.full_path.reserve(parent_path.size() + 1 + segment.size());
      node.full_path.append(parent_path).push_back('/');
    }
    node.full_path.append(segment);
    node.children = finish(child, node.full_path, pinned, lower_case);
    node.name = segment;
    node.count = child.count;
    node.total = child.count;
    for (const auto& grandchild : node.children) node.total += grandchild.total;
    // Testing for an empty pin set first spares lower-casing each path when nothing is pinned.
    node.is_pinned = !pinned.empty() && (lower_case == nullptr ? pinned.contains(node.full_path)
                                                               : pinned.contains(lower_case(node.full_path)));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

std::vector<op_schema::Tag> view_tag_list(std::span<const op_schema::Tag> view_tags, const SlugCounts& counts,
                                          LowerCase lower_case) {
  std::vector<op_schema::Tag> tags;
  // Without view tags the slug itself serves as the id, with no prefix.
  if (view_tags.empty()) {
    tags.reserve(counts.size());
    for (const auto& [slug, count] : counts) tags.push_back(counted_tag(slug, slug, count));
    return tags;
  }
  std::set<std::string, std::less<>> known;
  tags.reserve(view_tags.size() + counts.size());
  for (const auto& view_tag : view_tags) {
    // Counts are keyed in lower case while view tags keep their spelling: "Rezept" finds the count
    // under "rezept" and is still listed as "Rezept".
    std::string lower = lower_case(view_tag.slug);
    const auto counted = counts.find(lower);
    tags.push_back(view_tag);
    tags.back().document_count = counted == counts.end() ? 0 : counted->second;
    known.insert(std::move(lower));
  }
  for (const auto& [slug, count] : counts) {
    if (!known.contains(slug)) tags.push_back(counted_tag(std::string(pseudo_tag_prefix) + slug, slug, count));
  }
  return tags;
}

namespace {

std::set<std::string, std::less<>> lower_cased(std::span<const std::string> slugs, LowerCase lower_case) {
  std::set<std::string, std::less<>> lowered;
  for (const auto& slug : slugs) lowered.insert(lower_case(slug));
  return lowered;
}

}  // namespace

std::vector<TagTreeNode> build_tree(std::span<const op_schema::Tag> tags, std::span<const std::string> pinned_slugs,
                                    LowerCase lower_case) {
  Branch root;
  for (const auto& tag : tags) place(root, tag.slug, tag.document_count);
  return finish(root, std::string{}, lower_cased(pinned_slugs, lower_case), lower_case);
}

std::vector<TagTreeNode> build_tree(const SlugCounts& counts, std::span<const std::string> pinned_slugs,
                                    LowerCase lower_case) {
  Branch root;
  for (const auto& [slug, count] : counts) place(root, slug, count);
  // Counted slugs are lower-cased already, and so is every path made of their segments.
  return finish(root, std::string{}, lower_cased(pinned_slugs, lower_case), nullptr);
}

// Inserts only, so paths already in the set stay, even those the tree no longer has.
void expand_folders(const std::vector<TagTreeNode>& tree, std::set<std::string>& expanded) {
  for (const auto& node : tree) {
    if (node.children.empty()) continue;
    expanded.insert(node.full_path);
    expand_folders(node.children, expanded);
  }
}

}  // namespace tag_list

// Replaces the whole tree from the current documents, view tags and pins, so it has to run again
// after one of them changes.
void AppState::rebuild_tag_list() {
  const auto pinned = pinned_tags_for_context(view_context_key());
  tag_tree = tag_list::rebuild(documents, view_tags, pinned, expanded_tag_paths);
}

}  // namespace app::state
