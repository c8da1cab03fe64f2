/*
 * Keeps the values of a link being edited with their own undo history, and builds the panel that
 * edits them. The panel holds no state: it is built from the address and text passed in, and
 * typing, shortcuts and the remove button go out as editor messages. On the state side,
 * record_edit saves the values as they are before a change, and undo and redo swap them with saved
 * ones through step. So record_edit has to run before the new value is stored, or undo would
 * restore the edited value.
 */
#include "editor_widgets/bubble_menu.hpp"

#include <utility>

#include "editor_widgets/editor_message.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "editor_widgets/link_editor.hpp"
#include "icon.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"
#include "ui_extensions/key_interceptor.hpp"

namespace editor_widgets {

LinkBubbleState LinkBubbleState::for_link(std::string href, std::string title, std::string text,
                                          std::uint64_t from, std::uint64_t to) {
  LinkBubbleState state;
  state.href = std::move(href);
  state.title = std::move(title);
  state.text = std::move(text);
  state.from = from;
  state.to = to;
  return state;
}

// The values are matched to the snapshot's fields by position. The first three are all strings, so
// reordering them here or in LinkEditSnapshot would still compile but mix up the fields.
LinkEditSnapshot LinkBubbleState::snapshot() const { return {href, title, text, from, to}; }

// Groups quick edits of one kind into a single undo step: a snapshot is pushed only when the kind
// changes, no run is open, or the pause since the last edit reaches coalesce_window. If now is
// earlier than the last edit, the run simply continues.
void LinkBubbleState::record_edit(LinkEditKind kind, Instant now) {
  bool due = kind != last_edit_kind || !last_edit_at.has_value();
  if (!due && now >= *last_edit_at) {
    // Whole milliseconds, so 399.9 ms still continues the run.
    due = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_edit_at) >= coalesce_window;
  }
  if (due) {
    undo_stack.push_back(snapshot());
    // When the history is full, the oldest step is dropped, so the most recent edits stay
    // undoable.
    if (undo_stack.size() > max_undo_steps) undo_stack.erase(undo_stack.begin());
  }
  // The time moves on with every edit, also one that pushed nothing, so the window measures the
  // pause between edits and not the length of the run. With a window of 400 ms, edits at 0, 300
  // and 600 ms form one step.
  last_edit_kind = kind;
  last_edit_at = now;
  // Any new edit, even one joined to a run, makes the undone states unreachable, because they no
  // longer follow from the present values.
  redo_stack.clear();
}

// Moves one step from source to target. If href went from "a" to "ab", undo takes "a" from the
// undo stack, puts "ab" on the redo stack and restores "a". With an empty source nothing changes,
// not even the open run, and the result is false.
bool LinkBubbleState::step(std::vector<LinkEditSnapshot>& source, std::vector<LinkEditSnapshot>& target) {
  if (source.empty()) return false;
  LinkEditSnapshot restored = std::move(source.back());
  source.pop_back();
  // Steps only move between the stacks, so together they never outgrow what recording allows: no limit here.
  target.push_back(snapshot());
  // The fields may be overwritten only now that the present values are on target; doing it earlier
  // would save the restored values there and lose the current ones.
  href = std::move(restored.href);
  title = std::move(restored.title);
  text = std::move(restored.text);
  from = restored.from;
  to = restored.to;
  // Closes the run, so the next edit pushes a snapshot however soon it comes. Otherwise typing
  // right after an undo could join the old run and the restored values could not be reached again.
  last_edit_kind = LinkEditKind::None;
  last_edit_at.reset();
  return true;
}

// Undo and redo are the same step with the stacks swapped, so each one fills the stack the other
// reads from.
bool LinkBubbleState::undo() { return step(undo_stack, redo_stack); }

bool LinkBubbleState::redo() { return step(redo_stack, undo_stack); }

}  // namespace editor_widgets

namespace editor_widgets::editor {

using namespace toolkit;

namespace {

// Entries of the editor's palette the panel draws with.
constexpr std::size_t panel_field_light = 4;
constexpr std::size_t panel_ground = 6;
constexpr std::size_t panel_text = 7;
constexpr std::size_t panel_label_text = 9;
constexpr std::size_t panel_divider = 19;
constexpr std::size_t panel_border = 20;
constexpr std::size_t panel_hover = 21;
constexpr std::size_t panel_shadow = 22;
constexpr std::size_t panel_icon = 23;

constexpr float panel_label_size = 12;
constexpr float panel_field_text_size = 14;
constexpr float panel_remove_text_size = 13;
constexpr float panel_line_height = 1.3f;

Element panel_label(std::string content, Color color) {
  return toolkit::text(std::move(content))
      .size(panel_label_size)
      .line_height(LineHeight::relative(panel_line_height))
      .color(color);
}

// Both fields publish the same focus and blur messages, so these tell that a field of the panel
// gained or lost focus, but not which one.
Element panel_field(ui_extensions::clipped_text_input::ClippedTextInput input, const ui_extensions::AppPalette& colors) {
  return std::move(input)
      .size(panel_field_text_size)
      .padding(Padding{8, 10, 8, 10})
      .style(link_editor::input_style(colors))
      .on_focus(EditorMessage{EditorMessage::BubbleInputFocused{}})
      .on_blur(EditorMessage{EditorMessage::BubbleInputBlurred{}});
}

}  // namespace

// Starts from the application palette for the current mode and replaces only the colours listed
// here; the others keep the application's values.
ui_extensions::AppPalette link_editor_colors(const EditorPalette& palette) {
  const bool is_dark = ui_extensions::is_dark_mode();
  ui_extensions::AppPalette colors = ui_extensions::AppPalette::of(is_dark);
  colors.text = palette[panel_text];
  colors.secondary_text = palette[panel_label_text];
  colors.icon_grey = palette[panel_icon];
  colors.border = palette[panel_border];
  colors.raised_surface = palette[panel_hover];
  colors.panel_surface = palette[panel_ground];
  // In dark mode the fields take the same entry as the panel's ground, so only in light mode do
  // they have a surface entry of their own.
  colors.field_surface = palette[is_dark ? panel_ground : panel_field_light];
  colors.shadow = palette[panel_shadow];
  return colors;
}

Element link_editor(const std::string& href, const std::string& text, const EditorPalette& palette) {
  namespace input = ui_extensions::clipped_text_input;
  const ui_extensions::AppPalette colors = link_editor_colors(palette);

  // The label takes the button's colour for its status, so it fades while hovered like the button's style says.
  auto remove = button(toolkit::row(icon(app::resources::Icon::Trash, 14, palette[panel_icon]),
                                    toolkit::text("Remove link")
                                        .size(panel_remove_text_size)
                                        .line_height(LineHeight::relative(panel_line_height)))
                           .spacing(8)
                           .align_items(Alignment::Center))
                    .padding(Padding{6, 4, 6, 4})
                    .style(link_editor::remove_button_style(colors))
                    .on_press(EditorMessage{EditorMessage::RemoveLink{}});

  // One interceptor around both fields: every interceptor sees every key press, so one around each field would
  // publish each shortcut twice and a single Mod+Z would step back two edits. The keys are the link's only while
  // one of its fields is being typed in; otherwise they undo the document.
  auto fields = toolkit::column()
                    .push(panel_label("Page or URL", palette[panel_label_text]))
                    .push(panel_field(input::clipped_text_input("https://example.com", href)
                                          .id(Id{"bubble-menu-href-input"})
                                          .on_input(link_editor::href_changed)
                                          .on_paste(link_editor::href_changed),
                                      colors))
                    .push(space(Fill, fixed(6)))
                    .push(panel_label("Link title", palette[panel_label_text]))
                    .push(panel_field(input::clipped_text_input("Link text", text).on_input([](std::string value) {
                      return EditorMessage{EditorMessage::LinkTextChanged{std::move(value)}};
                    }),
                                      colors))
                    .spacing(4)
                    .width(Fill);
  // Copied out of the palette because the style callback captures it by value and can run after
  // this function has returned, when the palette reference may no longer be valid.
  const Color divider_color = palette[panel_divider];
  auto panel = toolkit::column()
                   .push(ui_extensions::key_interceptor::key_interceptor(std::move(fields))
                             .only_while_focused()
                             .on_undo(EditorMessage{EditorMessage::LinkUndo{}})
                             .on_redo(EditorMessage{EditorMessage::LinkRedo{}})
                             .on_redo_alternate(EditorMessage{EditorMessage::LinkRedo{}}))
                   .push(space(Fill, fixed(4)))
                   .push(container(space(Fill, fixed(1))).width(Fill).style([divider_color](const Theme&) {
                     return BoxStyle{.background = Background{divider_color}};
                   }))
                   .push(space(Fill, fixed(2)))
                   .push(std::move(remove))
                   .spacing(4)
                   .width(fixed(280));
  return container(std::move(panel)).padding(Padding{12, 14, 12, 14}).style(link_editor::panel_style(colors));
}

}  // namespace editor_widgets::editor
