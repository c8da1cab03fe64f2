// The formatting toolbar of a document pane: marks, block types, lists, quotations, rules, tables and the font size,
// each command one transaction on the open editor's state.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "editor_core/model/base_commands.hpp"
#include "editor_core/model/horizontal_rule.hpp"
#include "editor_core/model/list_commands.hpp"
#include "editor_core/model/resolved_pos.hpp"
#include "editor_core/model/table.hpp"
#include "editor_widgets/editor.hpp"
#include "state/note_toolbar.hpp"

namespace app::state {

namespace {

namespace model = editor_core::model;

// These values are compared with the number in a toolbar message, so renumbering one changes which
// command that message runs. The image and font size commands are dealt with in handle_toolbar and
// have no case in run_toolbar_command.
enum ToolbarCommand : std::uint8_t {
  kBold = 0,
  kItalic = 1,
  kUnderline = 2,
  kStrikethrough = 3,
  kHighlight = 4,
  kCode = 5,
  kHeading = 9,
  kBulletList = 10,
  kTaskList = 11,
  kOrderedList = 12,
  kBlockquote = 13,
  kCodeBlock = 14,
  kHorizontalRule = 15,
  kTable = 16,
  kInsertImage = 17,
  kLink = 18,
  kCycleFontSize = 19,
  kSetFontSize = 20,
};

// Runs one command on the editor's state: applied when it changed anything, dropped otherwise. The caret shows
// either way, and a session's copy of the state follows the editor's.
template <class Primitive>
void run_toolbar_primitive(Editor& editor, Primitive&& primitive) {
  editor.caret_visible = true;
  editor.last_activity_at = editor.now();
  auto tr = editor.state.tr();
  // The primitive reads the old state and writes its steps to `tr`. Returning false leaves
  // editor.state unassigned, so even steps already added to `tr` have no effect.
  if (!primitive(editor.state, tr)) return;
  editor.state = editor.state.apply(tr);
  // Has to follow the assignment, or the snapshot would be taken from the state before the
  // command.
  editor.refresh_state_snapshot();
}

void toolbar_toggle_mark(Editor& editor, std::string_view mark) {
  run_toolbar_primitive(editor, [mark](const model::EditorState& state, model::Transaction& tr) {
    return model::base_commands::toggle_mark_command(mark, state, &tr);
  });
}

void toolbar_set_block_type(Editor& editor, model::base_commands::NamedBlockType type) {
  // Capturing by reference is enough here and in the other commands, because the primitive runs
  // before run_toolbar_primitive returns and is not kept.
  run_toolbar_primitive(editor, [&type](const model::EditorState& state, model::Transaction& tr) {
    return model::base_commands::set_block_type(type, state, &tr);
  });
}

void toolbar_toggle_list(Editor& editor, std::string_view list, std::string_view item) {
  const auto names = model::list_commands::list_type_names(list, item);
  run_toolbar_primitive(editor, [&names](const model::EditorState& state, model::Transaction& tr) {
    return model::list_commands::toggle_list(names, state, &tr);
  });
}

// Covers the lists as well as their items, so one match anywhere on a path means the position is
// inside a list.
bool is_list_node_name(std::string_view name) {
  return name == "list_item" || name == "task_item" || name == "task_list" || name == "bullet_list" ||
         name == "ordered_list";
}

// Looks for "block" anywhere in the group text, so a type that belongs to several groups matches
// too. A type without a group does not count.
bool in_block_group_type(const model::NodeType& type) {
  return type.group && type.group->find("block") != std::string::npos;
}

// Removes the outermost quotation around the selection's start, or wraps the innermost block around it in one.
bool toggle_blockquote_primitive(const model::EditorState& state, model::Transaction& tr) {
  // Works in two passes over the path from the document down to the selection's start: first look
  // for a quotation to remove, and only when there is none look for a block to wrap. False means
  // that nothing applied, and the transaction is dropped.
  const std::size_t start = state.selection().range().first;
  const model::ResolvedPos resolved = state.doc().resolve(start);
  // The document itself (depth 0) is never quoted or unquoted.
  for (std::size_t depth = 1; depth < resolved.path.size(); ++depth) {
    const model::Node& quote = resolved.path[depth];
    if (quote.type_name() != "blockquote") continue;
    const std::size_t before = resolved.starts[depth];
    // Replaces the whole quotation, its two boundaries included, by its own content. A quotation
    // at 0 around the paragraph "Hi" has size 6 and leaves the 4 positions of the paragraph.
    if (!tr.step(model::ReplaceStep{before, before + quote.node_size(), quote.content()})) return false;
    // Only the quotation's opening boundary lay ahead of the cursor, so it moves back by one:
    // after the "H" of a quoted "Hi" at 0, position 3 becomes 2. The other case keeps the cursor
    // from landing ahead of the replaced range, and the unsigned subtraction from wrapping at 0.
    tr.set_selection(model::Selection::cursor(start <= before ? before : start - 1));
    return true;
  }
  // Comes after the search for a quotation, so a list inside a quotation can still be unquoted,
  // while a new quotation is refused at any depth of a list.
  for (std::size_t depth = 1; depth < resolved.path.size(); ++depth) {
    if (is_list_node_name(resolved.path[depth].type_name())) return false;
  }
  // A schema without this node type makes the command do nothing.
  const model::NodeTypePtr quote_type = state.schema().find_node_type("blockquote");
  if (!quote_type) return false;
  // The test reads depth before lowering it, so a path of 3 entries visits depths 2 and 1 and
  // stops short of the document at 0. Going inwards to outwards makes the innermost block the one
  // that is quoted.
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const model::Node& block = resolved.path[depth];
    if (!in_block_group_type(block.type())) continue;
    const std::size_t before = resolved.starts[depth];
    // The new quotation holds only this one block, even when the selection reaches into later
    // ones.
    model::Fragment quoted({model::NodeType::create(quote_type, {}, {block})});
    if (!tr.step(model::ReplaceStep{before, before + block.node_size(), std::move(quoted)})) return false;
    // The new opening boundary pushes the cursor on by one: position 1 in a paragraph at 0 becomes
    // 2. A start at or ahead of the block goes to before + 2, past the openings of both the
    // quotation and the block.
    tr.set_selection(model::Selection::cursor(start <= before ? before + 2 : start + 1));
    return true;
  }
  return false;
}

// Runs the command of a toolbar message that changes the document (none for the font size and the image dialog).
void run_toolbar_command(Editor& editor, const NoteMessage::Toolbar& toolbar) {
  switch (toolbar.command) {
    case kBold: note_state_simple::toggle_bold(editor); break;
    case kItalic: note_state_simple::toggle_italic(editor); break;
    case kUnderline: note_state_simple::toggle_underline(editor); break;
    case kStrikethrough: note_state_simple::toggle_strikethrough(editor); break;
    case kHighlight: note_state_simple::toggle_highlight(editor); break;
    case kCode: note_state_simple::toggle_code(editor); break;
    case kHeading:
      // Level 0 stands for "no heading" and turns the block back into a paragraph.
      if (toolbar.heading_level == 0) {
        note_state_simple::set_paragraph(editor);
      } else {
        note_state_simple::set_heading(editor, toolbar.heading_level);
      }
      break;
    case kBulletList: note_state_simple::toggle_bullet_list(editor); break;
    case kTaskList: note_state_simple::toggle_task_list(editor); break;
    case kOrderedList: note_state_simple::toggle_ordered_list(editor); break;
    case kBlockquote: note_state_simple::toggle_blockquote(editor); break;
    case kCodeBlock: note_state_simple::set_code_block(editor); break;
    case kHorizontalRule: note_state_simple::insert_horizontal_rule(editor); break;
    case kTable: note_state_simple::insert_table(editor); break;
    case kLink: note_state_simple::toggle_link(editor); break;
    default: break;  // 6 to 8 and unknown numbers only refocus; the font size is set by the caller
  }
}

}  // namespace

namespace note_state_simple {

void toggle_bold(Editor& editor) { toolbar_toggle_mark(editor, "bold"); }
void toggle_italic(Editor& editor) { toolbar_toggle_mark(editor, "italic"); }
void toggle_underline(Editor& editor) { toolbar_toggle_mark(editor, "underline"); }
void toggle_strikethrough(Editor& editor) { toolbar_toggle_mark(editor, "strikethrough"); }
void toggle_highlight(Editor& editor) { toolbar_toggle_mark(editor, "highlight"); }
void toggle_code(Editor& editor) { toolbar_toggle_mark(editor, "code"); }
void toggle_link(Editor& editor) { toolbar_toggle_mark(editor, "link"); }

void set_paragraph(Editor& editor) {
  toolbar_set_block_type(editor, model::base_commands::named_block_type("paragraph"));
}

void set_heading(Editor& editor, std::uint8_t level) {
  const model::ResolvedPos head = editor.state.doc().resolve(editor.state.selection().head());
  // The lift is a transaction of its own and is applied to editor.state before the heading is
  // tried, so it stays even when the heading change does not apply. `head` describes the state
  // before the lift and must not be used after this line; the next command reads the new state
  // itself.
  if (editor_widgets::note_state_simple::has_list_item_ancestor(head, 0, head.depth)) lift_out_of_list(editor);
  toolbar_set_block_type(editor, model::base_commands::named_block_type(
                             "heading", {{"level", static_cast<std::uint64_t>(level)}}));
}

void toggle_bullet_list(Editor& editor) { toolbar_toggle_list(editor, "bullet_list", "list_item"); }
void toggle_task_list(Editor& editor) { toolbar_toggle_list(editor, "task_list", "task_item"); }
void toggle_ordered_list(Editor& editor) { toolbar_toggle_list(editor, "ordered_list", "list_item"); }

void toggle_blockquote(Editor& editor) { run_toolbar_primitive(editor, toggle_blockquote_primitive); }

void set_code_block(Editor& editor) {
  toolbar_set_block_type(editor, model::base_commands::named_block_type("code_block"));
}

void insert_horizontal_rule(Editor& editor) {
  run_toolbar_primitive(editor, [](const model::EditorState& state, model::Transaction& tr) {
    return model::commands::insert_horizontal_rule(state, tr);
  });
}

void insert_table(Editor& editor) {
  run_toolbar_primitive(editor, [](const model::EditorState& state, model::Transaction& tr) {
    return model::table::insert_table(state, tr, 2, 2);
  });
}

void lift_out_of_list(Editor& editor) {
  const model::ResolvedPos head = editor.state.doc().resolve(editor.state.selection().head());
  // Walks from the innermost node outwards, so in nested lists the item closest to the selection's
  // head is the one lifted.
  for (std::size_t depth = head.path.size(); depth-- > 0;) {
    const std::string& name = head.path[depth].type_name();
    if (name != "list_item" && name != "task_item") continue;
    // The item's own type name is passed on, so the same code lifts both plain and task items.
    run_toolbar_primitive(editor, [&name](const model::EditorState& state, model::Transaction& tr) {
      return model::list_commands::lift_list_item(name, state, &tr);
    });
    // Stops after the first item found, whether or not the lift applied, so one call tries to lift
    // only once.
    return;
  }
}

double next_font_size(double font_size) {
  // A size outside the whole numbers an unsigned integer holds (negative, NaN, huge) is "any other".
  if (!(font_size >= 0 && font_size < static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) return 15;
  // The range check has to come first, since converting a double that does not fit the integer
  // type is undefined. The fraction is cut off: 15.9 counts as 15 and gives 16, while 18 falls to
  // the default and starts again at 15.
  switch (static_cast<std::uint32_t>(font_size)) {
    case 15: return 16;
    case 16: return 18;
    default: return 15;
  }
}

toolkit::Task handle_toolbar(NoteStateSimple& note, const NoteMessage::Toolbar& toolbar) {
  const bool sets_font_size = toolbar.command == kCycleFontSize || toolbar.command == kSetFontSize;
  // Done before the editor is looked at, so the note and its editor configuration take the new
  // size even when no editor is open or the session is read-only.
  if (sets_font_size) {
    note.font_size = toolbar.command == kCycleFontSize ? next_font_size(note.font_size) : toolbar.font_size;
    note.editor_config.font_size = note.font_size;
  }
  if (!note.editor) return toolkit::Task::none();
  Editor& editor = *note.editor;
  // An editor without a session counts as editable.
  if (editor.session && editor.session->is_read_only()) return toolkit::Task::none();
  if (toolbar.command == kInsertImage) return toolkit::Task::done(NoteMessage{NoteMessage::OpenImageDialog{}});
  if (sets_font_size) {
    // The size belongs to the editor's style and not to the document, so no transaction is made
    // for it.
    editor.style.font_size = note.font_size;
  } else {
    run_toolbar_command(editor, toolbar);
  }
  // Set here too because a font size change or an unknown command does not pass through
  // run_toolbar_primitive. Focus goes back to the document in either case, so typing can go on
  // after a click on the toolbar.
  editor.caret_visible = true;
  editor.focused = true;
  return toolkit::Task::done(
      NoteMessage{NoteMessage::Editor{editor_widgets::EditorMessage{editor_widgets::EditorMessage::WindowFocused{}}}});
}

}  // namespace note_state_simple

}  // namespace app::state
