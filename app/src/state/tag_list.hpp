// The tags of the listed documents as a tree: slugs are paths with "/" between levels, counted after the full
// Unicode lower-case mapping (so "Rezept", "rezept" and "REZEPT" are one tag, and "ΟΔΟΣ" ends in a final sigma).
// Every level is in byte order of its segments; a node is pinned when its path matches a pinned slug of the view.
//
// Pure functions over value types; AppState::rebuild_tag_list feeds them the state's documents, view tags and pins.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unicode.hpp"
#include "op_schema/records.hpp"

namespace app::state {

struct TagTreeNode {
  // One path segment.
  std::string name;
  // The segments from the root to this node joined with "/".
  std::string full_path;
  std::vector<TagTreeNode> children;
  // Documents carrying exactly this tag (0 for a folder that is only a prefix of other tags).
  std::int32_t count = 0;
  // `count` plus the totals of the children.
  std::int32_t total = 0;
  bool is_pinned = false;

  friend bool operator==(const TagTreeNode&, const TagTreeNode&) = default;
};

namespace tag_list {

// Lower-cased slug to the number of documents carrying it.
using SlugCounts = std::map<std::string, std::int32_t, std::less<>>;

// How slugs are lower-cased: the full Unicode mapping unless a benchmark compares another.
using LowerCase = std::string (*)(std::string_view);
inline constexpr LowerCase full_lower_case = &base::unicode::to_lower;

// Counts the slugs of documents, lower-cased; `documents` holds anything with a `tags` list of slugs.
template <class Documents>
SlugCounts count_document_tags(const Documents& documents, LowerCase lower_case = full_lower_case);

// The tags a view shows: with view tags, each of them (in order) with its count, then every counted slug that is
// none of theirs as a pseudo tag with the id "_pseudo_{slug}"; without, the counted slugs in byte order.
std::vector<op_schema::Tag> view_tag_list(std::span<const op_schema::Tag> view_tags, const SlugCounts& counts,
                                          LowerCase lower_case = full_lower_case);

// The tree of `tags`; a node is pinned when its lower-cased path equals a lower-cased pinned slug.
std::vector<TagTreeNode> build_tree(std::span<const op_schema::Tag> tags, std::span<const std::string> pinned_slugs,
                                    LowerCase lower_case = full_lower_case);

// The same for the counted slugs alone, as the tags of a view that has none of its own.
std::vector<TagTreeNode> build_tree(const SlugCounts& counts, std::span<const std::string> pinned_slugs,
                                    LowerCase lower_case = full_lower_case);

// Adds the path of every node that has children to `expanded`.
void expand_folders(const std::vector<TagTreeNode>& tree, std::set<std::string>& expanded);

// The whole rebuild: the tree of the documents' tags under the view's tags and pins, its folders added to
// `expanded`.
template <class Documents>
std::vector<TagTreeNode> rebuild(const Documents& documents, std::span<const op_schema::Tag> view_tags,
                                 std::span<const std::string> pinned_slugs, std::set<std::string>& expanded,
                                 LowerCase lower_case = full_lower_case) {
  auto counts = count_document_tags(documents, lower_case);
  auto tree = view_tags.empty()
                  ? build_tree(counts, pinned_slugs, lower_case)
                  : build_tree(view_tag_list(view_tags, counts, lower_case), pinned_slugs, lower_case);
  expand_folders(tree, expanded);
  return tree;
}

template <class Documents>
SlugCounts count_document_tags(const Documents& documents, LowerCase lower_case) {
  // Lists repeat a few slugs many times: count them as written, then lower-case each distinct one once.
  std::unordered_map<std::string_view, std::int32_t> as_written;
  for (const auto& document : documents) {
    for (const auto& slug : document.tags) ++as_written[slug];
  }
  SlugCounts counts;
  for (const auto& [slug, count] : as_written) counts[lower_case(slug)] += count;
  return counts;
}

}  // namespace tag_list

}  // namespace app::state
