/*
 * Checks the list editing commands in two ways. Hand-written tables pair a document and two
 * selection positions with either the expected document and caret or std::nullopt where the
 * command must not apply, and run_edit_cases runs one command over each table. A randomized test
 * then builds list documents, applies a chain of random commands to each, and checks the tree, the
 * text and the recorded steps after every change. Positions count one for each node boundary and
 * each letter, with the document's own opening at 0, so an empty title spans 1 to 3 and the next
 * block starts at 3.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/block_key_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/list_commands.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/command_cases.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace editor_core::model {
namespace {

using namespace editor_core::test;
namespace lc = list_commands;

// The returned command captures its own copy of the type name, so it can outlive the argument it
// was built from.
auto sink(std::string item_type) {
  return [item_type](const EditorState& state, Transaction* tr) { return lc::sink_list_item(item_type, state, tr); };
}
auto lift(std::string item_type) {
  return [item_type](const EditorState& state, Transaction* tr) { return lc::lift_list_item(item_type, state, tr); };
}
auto split(std::string item_type) {
  return [item_type](const EditorState& state, Transaction* tr) { return lc::split_list_item(item_type, state, tr); };
}
// The type names are looked up once, when the command is built, and each later call reuses them.
auto toggle(std::string list, std::string item) {
  return [names = lc::list_type_names(list, item)](const EditorState& state, Transaction* tr) {
    return lc::toggle_list(names, state, tr);
  };
}

// Items "a" at 4 (text 6), "b" at 9 (text 11) and "c" at 14 (text 16) in a list at 3.
Node abc() { return doc(test::title(""), bullet_list(li(p("a")), li(p("b")), li(p("c")))); }

// Sinking moves an item to the end of the previous item, so it needs a previous sibling in its own
// list. A list of the same type already at the end of that item is extended; otherwise a new list
// of the outer list's type is added.
TEST(ListCommandsTest, Tab) {
  // The caret shifts by the boundaries that change in front of it. When "b" joins the list holding
  // "x", the closings of that list and of item "a" no longer precede it, so 18 becomes 16. Beside
  // the ordered list, one item closing goes and one list opening comes, so 18 stays 18.
  run_edit_cases(
      {
          {"the first item stays", abc(), 6, 6, std::nullopt},
          {"the second item nests under the first at the same offset", abc(), 12, 12,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b")))), li(p("c")))), 12},
          {"onto a nested list of the same type", doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("x")))), li(p("b")))),
           18, 18, doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("x")), li(p("b")))))), 16},
          {"beside a nested list of another type",
           doc(test::title(""), bullet_list(li(p("a"), ordered_list(li(p("x")))), li(p("b")))), 18, 18,
           doc(test::title(""), bullet_list(li(p("a"), ordered_list(li(p("x"))), bullet_list(li(p("b")))))), 18},
          {"an item with a task list inside moves whole",
           doc(test::title(""), bullet_list(li(p("a")), li(p("b"), task_list(task_item(false, p("t")))))), 16, 16,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b"), task_list(task_item(false, p("t")))))))), 16},
          {"outside a list", doc(test::title(""), p("a")), 4, 4, std::nullopt},
      },
      sink("list_item"));
  // The item type passed in selects which ancestor moves. With the caret at 16 in "t", the table
  // above sinks the surrounding list item, while here the task itself is meant; it is alone in its
  // list, and the list item "a" does not count as its previous sibling.
  run_edit_cases({{"a task list inside a list item has no previous task",
                   doc(test::title(""), bullet_list(li(p("a")), li(p("b"), task_list(task_item(false, p("t")))))), 16, 16,
                   std::nullopt},
                  {"a checked task receiving an item stays checked",
                   doc(test::title(""), task_list(task_item(true, p("a")), task_item(false, p("b")))), 11, 11,
                   doc(test::title(""), task_list(task_item(true, p("a"), task_list(task_item(false, p("b")))))), 11}},
                 sink("task_item"));
}

// Lifting has two outcomes. A nested item moves out one level and becomes the next sibling of its
// parent item, while a top-level item is unwrapped and its blocks land before or after the list.
TEST(ListCommandsTest, ShiftTab) {
  // A nested lift keeps the caret's place in the text: 12 is the end of "b" before and after. A
  // top-level lift puts it at the start of the first block that came out: from 7, between "a" and
  // "b", it goes to 4, and from 11 in the task "t" it also goes to 4, the start of "a".
  run_edit_cases(
      {
          {"a nested item with its own list follows its parent item; its sibling stays",
           doc(test::title(""),
               bullet_list(li(p("a"), bullet_list(li(p("b"), bullet_list(li(p("c")))), li(p("d")))))),
           11, 11,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("d")))), li(p("b"), bullet_list(li(p("c")))))), 18},
          {"the only nested item removes its list", doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b")))))), 12,
           12, doc(test::title(""), bullet_list(li(p("a")), li(p("b")))), 12},
          {"the only top-level item becomes its blocks",
           doc(test::title(""), bullet_list(li(p("ab"), ordered_list(li(p("x"))))), p("z")), 7, 7,
           doc(test::title(""), p("ab"), ordered_list(li(p("x"))), p("z")), 4},
          {"the first of several goes before the list", abc(), 6, 6,
           doc(test::title(""), p("a"), bullet_list(li(p("b")), li(p("c")))), 4},
          {"a middle item goes after the list", abc(), 11, 11,
           doc(test::title(""), bullet_list(li(p("a")), li(p("c"))), p("b")), 16},
          {"the last item goes after the list", abc(), 16, 16,
           doc(test::title(""), bullet_list(li(p("a")), li(p("b"))), p("c")), 16},
          {"a middle item's nested items take its place; its other blocks go with it",
           doc(test::title(""), bullet_list(li(p("a")), li(p("b"), bullet_list(li(p("x"))), p("e")), li(p("c")))), 11, 11,
           doc(test::title(""), bullet_list(li(p("a")), li(p("x")), li(p("c"))), p("b"), p("e")), 21},
          {"in a task inside a list item, the list item lifts",
           doc(test::title(""), bullet_list(li(p("a"), task_list(task_item(false, p("t")))))), 11, 11,
           doc(test::title(""), p("a"), task_list(task_item(false, p("t")))), 4},
      },
      lift("list_item"));
  // Lifting the task would put a task_item directly into a bullet_list, so the command declines.
  // The same document and caret do lift when list_item is asked for, as the last case above shows.
  run_edit_cases({{"a task nested in a list item does not fit the outer list",
                   doc(test::title(""), bullet_list(li(p("a"), task_list(task_item(false, p("t")))))), 11, 11, std::nullopt}},
                 lift("task_item"));
}

// Splitting cuts the item's first block at the caret and leaves the caret at the start of the new
// item; in an empty item it acts as a lift instead.
TEST(ListCommandsTest, Enter) {
  // A task list at 3, its item at 4, the text "abcdef" from 6.
  Node task = doc(test::title(""), task_list(task_item(true, p("abcdef"))));
  // The checked state stays with the text that was there before the caret. After "abc" the first
  // task stays checked and the new one is unchecked; at the start of the text the empty task comes
  // first and is unchecked, and "abcdef" keeps its check. In the first case the caret goes from 9
  // to 13, past two closings and two openings.
  run_edit_cases(
      {
          {"after abc in a checked task", task, 9, 9,
           doc(test::title(""), task_list(task_item(true, p("abc")), task_item(false, p("def")))), 13},
          {"at the start of a checked task", task, 6, 6,
           doc(test::title(""), task_list(task_item(false, p("")), task_item(true, p("abcdef")))), 10},
          {"a bold run cut stays bold on both sides", doc(test::title(""), task_list(task_item(false, p("a", bold("bc"))))), 8,
           8, doc(test::title(""), task_list(task_item(false, p("a", bold("b"))), task_item(false, p(bold("c"))))), 12},
      },
      split("task_item"));
  // Empty items leave their list by one level: a nested one becomes an item of the outer list, a
  // top-level one a plain paragraph. An empty middle item leaves its neighbours in two separate
  // lists, because the paragraph has to stay between "a" and "c".
  run_edit_cases(
      {
          {"an empty last nested item outdents",
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b")), li(p("")))))), 16, 16,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b")))), li(p("")))), 18},
          {"an empty middle item splits the list", doc(test::title(""), bullet_list(li(p("a")), li(p("")), li(p("c")))), 11, 11,
           doc(test::title(""), bullet_list(li(p("a"))), p(""), bullet_list(li(p("c")))), 11},
          {"the only empty item becomes a paragraph", doc(test::title(""), bullet_list(li(p("")))), 6, 6,
           doc(test::title(""), p("")), 4},
          {"nested lists and extra blocks go with the text after the cursor",
           doc(test::title(""), bullet_list(li(p("ab"), p("e"), bullet_list(li(p("x")))))), 7, 7,
           doc(test::title(""), bullet_list(li(p("a")), li(p("b"), p("e"), bullet_list(li(p("x")))))), 11},
          {"in a task inside a list item the list item splits after its first block",
           doc(test::title(""), bullet_list(li(p("b"), task_list(task_item(false, p("t")))))), 11, 11,
           doc(test::title(""), bullet_list(li(p("b")), li(p(""), task_list(task_item(false, p("t")))))), 11},
          {"outside a list", doc(test::title(""), p("a")), 4, 4, std::nullopt},
      },
      split("list_item"));
}

// Backspace acts only on a collapsed caret at the very start of an item's text. It joins that text
// onto the item shown above it, which may be nested deeper, or lifts the item when there is
// nothing above it to join.
TEST(ListCommandsTest, Backspace) {
  // The caret ends at the seam of the joined text. "c" at 18 joins "b", whose text runs from 11 to
  // 12, so the caret lands at 12 inside "bc". The item that receives the text keeps its own
  // attributes, so a checked target stays checked.
  run_edit_cases(
      {
          {"onto the deepest last item above",
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b")))), li(p("c")))), 18, 18,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("bc")))))), 12},
          {"a first nested item joins its parent; its items and siblings form the list",
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b"), bullet_list(li(p("x")))), li(p("c")))))), 11,
           11, doc(test::title(""), bullet_list(li(p("ab"), bullet_list(li(p("x")), li(p("c")))))), 7},
          {"the first top-level item goes before the list", abc(), 6, 6,
           doc(test::title(""), p("a"), bullet_list(li(p("b")), li(p("c")))), 4},
          {"a checked task joined onto stays checked",
           doc(test::title(""), task_list(task_item(true, p("a")), task_item(false, p("b")))), 11, 11,
           doc(test::title(""), task_list(task_item(true, p("ab")))), 7},
          {"a joined item's nested list follows the target's children",
           doc(test::title(""), bullet_list(li(p("a")), li(p(bold("b")), bullet_list(li(p("x")))))), 11, 11,
           doc(test::title(""), bullet_list(li(p("a", bold("b")), bullet_list(li(p("x")))))), 7},
          {"an empty first item is lifted", doc(test::title(""), bullet_list(li(p("")), li(p("b")))), 6, 6,
           doc(test::title(""), p(""), bullet_list(li(p("b")))), 4},
          {"not with a range", abc(), 11, 12, std::nullopt},
          {"not inside the text", abc(), 12, 12, std::nullopt},
          {"outside a list", doc(test::title(""), p("a")), 4, 4, std::nullopt},
      },
      list_keymap::backspace);
}

// Toggling looks at the outermost list around the selection. If it already has the asked type the
// item is lifted; otherwise that list and the lists nested in it are converted, and with no list
// at all a paragraph is wrapped.
TEST(ListCommandsTest, Toggle) {
  // Converting swaps node types without adding or removing boundaries, so the caret keeps its
  // number; the checked state is dropped because list items do not carry it. Wrapping adds two
  // openings: the paragraph whose text starts at 7 is wrapped and the caret moves to 9.
  run_edit_cases(
      {
          {"the outermost ordered list with its nested lists becomes bullets",
           doc(test::title(""), ordered_list(li(p("a"), ordered_list(li(p("b"))), task_list(task_item(true, p("t")))))), 6, 6,
           doc(test::title(""), bullet_list(li(p("a"), bullet_list(li(p("b"))), bullet_list(li(p("t")))))), 6},
          {"the same type lifts the item", doc(test::title(""), bullet_list(li(p("a")), li(p("b")))), 6, 6,
           doc(test::title(""), p("a"), bullet_list(li(p("b")))), 4},
          {"one paragraph of a wider selection is wrapped", doc(test::title(""), p("a"), p("b")), 4, 7,
           doc(test::title(""), p("a"), bullet_list(li(p("b")))), 9},
          {"a heading cannot be an item's first block", doc(test::title(""), h(1, "a")), 4, 4, std::nullopt},
          {"the title is not wrapped", doc(test::title("x"), p("a")), 2, 2, std::nullopt},
      },
      toggle("bullet_list", "list_item"));
  // The selection runs from "a" at 6 to the last "b" at 26 and covers three top-level lists. The
  // ordered one in the middle must not make the command lift its item, and the paragraphs "m" and
  // "n" between the lists are not wrapped.
  run_edit_cases({{"sibling lists in the selection convert, one of the asked type stays",
                   doc(test::title(""), bullet_list(li(p("a"))), p("m"), ordered_list(li(p("o"))), p("n"),
                       bullet_list(li(p("b")))),
                   6, 26,
                   doc(test::title(""), ordered_list(li(p("a"))), p("m"), ordered_list(li(p("o"))), p("n"),
                       ordered_list(li(p("b")))),
                   26}},
                 toggle("ordered_list", "list_item"));
  // The caret at 11 in the second case sits in the nested bullet list, yet both levels become task
  // lists, since the conversion starts at the outermost list and not at the one nearest to the
  // caret.
  run_edit_cases(
      {
          {"task items come out unchecked", doc(test::title(""), bullet_list(li(p("a")), li(p("b")))), 11, 11,
           doc(test::title(""), task_list(task_item(false, p("a")), task_item(false, p("b")))), 11},
          {"the outermost list decides",
           doc(test::title(""), ordered_list(li(p("a"), bullet_list(li(p("b")))))), 11, 11,
           doc(test::title(""), task_list(task_item(false, p("a"), task_list(task_item(false, p("b")))))), 11},
      },
      toggle("task_list", "task_item"));
}

}  // namespace
}  // namespace editor_core::model

namespace editor_core::model {
namespace {

using namespace editor_core::test;

// Random list documents: paragraphs and lists of the three kinds, nested up to four
// levels, items with extra paragraphs and quotes; every text is a unique token, and some
// paragraphs are empty.
class ListDocumentGenerator {
 public:
  explicit ListDocumentGenerator(unsigned seed) : random_(seed) {}

  Node document() {
    // The test:: prefix is needed for title and blockquote because both names are also scopes
    // holding commands, such as title::enter.
    std::vector<Child> blocks{test::title(token())};
    std::size_t count = 1 + pick(4);
    // Three of the eight outcomes fall to the default, so lists come up more often than any other
    // kind of block.
    for (std::size_t i = 0; i < count; ++i) {
      switch (pick(8)) {
        case 0:
        case 1:
          blocks.emplace_back(paragraph());
          break;
        case 2:
          blocks.emplace_back(h(1 + static_cast<int>(pick(6)), token()));
          break;
        case 3:
          blocks.emplace_back(pick(2) == 0 ? image("i.png") : hr());
          break;
        case 4:
          // A list in a quote starts at depth 2 and so can nest one level less than a list in the
          // body.
          blocks.emplace_back(pick(2) == 0 ? test::blockquote(paragraph(), paragraph())
                                           : test::blockquote(paragraph(), list(2)));
          break;
        default:
          blocks.emplace_back(list(1));
      }
    }
    // The body ends with a paragraph, as every editor state's document does.
    blocks.emplace_back(paragraph());
    return node("doc", {}, std::move(blocks));
  }

  // Returns a value from 0 to bound - 1. A bound of 0 would wrap around, so callers must pass at
  // least 1. The standard does not fix the algorithm of uniform_int_distribution, so the same seed
  // can give other documents with another standard library.
  std::size_t pick(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

 private:
  std::string token() {
    // About one text in five is empty, which reaches the commands' special handling of empty
    // items.
    if (pick(5) == 0) return "";
    return "w" + std::to_string(next_token_++);
  }
  Node paragraph() { return p(token()); }

  // The kind is picked anew for each list, so a nested list may differ from the one around it.
  Node list(int depth) {
    std::size_t kind = pick(3);
    std::vector<Child> items;
    std::size_t count = 1 + pick(3);
    for (std::size_t i = 0; i < count; ++i) {
      // Each item begins with a paragraph to fit the schema; a heading, for one, cannot be an
      // item's first block.
      std::vector<Child> children{paragraph()};
      if (pick(4) == 0) children.emplace_back(pick(2) == 0 ? paragraph() : test::blockquote(paragraph()));
      // The depth bound makes the recursion end: a list at depth 4 gets no nested list.
      if (depth < 4 && pick(3) == 0) children.emplace_back(list(depth + 1));
      if (kind == 2) {
        items.emplace_back(node("task_item", {{"checked", pick(2) == 0}}, std::move(children)));
      } else {
        items.emplace_back(node("list_item", {}, std::move(children)));
      }
    }
    return node(kind == 0 ? "bullet_list" : kind == 1 ? "ordered_list" : "task_list", {}, std::move(items));
  }

  std::mt19937 random_;
  int next_token_ = 0;
};

// Whether every character of `part` (sorted) is also in `whole` (sorted), as often.
bool is_sub_multiset(const std::string& part, const std::string& whole) {
  // std::includes needs both strings sorted and counts repeats: "aa" is found in "aab" but not in
  // "ab".
  return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// The transaction's document rebuilt from its first document by its recorded steps.
Node replay(Node document, const Transaction& tr) {
  // Each step's positions refer to the document left by the steps before it, so the order of
  // application matters.
  for (const Step& step : tr.steps()) {
    if (const auto* replace = std::get_if<ReplaceStep>(&step)) {
      document = apply_replace(document, replace->from, replace->to, replace->content).node;
    } else if (const auto* add = std::get_if<AddMarkStep>(&step)) {
      // Marks without attributes are passed on as a null pointer.
      document = apply_add_mark(document, add->from, add->to, add->mark_name, add->attrs ? &*add->attrs : nullptr,
                                schema().mark_types());
    } else {
      const auto& remove = std::get<RemoveMarkStep>(step);
      document = apply_remove_mark(document, remove.from, remove.to, remove.mark_name);
    }
  }
  return document;
}

// Sorting makes the result independent of where the text stands. Lifting a middle item moves its
// text behind the later items, which changes the order but not the characters.
std::string sorted_characters(const Node& node) {
  std::string out;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    out += n.text_view();
    for (const Node& child : n.content()) walk(child);
  };
  walk(node);
  std::sort(out.begin(), out.end());
  return out;
}

// Each command is checked for what must hold whatever it does: the dry run agrees with the real
// run, a refusal records nothing, the result is valid, and text is lost only where that is
// allowed.
TEST(ListCommandsPropertyTest, RandomCommandsKeepDocumentsValidAndTextWhole) {
  struct NamedCommand {
    std::string name;
    Command command;
    // Commands that leave this false must keep exactly the same characters; the others may remove
    // some but add none.
    bool deletes_text = false;
  };
  const std::vector<NamedCommand> commands{
      {"sink list_item", [](const EditorState& s, Transaction* t) { return lc::sink_list_item("list_item", s, t); }},
      {"sink task_item", [](const EditorState& s, Transaction* t) { return lc::sink_list_item("task_item", s, t); }},
      {"lift list_item", [](const EditorState& s, Transaction* t) { return lc::lift_list_item("list_item", s, t); }},
      {"lift task_item", [](const EditorState& s, Transaction* t) { return lc::lift_list_item("task_item", s, t); }},
      {"split list_item", [](const EditorState& s, Transaction* t) { return lc::split_list_item("list_item", s, t); }},
      {"split task_item", [](const EditorState& s, Transaction* t) { return lc::split_list_item("task_item", s, t); }},
      {"backspace", list_keymap::backspace},
      {"toggle bullet", toggle("bullet_list", "list_item")},
      {"toggle ordered", toggle("ordered_list", "list_item")},
      {"toggle task", toggle("task_list", "task_item")},
      {"quote enter", blockquote::enter},
      {"title enter", title::enter},
      {"title backspace", title::backspace},
      {"backspace", base_commands::backspace, true},
      {"backspace empty block", base_commands::backspace_empty_block, true},
      {"delete backward", base_commands::delete_backward, true},
      {"join backward", base_commands::join_backward_top_level},
      {"delete word", base_commands::delete_word_backward, true},
      {"delete line", base_commands::delete_line_backward, true},
      {"delete selection", base_commands::delete_selection, true},
  };
  int applied = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    ListDocumentGenerator generator(seed);
    Node document = generator.document();
    // Checks the generator first, so that an invalid starting document is not blamed on a command.
    ASSERT_TRUE(document.validate_tree()) << "seed " << seed << ": " << debug_string(document);
    std::string characters = sorted_characters(document);
    // The rounds build on each other: a changed document is the input of the next round, which
    // reaches shapes the generator does not make itself.
    for (int round = 0; round < 8; ++round) {
      // Positions run from 1 to node_size - 2. An empty title and one empty paragraph give a
      // node_size of 6, hence 1 to 4. Three times in four the anchor equals the head, since many
      // of the commands work at a caret.
      std::size_t head = 1 + generator.pick(document.node_size() - 2);
      std::size_t anchor = generator.pick(4) == 0 ? 1 + generator.pick(document.node_size() - 2) : head;
      const auto& [name, command, deletes_text] = commands[generator.pick(commands.size())];
      EditorState state = EditorState::create(document, schema(), std::pair{anchor, head});
      std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + name + " at (" +
                          std::to_string(anchor) + ", " + std::to_string(head) + ") in " + debug_string(document);
      // A null transaction only asks whether the command applies. It must give the same answer as
      // the real run on the same state.
      bool dry = command(state, nullptr);
      Transaction tr = state.tr();
      bool real = command(state, &tr);
      ASSERT_EQ(dry, real) << where;
      if (!real) {
        ASSERT_TRUE(tr.steps().empty()) << where;
        continue;
      }
      ++applied;
      ASSERT_TRUE(tr.doc().validate_tree()) << where << " gave " << debug_string(tr.doc());
      std::string after = sorted_characters(tr.doc());
      if (deletes_text) {
        ASSERT_TRUE(is_sub_multiset(after, characters)) << where << " gave " << debug_string(tr.doc());
        // The reduced text becomes the new reference; otherwise a later round could bring deleted
        // characters back unnoticed.
        characters = after;
      } else {
        ASSERT_EQ(after, characters) << where << " gave " << debug_string(tr.doc());
      }
      // Comparing the trees alone would miss a transaction whose document is right but whose steps
      // are not, so the steps are replayed on the document from before the command.
      ASSERT_EQ(replay(document, tr), tr.doc()) << where << ": the recorded steps give another document";
      document = tr.doc();
    }
  }
  // Refused commands pass the loop almost unchecked. Of the 3200 rounds, more than 300 must change
  // something, or the test would prove little.
  EXPECT_GT(applied, 300) << "the generator should reach the commands' working cases";
}

}  // namespace
}  // namespace editor_core::model
