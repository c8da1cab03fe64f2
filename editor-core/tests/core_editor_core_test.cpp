/*
 * Checks how EditorCore turns key chords and command names into document changes. A chord is put
 * into one canonical spelling and looked up in a keymap built from the given extensions, and its
 * command then runs against the core's state. Commands can also be fetched by name and run on a
 * transaction directly. The table-driven tests run one command per case and compare the result
 * with an expected document. Positions count the document's own opening as one, so after an empty
 * title the first block opens at 3 and its text starts at 4.
 */
#include <editor_core/core/editor_core.hpp>
#include <editor_core/extensions/extension.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace editor_core::core {
namespace {

using namespace editor_core::test;
using extensions::CommandPtr;
using extensions::Extension;
using extensions::ExtensionPtr;
using model::EditorState;
using model::Selection;
using model::Transaction;

// A core over the default extensions with the cursor (or selection) given.
EditorCore core_for(const Node& document, std::size_t anchor, std::size_t head) {
  auto extensions = extensions::default_extensions();
  return EditorCore(extensions, EditorState::create(document, schema(), std::pair{anchor, head}), {});
}

TEST(EditorCoreTest, CanonicalChords) {
  // Modifiers come out in the order Shift, Alt, Mod however they were written, so two spellings of
  // one chord end up under the same map key.
  EXPECT_EQ(model::canonical_chord("Mod-Shift-x"), "Shift-Mod-x");
  EXPECT_EQ(model::canonical_chord("Shift-Mod-x"), "Shift-Mod-x");
  EXPECT_EQ(model::canonical_chord("Mod-Alt-1"), "Alt-Mod-1");
  EXPECT_EQ(model::canonical_chord("Shift-Alt-ArrowLeft"), "Shift-Alt-ArrowLeft");
  // The key itself is a minus here, the same character that separates the parts, so cutting the
  // chord at every "-" would lose it.
  EXPECT_EQ(model::canonical_chord("Mod--"), "Mod--");
  EXPECT_EQ(model::canonical_chord("Enter"), "Enter");
  model::Keymap keymap;
  keymap.bind("Mod-Shift-h", [](const EditorState&, Transaction*) { return true; });
  // bind and find have to agree on the canonical form: the chord went in as "Mod-Shift-h" and is
  // found under the other order.
  EXPECT_NE(keymap.find("Shift-Mod-h"), nullptr);
}

TEST(EditorCoreTest, StoresTheDefaultListAndBaseKeymapWhateverItWasGiven) {
  auto all = extensions::default_extensions();
  // The first three defaults are doc, paragraph and text, which between them bring three node
  // types and no key bindings.
  std::vector<ExtensionPtr> few(all.begin(), all.begin() + 3);
  EditorCore core(few, EditorState::create(doc(title(""), p("")), schema()), {});
  // extensions() answers with the full default list of 25, while schema() and keymap() follow the
  // three extensions passed in.
  EXPECT_EQ(core.extensions().size(), 25u);
  EXPECT_EQ(core.schema().node_types().size(), 3u);
  // The base keymap is kept apart from keymap(): its 20 bindings include cursor and word chords
  // that do not show up in the two entries counted below.
  EXPECT_EQ(core.base_keymap().bindings().size(), 20u);
  for (std::string_view chord : {"ArrowLeft", "Shift-Mod-ArrowRight", "Shift-Alt-ArrowLeft", "Alt-Backspace"}) {
    EXPECT_NE(core.base_keymap().find(chord), nullptr) << chord;
  }
  // Only the base fallbacks are bound: Enter and Backspace.
  EXPECT_EQ(core.keymap().size(), 2u);
}

TEST(EditorCoreTest, ChainsTryDryRunsInOrderAndStopAtTheFirstThatApplies) {
  // The commands keep a reference to this vector, so it is declared before the core that holds
  // them and outlives it.
  std::vector<std::string> calls;
  // Builds a command that logs how it was called. A null transaction marks a dry run, and the two
  // answers are set separately, so a command can claim to apply and then fail when run.
  auto command = [&calls](std::string name, bool dry, bool real) {
    return std::make_shared<const model::Command>([&calls, name, dry, real](const EditorState&, Transaction* tr) {
      calls.push_back(name + (tr ? " run" : " test"));
      return tr ? real : dry;
    });
  };
  // A minimal extension that binds one command to one chord and leaves the rest at the base class
  // defaults.
  class Binding : public Extension {
   public:
    Binding(std::string_view name, std::string chord, CommandPtr command)
        : name_(name), chord_(std::move(chord)), command_(std::move(command)) {}
    std::string_view name() const override { return name_; }
    std::map<std::string, CommandPtr, std::less<>> keymap() const override { return {{chord_, command_}}; }

   private:
    // A view that does not own its text, so the name passed in must outlive the extension; the
    // string literals used below do.
    std::string_view name_;
    std::string chord_;
    CommandPtr command_;
  };
  // b and c are spelled differently but share the canonical chord "Shift-Mod-j", so they form one
  // chain in list order. a and d are each alone on their chord.
  std::vector<ExtensionPtr> extensions{
      std::make_shared<Binding>("a", "Mod-j", command("a", false, true)),
      std::make_shared<Binding>("b", "Shift-Mod-j", command("b", true, false)),
      std::make_shared<Binding>("c", "Mod-Shift-j", command("c", true, true)),
      std::make_shared<Binding>("d", "Mod-l", command("d", true, true)),
  };
  EditorCore core(extensions, EditorState::create(doc(title(""), p("x")), schema(), std::pair{4, 4}), {});
  // Three chords from the extensions (Mod-j, Shift-Mod-j, Mod-l) plus the Enter and Backspace
  // fallbacks make five.
  ASSERT_EQ(core.keymap().size(), 5u);
  EXPECT_EQ(core.keymap().at("Mod-l").target<ChainedCommand>(), nullptr) << "one binding runs directly";
  // target returns null unless the stored callable has exactly the type asked for, so this tells a
  // chain from a directly stored command.
  ASSERT_NE(core.keymap().at("Shift-Mod-j").target<ChainedCommand>(), nullptr);

  Node before = core.state().doc();
  // The dry run of b answers true, which settles the choice; its real run then returns false, and
  // the document has to stay as it was.
  core.run_command("Mod-Shift-j");
  EXPECT_EQ(calls, (std::vector<std::string>{"b test", "b run"})) << "c is not tried after b fails";
  EXPECT_TRUE(core.state().doc().is_same(before));
  calls.clear();
  core.run_command("Mod-j");
  // With one binding there is no dry run: a would have answered false to a test, yet it is run at
  // once.
  EXPECT_EQ(calls, (std::vector<std::string>{"a run"}));
}

TEST(EditorCoreTest, UnboundChordsLeaveTheStateIdentical) {
  EditorCore core = core_for(doc(title(""), p("abc")), 5, 5);
  Node before = core.state().doc();
  // ArrowLeft is bound in the base keymap but not in keymap(), and run_command does not fall back
  // to the former for it.
  core.run_command("ArrowLeft");
  core.run_command("Mod-q");
  EXPECT_TRUE(core.state().doc().is_same(before));
  EXPECT_EQ(core.state().selection(), Selection::cursor(5));
}

TEST(EditorCoreTest, KeysReachTheirCommands) {
  struct Case {
    std::string label;
    Node before;
    std::size_t anchor, head;
    std::string chord;
    Node after;
    // Where the cursor must end up, or nullopt to leave the selection unchecked, as in the cases
    // that change marks over a range. For the split list item, the first item spans 4 to 9, the
    // second opens at 9 and its paragraph at 10, so its text starts at 11.
    std::optional<std::size_t> cursor;
  };
  // Where a command applies, the expected document ends in an empty paragraph: one is added after
  // the last block unless it is already there, as in the code block case. This happens even when
  // just the cursor moves, as with Backspace at the body's start. Where the command declines, as
  // for a heading inside a list, nothing is added.
  const Case cases[] = {
      // The list item's text from 6.
      {"Enter in a list item splits the item", doc(title(""), bullet_list(li(p("ab")))), 7, 7, "Enter",
       doc(title(""), bullet_list(li(p("a")), li(p("b"))), p("")), 11},
      {"Enter in a paragraph splits the block", doc(title(""), p("ab")), 5, 5, "Enter",
       doc(title(""), p("a"), p("b"), p("")), 7},
      {"Enter in a task item splits the task", doc(title(""), task_list(task_item(true, p("ab")))), 7, 7, "Enter",
       doc(title(""), task_list(task_item(true, p("a")), task_item(false, p("b"))), p("")), 11},
      {"Enter in a code block breaks the line", doc(title(""), code_block("ab"), p("")), 5, 5, "Enter",
       doc(title(""), code_block("a\nb"), p("")), 6},
      {"Enter in the title moves to the body", doc(title("Hi"), p("")), 3, 3, "Enter", doc(title("Hi"), p("")), 6},
      {"Enter in a quote's empty last line leaves it", doc(title(""), blockquote(p("a"), p("")), p("x")), 8, 8,
       "Enter", doc(title(""), blockquote(p("a")), p(""), p("x"), p("")), 9},
      {"Backspace in an empty list item lifts it", doc(title(""), bullet_list(li(p("")), li(p("b")))), 6, 6,
       "Backspace", doc(title(""), p(""), bullet_list(li(p("b"))), p("")), 4},
      {"Backspace in an empty code block makes a paragraph", doc(title(""), code_block(), p("x")), 4, 4, "Backspace",
       doc(title(""), p(""), p("x"), p("")), 4},
      {"Backspace at the body's start moves to the title", doc(title("Hi"), p("x")), 6, 6, "Backspace",
       doc(title("Hi"), p("x"), p("")), 4},
      {"Backspace in a paragraph deletes a character", doc(title(""), p("ab")), 6, 6, "Backspace",
       doc(title(""), p("a"), p("")), 5},
      {"Tab nests a list item", doc(title(""), bullet_list(li(p("a")), li(p("b")))), 11, 11, "Tab",
       doc(title(""), bullet_list(li(p("a"), bullet_list(li(p("b"))))), p("")), 11},
      {"Shift-Tab lifts a task", doc(title(""), task_list(task_item(false, p("a")), task_item(false, p("b")))), 11,
       11, "Shift-Tab", doc(title(""), task_list(task_item(false, p("a"))), p("b"), p("")), 11},
      // "ab" bold, "cd" plain from 4.
      {"Mod-b over a partly bold selection removes bold", doc(title(""), p(bold("ab"), "cd")), 5, 7, "Mod-b",
       doc(title(""), p(bold("a"), "bcd"), p("")), std::nullopt},
      {"Mod-b over plain text adds bold", doc(title(""), p("abcd")), 5, 7, "Mod-b",
       doc(title(""), p("a", bold("bc"), "d"), p("")), std::nullopt},
      {"Mod-Shift-x strikes through", doc(title(""), p("ab")), 4, 6, "Shift-Mod-x",
       doc(title(""), p(strike("ab")), p("")), std::nullopt},
      {"Mod-k over plain text links it with an empty href", doc(title(""), p("ab")), 4, 6, "Mod-k",
       doc(title(""), p(link("", "ab")), p("")), std::nullopt},
      {"Mod-k over partly linked text removes the link", doc(title(""), p(link("u", "a"), "b")), 4, 6, "Mod-k",
       doc(title(""), p("ab"), p("")), std::nullopt},
      {"Mod-k on a collapsed selection does nothing", doc(title(""), p("ab")), 5, 5, "Mod-k", doc(title(""), p("ab")),
       5},
      {"Mod-Alt-2 makes a heading of level 2", doc(title(""), p("ab")), 5, 5, "Mod-Alt-2",
       doc(title(""), h(2, "ab"), p("")), 5},
      {"Mod-Alt-3 in a heading makes it a paragraph again", doc(title(""), h(2, "ab")), 5, 5, "Mod-Alt-3",
       doc(title(""), p("ab"), p("")), 5},
      {"no heading inside a list", doc(title(""), bullet_list(li(p("ab")))), 7, 7, "Mod-Alt-1",
       doc(title(""), bullet_list(li(p("ab")))), 7},
      {"no heading in the title", doc(title("T"), p("x")), 2, 2, "Mod-Alt-1", doc(title("T"), p("x")), 2},
  };
  for (const auto& c : cases) {
    EditorCore core = core_for(c.before, c.anchor, c.head);
    core.run_command(c.chord);
    // Expected documents write neighbouring text with equal marks as one string, such as "bcd"
    // once "b" has lost its bold, so the result goes through merged_texts before the comparison.
    EXPECT_EQ(merged_texts(core.state().doc()), c.after) << c.label << ": got " << debug_string(core.state().doc());
    if (c.cursor) {
      EXPECT_EQ(core.state().selection(), Selection::cursor(*c.cursor)) << c.label;
    }
  }
}

TEST(EditorCoreTest, NamedCommands) {
  struct Case {
    std::string label;
    std::string name;
    Node before;
    std::size_t anchor, head;
    // The document the command must produce, or nullopt when it must decline: return false and add
    // no step.
    std::optional<Node> after;
  };
  // "ab" bold and "cd" plain; the selection 5..7 covers "b" and "c".
  Node partly_bold = doc(title(""), p(bold("ab"), "cd"));
  // Unlike the key cases, these expect no added empty paragraph, because the command's own
  // transaction is inspected and never applied through the core.
  const Case cases[] = {
      {"toggleBold over partly bold text removes bold", "toggleBold", partly_bold, 5, 7,
       doc(title(""), p(bold("a"), "bcd"))},
      {"setBold makes all of it bold", "setBold", partly_bold, 5, 7, doc(title(""), p(bold("abc"), "d"))},
      {"unsetBold removes it", "unsetBold", partly_bold, 5, 7, doc(title(""), p(bold("a"), "bcd"))},
      {"setBold on a collapsed selection", "setBold", partly_bold, 5, 5, std::nullopt},
      {"unsetItalic on a collapsed selection", "unsetItalic", partly_bold, 5, 5, std::nullopt},
      {"toggleLink on plain text", "toggleLink", doc(title(""), p("ab")), 4, 6, doc(title(""), p(link("", "ab")))},
      // Two paragraphs and a level-1 heading: 3..7, 7..11, 11..15.
      {"setHeading3 over three blocks", "setHeading3", doc(title(""), p("ab"), p("cd"), h(1, "ef")), 5, 13,
       doc(title(""), h(3, "ab"), h(3, "cd"), h(3, "ef"))},
      {"toggleHeading2 in a list", "toggleHeading2", doc(title(""), bullet_list(li(p("ab")))), 7, 7, std::nullopt},
  };
  // This core just supplies the command map. The commands work on the state passed to them, so one
  // core serves all the cases.
  EditorCore core = core_for(doc(title(""), p("")), 4, 4);
  for (const auto& c : cases) {
    const auto it = core.commands().find(c.name);
    // Has to stop the test on failure, since the iterator is dereferenced below.
    ASSERT_NE(it, core.commands().end()) << c.name;
    EditorState state = EditorState::create(c.before, schema(), std::pair{c.anchor, c.head});
    Transaction tr = state.tr();
    bool applied = (*it->second)(state, &tr);
    ASSERT_EQ(applied, c.after.has_value()) << c.label;
    if (c.after) {
      EXPECT_EQ(merged_texts(tr.doc()), *c.after) << c.label << ": got " << debug_string(tr.doc());
    } else {
      // A false return is not enough: a declining command must also leave the transaction without
      // steps.
      EXPECT_TRUE(tr.steps().empty()) << c.label;
    }
  }
  for (std::string_view name : {"setItalic", "toggleUnderline", "unsetHighlight", "toggleCode", "setStrikethrough",
                                "setHeading1", "toggleHeading6"}) {
    EXPECT_NE(core.commands().find(name), core.commands().end()) << name;
  }
}

}  // namespace
}  // namespace editor_core::core
