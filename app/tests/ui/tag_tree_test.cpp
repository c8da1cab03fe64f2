// The tag tree's walk: which nodes are listed, in which order and at which depth, and the selected, locked and
// expanded flags of each.
#include "ui/document_list/tag_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::ui::tag_tree {
namespace {

// The full path is passed in as it stands and not built from the name and the parent, so a nested
// node must be given its whole path, such as "project/alpha" for "alpha". Leaving out the children
// makes a leaf.
state::TagTreeNode tag_node(std::string name, std::string path, std::vector<state::TagTreeNode> children = {}) {
  state::TagTreeNode node;
  node.name = std::move(name);
  node.full_path = std::move(path);
  node.children = std::move(children);
  return node;
}

// "path@depth" plus s(elected), l(ocked), e(xpanded) for each listed row.
std::string walked(std::span<const state::TagTreeNode> tree, const std::set<std::string>& expanded,
                   const std::set<std::string>& selected, const std::optional<std::string>& view_tag) {
  std::string out;
  // The walk starts at depth 0, so top-level nodes print "@0". Rows are appended in the order the
  // callback runs, so comparing the string checks order as well as flags.
  walk(tree, 0, expanded, selected, view_tag, [&](const state::TagTreeNode& node, RowFlags flags) {
    out += node.full_path + "@" + std::to_string(flags.depth);
    if (flags.selected) out += "s";
    if (flags.locked) out += "l";
    if (flags.expanded) out += "e";
    // The space follows every row, the last one included, which is why the expected strings end in
    // one.
    out += " ";
  });
  return out;
}

TEST(TagTreeWalk, ListsExpandedDescendantsInTreeOrder) {
  // "Area" stands after "project" on purpose: a walk that sorted by name would put it first and
  // fail.
  const std::vector<state::TagTreeNode> tree = {
      tag_node("project", "project",
               {tag_node("alpha", "project/alpha", {tag_node("notes", "project/alpha/notes")}),
                tag_node("Zeta", "project/Zeta")}),
      tag_node("Area", "Area"),
  };
  struct Case {
    std::string name;
    std::set<std::string> expanded;
    std::set<std::string> selected;
    std::optional<std::string> view_tag;
    std::string expected;
  };
  // In the case with mixed spellings, "Project" does not select "project" and "area" does not
  // select "Area", yet the view tag "PROJECT" locks "project", giving "@0le".
  const std::vector<Case> cases = {
      {"all collapsed", {}, {}, std::nullopt, "project@0 Area@0 "},
      {"project expanded: alpha and its sibling, not notes", {"project"}, {}, std::nullopt,
       "project@0e project/alpha@1 project/Zeta@1 Area@0 "},
      {"alpha expanded too: notes right after alpha", {"project", "project/alpha"}, {}, std::nullopt,
       "project@0e project/alpha@1e project/alpha/notes@2 project/Zeta@1 Area@0 "},
      {"notes expanded but alpha collapsed: hidden; a leaf is never expanded", {"project", "project/alpha/notes"}, {},
       std::nullopt, "project@0e project/alpha@1 project/Zeta@1 Area@0 "},
      {"expanded under a collapsed parent has no effect", {"project/alpha"}, {}, std::nullopt, "project@0 Area@0 "},
      {"selected is exact; locked ignores case", {"project"}, {"Project", "project/Zeta", "area"}, "PROJECT",
       "project@0le project/alpha@1 project/Zeta@1s Area@0 "},
      {"a locked leaf in another case", {}, {"Area"}, "area", "project@0 Area@0sl "},
  };
  for (const auto& c : cases) EXPECT_EQ(walked(tree, c.expanded, c.selected, c.view_tag), c.expected) << c.name;
  // With no nodes, an expanded path and a view tag add no rows of their own.
  EXPECT_EQ(walked({}, {"project"}, {}, "project"), "");
}

TEST(TagTreeWalk, LockedComparesUnderFullLowerCasing) {
  // Lower-casing one letter at a time would turn the last Σ into σ and miss the ς in the view tag.
  // The node's name differs from its path, but only the path reaches the output.
  const std::vector<state::TagTreeNode> tree = {tag_node("\xC3\xA4rger", "\xC3\x84rger/\xCE\xA3\xCE\x9F\xCE\xA3")};
  // ÄRGER/σος against Ärger/ΣΟΣ: equal once both are lower-cased, the final sigma included.
  EXPECT_EQ(walked(tree, {}, {}, "\xC3\x84RGER/\xCF\x83\xCE\xBF\xCF\x82"),
            "\xC3\x84rger/\xCE\xA3\xCE\x9F\xCE\xA3@0l ");
}

}  // namespace
}  // namespace app::ui::tag_tree
