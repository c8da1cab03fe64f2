// Key presses: shortcuts with the command key, the named keys as binding strings ("Shift-Mod-ArrowLeft"), the
// caret moves that need the laid-out lines (the goal column, the edges of a visual line), and the side of a soft
// wrap the caret is drawn on afterwards.
//
// This platform's keys: Ctrl is the command key ("Mod"), Alt the option key, and the Super key the control key of
// the line shortcuts (Super+A, Super+E). Ctrl+Left/Right and Ctrl+Backspace work on words, as Linux users expect,
// so they give the Alt strings; Home and End give the line-edge strings.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <base/utf8.hpp>
#include <editor_core/model/base_commands.hpp>

#include "editor_widgets/editor.hpp"
#include "editor_widgets/renderers/render_block.hpp"

namespace editor_widgets {

using editor_core::model::Command;
using editor_core::model::Node;
using editor_core::model::Selection;
using toolkit::keyboard::Modifiers;
using toolkit::keyboard::Named;

namespace {

constexpr std::string_view kHrefInputId = "bubble-menu-href-input";
constexpr float kLineStartX = 0.0f;
constexpr float kLineEndX = 100000.0f;

bool is_vertical(std::string_view key) {
  return key == "ArrowUp" || key == "Shift-ArrowUp" || key == "ArrowDown" || key == "Shift-ArrowDown";
}

template <std::size_t N>
bool is_any_of(std::string_view key, const std::array<std::string_view, N>& keys) {
  return std::ranges::find(keys, key) != keys.end();
}

// Runs `command` on the state; true (and the state replaced) when it applied.
bool apply_command(editor_core::model::EditorState& state, const Command& command) {
  auto tr = state.tr();
  if (!command(state, &tr)) return false;
  state = state.apply(tr);
  return true;
}

void select_in(editor_core::model::EditorState& state, Selection selection) {
  auto tr = state.tr();
  tr.set_selection(selection);
  state = state.apply(tr);
}

}  // namespace

namespace editor {

std::optional<std::string> named_key_string(Named key, Modifiers modifiers) {
  const std::string shift = modifiers.shift ? "Shift-" : "";
  // Ctrl (the command key) and Alt both move by words here.
  const bool by_word = modifiers.logo || modifiers.alt;
  switch (key) {
    case Named::Enter: return "Enter";
    case Named::Tab: return modifiers.shift ? "Shift-Tab" : "Tab";
    case Named::Backspace: return by_word ? "Alt-Backspace" : "Backspace";
    case Named::ArrowUp: return shift + "ArrowUp";
    case Named::ArrowDown: return shift + "ArrowDown";
    case Named::ArrowLeft: return shift + (by_word ? "Alt-" : "") + "ArrowLeft";
    case Named::ArrowRight: return shift + (by_word ? "Alt-" : "") + "ArrowRight";
    case Named::Home: return shift + "Mod-ArrowLeft";
    case Named::End: return shift + "Mod-ArrowRight";
    default: return std::nullopt;
  }
}

std::size_t layout_index_to_offset(const CaretLineInfo& layout, std::size_t index) {
  return renderers::render_block::rich_offset_to_char(index, layout.text_map.text, layout.text_map.segments);
}

}  // namespace editor

namespace note_state_simple {

bool has_list_item_ancestor(const editor_core::model::ResolvedPos& resolved, std::size_t first, std::size_t last) {
  for (std::size_t depth = first; depth <= last && depth < resolved.path.size(); ++depth) {
    const std::string& name = resolved.path[depth].type_name();
    if (name == "list_item" || name == "task_item") return true;
  }
  return false;
}

}  // namespace note_state_simple

std::optional<toolkit::Task> Editor::handle_key(const toolkit::keyboard::Key& key, Modifiers key_modifiers) {
  // Runs a binding string through the session: true when a binding ran.
  const auto run_in_session = [this](const std::string& key_string) {
    refresh_state_snapshot();
    auto result = session->run_editor_command({editor_headless::SessionCommand::Key{key_string}});
    state = std::move(result.state);
    collaborator_cursors = editor::collaborator_cursors_of(result.remote_cursors);
    return result.handled;
  };
  // The extensions' binding of `key_string`, applied; true when it applied.
  const auto run_command = [this](const std::string& key_string) {
    const auto found = commands.find(editor_core::model::canonical_chord(key_string));
    return found != commands.end() && apply_command(state, found->second);
  };

  if (const auto* text = std::get_if<std::string>(&key)) {
    const bool command = key_modifiers.logo;
    if (command) {
      // 1. The extensions' shortcuts. With Shift the Shift binding is asked first ("Mod-Shift-x"), then the plain
      // one, so that shortcuts bound with Shift are reachable and Ctrl+Shift+Z still reaches redo.
      const std::string plain = (key_modifiers.alt ? "Mod-Alt-" : "Mod-") + *text;
      std::vector<std::string> strings;
      if (key_modifiers.shift) strings.push_back("Shift-" + plain);
      strings.push_back(plain);
      for (const std::string& key_string : strings) {
        if (session ? run_in_session(key_string) : run_command(key_string)) return std::nullopt;
      }
      // 2. The link menu for the link at the caret.
      if (*text == "k") {
        refresh_bubble_menu();
        if (!bubble_menu_key) return std::nullopt;
        bubble_input_focused = true;
        return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{std::string(kHrefInputId)}));
      }
    }
    // 3. The line shortcuts of the control key, bound or not.
    if (key_modifiers.control && !command && (*text == "e" || *text == "a")) {
      apply_command(state, *text == "e" ? Command(editor_core::model::base_commands::line_end)
                                        : Command(editor_core::model::base_commands::line_start));
      return std::nullopt;
    }
    if (!command) return std::nullopt;
    // 4. Clipboard, select-all, undo and redo.
    if (*text == "c") {
      copy_selection();
      return std::nullopt;
    }
    if (*text == "a") {
      const Node& doc = state.doc();
      const std::size_t size = doc.node_size();
      Selection all = Selection::text(1, size - 1);
      if (doc.child_count() > 0 && doc.child(0).type_name() == "title") {
        const std::size_t title_size = doc.child(0).node_size();
        const std::size_t head = state.selection().head();
        if (1 < head && head < title_size + 1) {
          all = Selection::text(2, title_size);
        } else {
          all = Selection::text(title_size + 1, size - 1);
        }
      }
      select_in(state, all);
      return std::nullopt;
    }
    if (*text == "v") return paste();
    if (*text == "x") {
      cut_selection();
      return std::nullopt;
    }
    if (*text == "z" && !key_modifiers.shift) return toolkit::Task::done(EditorMessage{EditorMessage::Undo{}});
    if (*text == "y" || *text == "z") return toolkit::Task::done(EditorMessage{EditorMessage::Redo{}});
    return std::nullopt;
  }

  const auto* named = std::get_if<Named>(&key);
  if (named == nullptr) return std::nullopt;

  // 5. Tab in the title goes to the first body block.
  const Node& doc = state.doc();
  if (*named == Named::Tab && !key_modifiers.shift && doc.child_count() > 0 && doc.child(0).type_name() == "title") {
    const std::size_t title_size = doc.child(0).node_size();
    const std::size_t start = state.selection().range().first;
    if (0 < start && start < title_size + 1) {
      select_in(state, Selection::cursor(std::min(doc.content_size(), title_size + 2)));
      return std::nullopt;
    }
  }
  const std::optional<std::string> key_string = editor::named_key_string(*named, key_modifiers);
  if (!key_string) return std::nullopt;
  const bool extends = key_string->starts_with("Shift-");
  // A node selection's anchor is where the node starts.
  const std::size_t anchor = state.selection().first;

  // 6. The goal column lives across vertical moves only.
  if (is_vertical(*key_string)) {
    if (!goal_x && *caret_bounds) goal_x = (*caret_bounds)->x;
  } else {
    goal_x.reset();
  }

  const auto move_to = [&](std::size_t head) {
    select_in(state, Selection::text(extends ? anchor : head, head));
    update_caret_bias(*key_string);
    return std::nullopt;
  };

  // 7. Home and End go to the edges of the visual line when the caret's line is laid out.
  const bool to_line_start = *key_string == "Mod-ArrowLeft" || *key_string == "Shift-Mod-ArrowLeft";
  const bool to_line_end = *key_string == "Mod-ArrowRight" || *key_string == "Shift-Mod-ArrowRight";
  if ((to_line_start || to_line_end) && *caret_bounds && *caret_line_info) {
    const toolkit::Rectangle& bounds = **caret_bounds;
    const CaretLineInfo& layout = **caret_line_info;
    const auto block = editor::textblock_at(doc, state.selection().head());
    const auto hit = layout.hit_test ? layout.hit_test({to_line_start ? kLineStartX : kLineEndX,
                                                        bounds.y + 0.5f * layout.line_height})
                                     : std::nullopt;
    if (hit && block) return move_to(block->start + editor::layout_index_to_offset(layout, *hit) + 1);
  }

  // 8. Vertical moves by the laid-out lines; a code block keeps the key while the caret has lines to go.
  if (is_vertical(*key_string)) {
    const bool down = key_string->ends_with("Down");
    if (const auto target = vertical_caret_target(down)) return move_to(*target);
    if (code_block_keeps_vertical_key(!down)) {
      update_caret_bias(*key_string);
      return std::nullopt;
    }
  }

  // 9. The bindings: the extensions', then the editor's own keymap; the session's when there is one.
  if (session) {
    run_in_session(*key_string);
  } else if (!run_command(*key_string)) {
    if (const Command* command = keymap.find(*key_string)) apply_command(state, *command);
  }
  update_caret_bias(*key_string);
  return std::nullopt;
}

std::optional<Editor::Position> Editor::vertical_caret_target(bool down) const {
  if (!*caret_bounds || !*caret_line_info) return std::nullopt;
  const toolkit::Rectangle& bounds = **caret_bounds;
  const CaretLineInfo& layout = **caret_line_info;
  if (!layout.hit_test) return std::nullopt;
  const float x = goal_x.value_or(bounds.x);
  const float y = bounds.y + (down ? 1.5f : -0.5f) * layout.line_height;
  const auto hit = layout.hit_test({x, y});
  if (!hit) return std::nullopt;
  const std::size_t head = state.selection().head();
  const auto block = editor::textblock_at(state.doc(), head);
  if (!block) return std::nullopt;
  const std::size_t target = block->start + editor::layout_index_to_offset(layout, *hit) + 1;
  if (target == head) return std::nullopt;
  return target;
}

bool Editor::code_block_keeps_vertical_key(bool up) const {
  const std::size_t head = state.selection().head();
  const auto resolved = state.doc().resolve(head);
  for (std::size_t depth = resolved.path.size(); depth-- > 1;) {
    const Node& code = resolved.path[depth];
    if (!code.type().code) continue;
    const std::size_t offset = head - resolved.starts[depth];
    std::u32string text;
    for (const Node& child : code.content()) text += base::utf8::to_code_points(child.text_view());
    // Counted in characters, like `offset`.
    const std::size_t first_newline = std::min(text.find(U'\n'), text.size());
    const std::size_t last_newline = text.rfind(U'\n');
    const bool on_edge_line = up ? offset <= first_newline
                                 : offset > (last_newline == std::u32string::npos ? 0 : last_newline);
    return !on_edge_line;
  }
  return false;
}

void Editor::update_caret_bias(std::string_view key_string) {
  static constexpr std::array<std::string_view, 6> kLeft{"ArrowLeft",     "Shift-ArrowLeft",     "Alt-ArrowLeft",
                                                         "Shift-Alt-ArrowLeft", "Mod-ArrowLeft", "Shift-Mod-ArrowLeft"};
  static constexpr std::array<std::string_view, 8> kByLayout{
      "ArrowRight", "Shift-ArrowRight", "Alt-ArrowRight", "Shift-Alt-ArrowRight",
      "ArrowUp",    "Shift-ArrowUp",    "ArrowDown",      "Shift-ArrowDown"};
  if (is_any_of(key_string, kLeft)) {
    caret_bias_forward = true;
  } else if (key_string == "Mod-ArrowRight" || key_string == "Shift-Mod-ArrowRight") {
    caret_bias_forward = false;
  } else if (is_any_of(key_string, kByLayout)) {
    const auto& layout = *caret_line_info;
    const std::size_t head = state.selection().head();
    const auto block = editor::textblock_at(state.doc(), head);
    const std::size_t offset = block ? head - block->start - 1 : 0;
    caret_bias_forward = !layout || !block || offset == 0 || std::ranges::find(layout->wrap_offsets, offset) ==
                                                                  layout->wrap_offsets.end();
  }
}

}  // namespace editor_widgets
