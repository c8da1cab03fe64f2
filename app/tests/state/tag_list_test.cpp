// The tag tree of the listed documents: counting after lower-casing (python3's str.lower as the oracle), the view's
// tags and the pseudo tags beside them, the "/" hierarchy with folders, byte order, pins and expansion.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include "state/app_state.hpp"
#include "state/tag_list.hpp"

namespace app::state {
namespace {

// The counting and the rebuild accept this type, so they need nothing of a document but its tags.
struct Listed {
  std::vector<std::string> tags;
};

op_schema::Tag view_tag(std::string id, std::string slug, std::string color = "") {
  op_schema::Tag tag;
  tag.id = std::move(id);
  // The name is copied from the slug before the slug is moved from; the other way round it could
  // come out empty.
  tag.name = slug;
  tag.slug = std::move(slug);
  tag.color = std::move(color);
  tag.document_count = 99;  // stale: the rebuild counts afresh
  return tag;
}

// One line per node, children indented: "name path count/total", then " pinned" when pinned.
void render(const std::vector<TagTreeNode>& nodes, int depth, std::ostringstream& out) {
  for (const auto& node : nodes) {
    // The first number counts the node's own uses and the second adds those of its descendants. A
    // folder that is no tag itself therefore starts with 0, as in "0/1".
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.name << ' ' << node.full_path << ' '
        << node.count << '/' << node.total << (node.is_pinned ? " pinned" : "") << '\n';
    render(node.children, depth + 1, out);
  }
}

std::string rendered(const std::vector<TagTreeNode>& tree) {
  std::ostringstream out;
  render(tree, 0, out);
  return out.str();
}

std::string tree_of(const std::vector<Listed>& documents, const std::vector<op_schema::Tag>& view_tags = {},
                    const std::vector<std::string>& pinned = {}) {
  std::set<std::string> expanded;
  // The set of expanded paths is required by the call but not looked at here; the expansion tests
  // check it.
  const auto tree = rendered(tag_list::rebuild(documents, view_tags, pinned, expanded));
  // Without view tags the rebuild skips the tag records; through them the tree must come out the same.
  const auto tags = tag_list::view_tag_list(view_tags, tag_list::count_document_tags(documents));
  EXPECT_EQ(rendered(tag_list::build_tree(tags, pinned)), tree);
  return tree;
}

// The totals add up uses, not distinct documents: one document with "a/z" and "a/y" gives folder a
// "0/2". Tags "a", "a/b" and "a/b/c" in three documents give a "1/3" and b "1/2". In byte order
// "á" follows "b", since its first UTF-8 byte is above the ASCII range. A pin such as "b/none"
// that matches no listed tag adds no node.
TEST(TagList, TreesOfTheListedDocuments) {
  const struct {
    std::string name;
    std::vector<Listed> documents;
    std::vector<std::string> pinned;
    std::string tree;
  } rows[] = {
      {"nothing listed", {}, {}, ""},
      {"a path makes a folder", {{{"a/b"}}}, {}, "a a 0/1\n  b a/b 1/1\n"},
      {"capitals count with lower case", {{{"Work"}}, {{"work"}}, {{"WORK", "home"}}}, {}, "home home 1/1\nwork work 3/3\n"},
      {"accents and a final sigma", {{{"Été"}}, {{"été"}}, {{"ΟΔΟΣ"}}}, {}, "été été 2/2\nοδος οδος 1/1\n"},
      {"byte order at every level", {{{"b", "a/z", "á", "a/y", "B/c"}}}, {},
       "a a 0/2\n  y a/y 1/1\n  z a/z 1/1\nb b 1/2\n  c b/c 1/1\ná á 1/1\n"},
      {"a tag and its children", {{{"a"}}, {{"a/b/c"}}, {{"a/b"}}}, {}, "a a 1/3\n  b a/b 1/2\n    c a/b/c 1/1\n"},
      {"empty segments are skipped", {{{"a//b", "/c/", "/"}}}, {}, "a a 0/1\n  b a/b 1/1\nc c 1/1\n"},
      {"pins match after lower-casing and keep their place", {{{"b"}}, {{"a/x"}}, {{"é"}}}, {"A/X", "É", "b/none"},
       "a a 0/1\n  x a/x 1/1 pinned\nb b 1/1\né é 1/1 pinned\n"},
      {"a folder can be pinned", {{{"a/x"}}}, {"a"}, "a a 0/1 pinned\n  x a/x 1/1\n"},
  };
  for (const auto& row : rows) EXPECT_EQ(tree_of(row.documents, {}, row.pinned), row.tree) << row.name;
}

TEST(TagList, TheViewsTagsComeFirstAndOthersAreListedAsPseudoTags) {
  // "Work" keeps its capital while the documents say "work" and "WORK", so the count of 2 depends
  // on matching in lower case. "idle" is used nowhere and must stay with 0.
  const std::vector<op_schema::Tag> view_tags = {view_tag("t-work", "Work", "#ff0000"), view_tag("t-idle", "idle")};
  const std::vector<Listed> documents = {{{"work", "zeta"}}, {{"WORK"}}, {{"alpha/beta"}}};
  const auto tags = tag_list::view_tag_list(view_tags, tag_list::count_document_tags(documents));

  // The assertion is fatal because the entries are indexed below.
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].id, "t-work");
  EXPECT_EQ(tags[0].slug, "Work");
  EXPECT_EQ(tags[0].color, "#ff0000");
  EXPECT_EQ(tags[0].document_count, 2);
  EXPECT_EQ(tags[1].id, "t-idle");
  EXPECT_EQ(tags[1].document_count, 0);
  // Tags unknown to the view follow its own, in byte order, with an id made of the prefix and the
  // lower-cased slug.
  EXPECT_EQ(tags[2].id, "_pseudo_alpha/beta");
  EXPECT_EQ(tags[2].name, "alpha/beta");
  EXPECT_EQ(tags[2].slug, "alpha/beta");
  EXPECT_EQ(tags[2].color, "");
  EXPECT_EQ(tags[2].document_count, 1);
  EXPECT_EQ(tags[3].id, "_pseudo_zeta");

  // The tree is sorted by bytes, and a capital W comes before any lower-case letter, so "Work"
  // precedes "alpha". The pin "work" still finds it.
  EXPECT_EQ(tree_of(documents, view_tags, {"work"}),
            "Work Work 2/2 pinned\nalpha alpha 0/1\n  beta alpha/beta 1/1\nidle idle 0/0\nzeta zeta 1/1\n");
}

TEST(TagList, FoldersAreExpandedAndEarlierExpansionsStay) {
  const auto tags = tag_list::view_tag_list({}, tag_list::count_document_tags(std::vector<Listed>{
                                                    {{"a/b/c", "d/e", "f"}}}));
  // No listed document has this path, so it can only be in the result if earlier entries are kept.
  std::set<std::string> expanded = {"gone/before"};
  tag_list::expand_folders(tag_list::build_tree(tags, {}), expanded);
  // Nodes with children are added and leaves are not: "a/b/c" yields "a" and "a/b", while "f" adds
  // nothing.
  EXPECT_EQ(expanded, (std::set<std::string>{"a", "a/b", "d", "gone/before"}));
}

TEST(TagList, TheStateRebuildsItsTreeWithThePinsOfItsViewAndWorkspace) {
  AppState state;
  state.current_org_id = "o1";
  // A tag view takes its pins from the view it is nested in, here my_documents. In o1 only "c"
  // matches both view and workspace; the other two entries each miss on one of them.
  state.selected_view = view::Tag{"a/b", view::MyDocuments{}};
  state.pinned_tag_entries = {{"my_documents", "A/B", "o2"}, {"shared_with_me", "a/b", "o1"}, {"my_documents", "c", "o1"}};
  state.documents.resize(2);
  state.documents[0].tags = {"a/b", "C"};
  state.documents[1].tags = {"c"};
  state.expanded_tag_paths = {"old"};

  state.rebuild_tag_list();
  EXPECT_EQ(rendered(state.tag_tree), "a a 0/1\n  b a/b 1/1\nc c 2/2 pinned\n");
  EXPECT_EQ(state.expanded_tag_paths, (std::set<std::string>{"a", "old"}));

  // Only the workspace changes, so the pin moves from "c" to "a/b", whose entry is written "A/B".
  state.current_org_id = "o2";
  state.rebuild_tag_list();
  EXPECT_EQ(rendered(state.tag_tree), "a a 0/1\n  b a/b 1/1 pinned\nc c 2/2\n");
}

TEST(TagList, LowerCasingAgreesWithPythonsStrLower) {
  // Several entries vary what stands around a sigma, because its lower-case form depends on the
  // neighbouring letters. "İ" becomes two code points, so the result can be longer than the input.
  const std::vector<std::string> slugs = {
      "ÉTÉ/Ärger",  "ΟΔΟΣ",      "ΣΟΦΟΣ ΣΟΦΟΣ", "Σ",       "ΑΣ/ΣΑ",       "İstanbul", "STRASSE/Straße",
      "ǅemal",     "ΌΣΟΙ",       "ÅNGSTRÖM",    "ⅫⅢ",      "ＦＵＬＬ",    "Ꭰꭰ",      "𐐀𐐨",
      "KELVIN K", "Ω-Ω",        "ÀÉÎÕÜ",       "mixed/Ünï", "plain-ascii", "ΑΣ.",     "ΑΣ1",
  };
  std::vector<Listed> documents;
  std::string lines;
  for (const auto& slug : slugs) {
    documents.push_back({{slug}});
    // Each slug ends with a newline, which leaves an empty last piece after the split; the script
    // drops it with [:-1].
    lines += slug + "\n";
  }
  // The script removes duplicates and sorts by UTF-8 bytes because the counts hold each
  // lower-cased slug once, in byte order. The comparison thus checks the order as well as the
  // letters.
  const std::string expected = test_peers::run_python(R"(
import sys
for slug in sorted(set(l.lower() for l in open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]),
                   key=lambda s: s.encode("utf-8")):
    print(slug)
)", lines);
  std::string ours;
  for (const auto& [slug, count] : tag_list::count_document_tags(documents)) ours += slug + "\n";
  EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace app::state
