/*
 * Composes the document pane as a stack of layers, with helpers that work out what the toolbar
 * should show and where menus go. view puts the toolbar and the editor area at the bottom, adds
 * the history panels, and ends with either the editor's table and image menus or a backdrop under
 * the open toolbar menu; later layers lie on top. Toolbar, editor and history parts each publish
 * their own message type and are mapped to Message before they join the stack. No state is kept
 * between calls, so menus and panels follow the arguments.
 */
#include "ui/document_pane/document_pane.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "editor_core/model/resolved_pos.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/image_menu.hpp"
#include "native_app/routing.hpp"
#include "ui/document_pane/version_panels.hpp"
#include "ui/icons.hpp"
#include "ui/ime_wrapper.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_colors.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::document_pane {

using namespace toolkit;
using editor_core::model::Node;
using editor_widgets::EditorMessage;

namespace document_pane_detail {

// Bounds both the toolbar row and the layer that holds its menu. The two must share it, or the
// offsets from toolbar_menu_left would no longer be measured from the same box.
constexpr float kToolbarMaxWidth = 880;
constexpr float kMenuTop = 37;
constexpr float kEditorMenuWidth = 180;

Message note(state::NoteMessage message) { return Message{std::move(message)}; }
Message editor_message(EditorMessage message) {
  return note(state::NoteMessage{state::NoteMessage::Editor{std::move(message)}});
}
Message toolbar_message(ToolbarCommand command) { return note(state::NoteMessage{command}); }

// Buttons and menu rows publish a bare ToolbarCommand, and this maps them in one place. It may
// wrap only such parts, so toolbar_bar applies it before `extra_header` is added.
Element toolbar_element(Element element) {
  return std::move(element).map([](ToolbarCommand command) { return toolbar_message(command); });
}

// A menu trigger: the icon and a chevron in a button that toggles its menu.
Element trigger(const PanePalette& palette, Icon shape, std::uint8_t command, bool active, std::string tip,
                bool menu_open) {
  Element button_element{button(Element{row(icon(shape, 16, palette.ink), icon(Icon::ChevronDown, 10, palette.ink))
                                            .spacing(3)
                                            .align_items(Alignment::Center)})
                             .padding(Padding{5, 10})
                             .on_press(toolbar_command(command))
                             .style([&palette, active](const Theme&, Button::Status status) {
                               return toolbar_button_style(palette, false, active, status);
                             })};
  // `menu_open` means any toolbar menu and not just this one, so while a menu is open no trigger
  // gets a tooltip that could cover it.
  if (menu_open) return button_element;
  return with_tooltip(std::move(button_element), std::move(tip));
}

// The numbers select commands, and the menu rows use the same numbering: 4 is Highlight both here
// and in the More formatting menu. Link, table and image have no state to show, so they pass false
// and are not drawn as active.
Element toolbar_row(const PanePalette& palette, const FormattingState& f, bool menu_open) {
  const auto gap = [] { return Element{space(fixed(25), Shrink)}; };
  Flex items = row().spacing(2).align_items(Alignment::Center);
  items.push(trigger(palette, Icon::Heading1, 6, f.in_heading, "Heading", menu_open));
  items.push(icon_button(palette, "list-check", "Task List", toolbar_command(11), f.task_list, menu_open));
  items.push(trigger(palette, Icon::BulletList, 7, f.bullet_list || f.ordered_list || f.blockquote, "Lists & Blocks",
                     menu_open));
  items.push(gap());
  items.push(icon_button(palette, "bold", "Bold", toolbar_command(0), f.bold, menu_open));
  items.push(icon_button(palette, "italic", "Italic", toolbar_command(1), f.italic, menu_open));
  items.push(icon_button(palette, "highlight", "Highlight", toolbar_command(4), f.highlight, menu_open));
  items.push(gap());
  items.push(icon_button(palette, "link", "Link", toolbar_command(18), false, menu_open));
  items.push(icon_button(palette, "table", "Insert Table", toolbar_command(16), false, menu_open));
  items.push(icon_button(palette, "image", "Insert Image", toolbar_command(17), false, menu_open));
  // Highlight counts here as well as for its own button, since the menu behind this trigger also
  // has a Highlight row.
  items.push(trigger(palette, Icon::EllipsisVertical, 8, f.underline || f.strikethrough || f.highlight || f.code,
                     "More formatting", menu_open));
  return Element{container(Element{std::move(items)}).padding(Padding{6, 8, 6, 80}).max_width(kToolbarMaxWidth)};
}

Element toolbar_bar(const PanePalette& palette, const FormattingState& f, bool menu_open,
                    std::optional<Element> extra_header) {
  Element toolbar = toolbar_element(toolbar_row(palette, f, menu_open));
  if (extra_header) {
    toolbar = Element{row(std::move(toolbar), std::move(*extra_header)).align_items(Alignment::Center)};
  }
  BoxStyle bar;
  bar.background = Background{palette.bar_fill};
  bar.shadow = Shadow{palette.shadow, Vector{0, 1}, 2};
  return Element{container(std::move(toolbar)).width(Fill).style(box(bar))};
}

// Keeps a press inside a menu from reaching the backdrop or the editor below it.
Element shielded(Element menu) { return Element{mouse_area(std::move(menu)).interaction(Interaction::Idle)}; }

// A layer the size of the pane holding `content` with its top-left corner at `origin`.
Element placed_at(Element content, Point origin) {
  // The padding does the positioning: a top of 160 and a left of 100 put the corner at (100, 160).
  // Negative coordinates are raised to 0, which matters because the menu origins subtract 40 from
  // the anchor's y: an anchor at y 25 gives -15 and lands at the top edge.
  return Element{container(shielded(std::move(content)))
                     .width(Fill)
                     .height(Fill)
                     .padding(Padding{std::max(origin.y, 0.0f), 0, 0, std::max(origin.x, 0.0f)})};
}

Element toolbar_menu(const PanePalette& palette, ToolbarMenu menu, const FormattingState& f) {
  Flex rows = column();
  switch (menu) {
    case ToolbarMenu::Heading: {
      static constexpr std::array<Icon, 6> kHeadings{Icon::Heading1, Icon::Heading2, Icon::Heading3,
                                                     Icon::Heading4, Icon::Heading5, Icon::Heading6};
      rows.push(heading_row(palette, Icon::Pilcrow, "Paragraph", 0));
      // Level 0 stands for Paragraph, and levels 1 to 6 index the icons one lower: level 3 takes
      // kHeadings[2]. Raising the limit needs a longer array as well.
      for (std::uint8_t level = 1; level <= 6; ++level) {
        rows.push(heading_row(palette, kHeadings[level - 1], "Heading " + std::to_string(level), level));
      }
      break;
    }
    case ToolbarMenu::ListsAndBlocks:
      rows.push(list_row(palette, Icon::BulletList, "Bullet List", 10, f.bullet_list, false));
      rows.push(list_row(palette, Icon::OrderedList, "Ordered List", 12, f.ordered_list, false));
      rows.push(list_row(palette, Icon::QuoteMark, "Block Quote", 13, f.blockquote, f.in_list));
      rows.push(list_row(palette, Icon::CodeBrackets, "Code Block", 14, false, f.in_list));
      rows.push(Element{horizontal_rule(1).style([&palette](const Theme&) { return RuleStyle{palette.menu_border}; })});
      rows.push(list_row(palette, Icon::DashedLine, "Separator", 15, false, false));
      break;
    case ToolbarMenu::MoreFormatting:
      rows.push(format_row(palette, Icon::Underline, "Underline", 2, f.underline));
      rows.push(format_row(palette, Icon::Strikethrough, "Strikethrough", 3, f.strikethrough));
      rows.push(format_row(palette, Icon::MarkerPen, "Highlight", 4, f.highlight));
      rows.push(format_row(palette, Icon::CodeBox, "Code", 5, f.code));
      break;
    case ToolbarMenu::None:
      break;
  }
  BoxStyle panel;
  panel.background = Background{palette.menu_fill};
  panel.border = Border{palette.menu_border, 1, {6, 6, 6, 6}};
  panel.shadow = Shadow{palette.shadow, Vector{0, 2}, 8};
  Element menu_box{container(Element{std::move(rows)}).width(fixed(180)).padding(Padding{6}).style(box(panel))};
  const float left = toolbar_menu_left(menu).value_or(0);
  return Element{container(shielded(toolbar_element(std::move(menu_box))))
                     .width(Fill)
                     .height(Fill)
                     .max_width(kToolbarMaxWidth)
                     .padding(Padding{kMenuTop, 0, 0, left})};
}

BoxStyle editor_menu_style() {
  const ViewColors& colors = ViewColors::current();
  return editor_widgets::image_menu::menu_panel_style(colors.panel, colors.border, colors.menu_shadow);
}

Element table_menu(std::size_t table_position) {
  // The first string is shown and the second goes into TableCommand as it stands, so labels can be
  // reworded freely while the command names have to match what the editor accepts.
  static constexpr std::array<std::pair<const char*, const char*>, 6> kCommands{{
      {"Add Row", "addRowAfter"},
      {"Add Row Above", "addRowBefore"},
      {"Add Column", "addColumnAfter"},
      {"Add Column Before", "addColumnBefore"},
      {"Delete Row", "deleteRow"},
      {"Delete Column", "deleteColumn"},
  }};
  const ViewColors& colors = ViewColors::current();
  Flex rows = column();
  for (const auto& [text, command] : kCommands) {
    rows.push(Element{button(Element{label(text, 14, colors.text, figtree())})
                          .padding(Padding{8})
                          .width(Fill)
                          .on_press(EditorMessage{EditorMessage::TableCommand{table_position, command}})
                          .style([hover = colors.hover_fill, ink = colors.text](const Theme&, Button::Status status) {
                            return editor_widgets::image_menu::menu_row_style(hover, ink, status);
                          })});
  }
  return Element{container(Element{std::move(rows)})
                     .width(fixed(kEditorMenuWidth))
                     .padding(Padding{4})
                     .style(box(editor_menu_style()))};
}

Element image_menu(std::size_t image_position) {
  const ViewColors& colors = ViewColors::current();
  const editor_widgets::image_menu::MenuColors menu_colors{colors.hover_fill, colors.text, colors.text};
  Element rows{column(editor_widgets::image_menu::item(menu_colors, resources::icon_svg(Icon::Download), "Save As",
                                                       EditorMessage{EditorMessage::SaveImage{image_position}}),
                      editor_widgets::image_menu::item(menu_colors, resources::icon_svg(Icon::Copy), "Copy Image",
                                                       EditorMessage{EditorMessage::CopyImage{image_position}}))
                   .spacing(2)};
  return Element{container(std::move(rows))
                     .width(fixed(kEditorMenuWidth))
                     .padding(Padding{4})
                     .style(box(editor_menu_style()))};
}

// Makes the track and scroller transparent instead of removing the scrollbar: editor_area swaps
// only the style while a menu is open, so the scrollable keeps its id and its handler.
ScrollableStyle hidden_scrollbar_style(const Theme&, ScrollableStatus) {
  const RailStyle rail{Background{Color::transparent()}, Border{},
                       ScrollerStyle{Color::transparent(), Border::rounded(4)}};
  return ScrollableStyle{BoxStyle{}, rail, rail};
}

Element editor_area(const EditorSlot& slot, std::string_view scroll_id, bool database_backed, bool menu_open,
                    bool row_layout, std::optional<Element> row_properties) {
  static const editor_widgets::editor::TagInputState kNoTagInput;
  static const editor_widgets::editor::TagScope kNoTagScope;
  const state::Editor& editor = *slot.editor;
  Element page = editor.view(slot.meta, slot.tags, slot.tag_input ? *slot.tag_input : kNoTagInput,
                             slot.tag_scope ? *slot.tag_scope : kNoTagScope, false, false,
                             row_layout ? std::move(row_properties) : std::nullopt, database_backed);
  page = std::move(page).map([](EditorMessage message) { return editor_message(std::move(message)); });
  // The caret rectangle is handed over only while the editor has focus, so an unfocused pane
  // offers no place for input-method text.
  Element area{ime_wrapper::ime_wrapper(std::move(page), editor.focused ? editor.caret_rect : std::nullopt,
                                        editor.focused)};
  // A database-backed page gets no scrollable around it, hence no scroll id and no ScrollChanged
  // from here; the editor view learns of this through its last argument.
  if (!database_backed) {
    area = Element{scrollable(std::move(area))
                       .id(Id{std::string{scroll_id}})
                       .width(Fill)
                       .height(Fill)
                       .scrollbar(shared_scrollbar())
                       .style(menu_open ? hidden_scrollbar_style : shared_scrollbar_style)
                       .on_scroll([](const Viewport& viewport) {
                         return editor_message(EditorMessage{
                             EditorMessage::ScrollChanged{scroll_offset_pixels(viewport), viewport.bounds.height}});
                       })};
  }
  return Element{mouse_area(std::move(area)).on_press(editor_message(EditorMessage{EditorMessage::MouseDown{}}))};
}

Element map_history(Element element) {
  return std::move(element).map([](state::VersionHistoryMessage message) { return Message{std::move(message)}; });
}

}  // namespace document_pane_detail

// Walks the resolved path from its end backwards, and the first heading met decides the answer.
// `head` is limited to the document's content size beforehand, so a selection that reaches past
// the end still resolves to a position inside the document.
bool is_in_heading(const Node& doc, std::size_t head) {
  const auto resolved = doc.resolve(std::min(head, doc.content_size()));
  for (auto node = resolved.path.rbegin(); node != resolved.path.rend(); ++node) {
    if (node->type_name() != "heading") continue;
    const auto& attrs = node->attrs();
    const auto level = attrs.find("level");
    if (level == attrs.end()) return true;
    const auto& value = level->second;
    // A level counts by its value modulo 256, so 1 and 257 are headings while 0 and 256 are not.
    // The unsigned test comes first because values above the int64 range would not fit the signed
    // branch. Negative numbers, and levels that are not integers at all, count as a heading, as
    // does a missing level.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() % 256 != 0;
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      return number < 0 || number % 256 != 0;
    }
    return true;
  }
  return false;
}

// A list or item node at any depth around the head is enough, so a paragraph in a quote inside a
// list item still reports true.
bool is_in_list(const Node& doc, std::size_t head) {
  const auto resolved = doc.resolve(std::min(head, doc.content_size()));
  return std::ranges::any_of(resolved.path, [](const Node& node) {
    const std::string& name = node.type_name();
    return name == "list_item" || name == "task_item" || name == "task_list" || name == "bullet_list" ||
           name == "ordered_list";
  });
}

// Marks and nodes are asked of the editor, while `in_heading` and `in_list` are worked out from
// the selection's head alone, so with a range selected its other end has no effect on them.
FormattingState formatting_state(const state::Editor& editor) {
  FormattingState f;
  f.bold = editor.is_mark_active("bold");
  f.italic = editor.is_mark_active("italic");
  f.underline = editor.is_mark_active("underline");
  f.strikethrough = editor.is_mark_active("strikethrough");
  f.highlight = editor.is_mark_active("highlight");
  f.code = editor.is_mark_active("code");
  f.bullet_list = editor.is_node_active("bullet_list");
  f.task_list = editor.is_node_active("task_list");
  f.ordered_list = editor.is_node_active("ordered_list");
  f.blockquote = editor.is_node_active("blockquote");
  const Node& doc = editor.state.doc();
  const std::size_t head = editor.state.selection().head();
  f.in_heading = is_in_heading(doc, head);
  f.in_list = is_in_list(doc, head);
  return f;
}

// False in row mode, with no open document, and for an id that is not among the listed documents;
// in each of these cases view treats the page as an ordinary one that scrolls.
bool is_database_backed(const state::AppState& app_state, PaneMode mode) {
  if (mode != PaneMode::Document || !app_state.open_document_id) return false;
  const auto& id = *app_state.open_document_id;
  const auto entry = std::ranges::find(app_state.documents, id, &state::document_list::DocumentListItem::id);
  return entry != app_state.documents.end() && entry->database_id.has_value();
}

// `overflow` is how far the content can scroll. With content 1000 high in a view of 400 it is 600,
// so a relative 0.5 gives 300 and an absolute 700 is held to 600. Content shorter than the view
// makes it negative, and both branches then give 0; the inner max also keeps the upper bound from
// falling below the lower one, which std::clamp does not allow.
float scroll_offset_pixels(const Viewport& viewport) {
  const float overflow = viewport.content_bounds.height - viewport.bounds.height;
  const float offset = viewport.y.value;
  if (viewport.y.kind == Viewport::Offset::Kind::Relative) return std::max(offset * overflow, 0.0f);
  return std::clamp(offset, 0.0f, std::max(overflow, 0.0f));
}

std::string_view editor_scroll_id(PaneMode mode) {
  return mode == PaneMode::Row ? native_app::kSlideOutContentScrollable : native_app::kMainContentScrollable;
}

// `pane_offset` turns the anchor's x into one measured from the pane's own left edge. An anchor at
// (500, 200) with an offset of 240 gives (100, 160); one too far left is held at 4. y may come out
// negative, and placed_at deals with that.
Point table_menu_origin(Point anchor, float pane_offset) {
  return {std::max(anchor.x - pane_offset - 160, 4.0f), anchor.y - 40};
}

Point image_menu_origin(Point anchor, float pane_offset) { return {std::max(anchor.x - pane_offset, 4.0f), anchor.y - 40}; }

// Also serves as the test for an open menu: view takes a value to mean open, so a new ToolbarMenu
// case without a number here would not be shown. 80 equals the toolbar row's left padding, which
// puts the Heading menu under the first trigger.
std::optional<float> toolbar_menu_left(ToolbarMenu menu) {
  switch (menu) {
    case ToolbarMenu::Heading:
      return 80;
    case ToolbarMenu::ListsAndBlocks:
      return 142;
    case ToolbarMenu::MoreFormatting:
      return 284;
    case ToolbarMenu::None:
      break;
  }
  return std::nullopt;
}

Element view(const state::AppState& app_state, const EditorSlot& slot, ToolbarMenu open_menu, std::string_view scroll_id,
             const state::VersionHistoryState& history, PaneMode mode, std::optional<Element> extra_header,
             bool row_layout, float pane_offset, std::optional<Element> row_properties, const base::Clock& clock) {
  namespace d = document_pane_detail;
  const bool is_dark = ui_extensions::is_dark_mode();
  // The code below dereferences `slot.editor`, so a missing editor has to be answered first, with
  // a plain filled background.
  if (slot.editor == nullptr) {
    BoxStyle filler;
    filler.background = Background{ui_extensions::AppPalette::of(is_dark).base};
    return Element{container(Element{space(Shrink, Shrink)}).width(Fill).height(Fill).style(box(filler))};
  }
  const state::Editor& editor = *slot.editor;
  const PanePalette& palette = PanePalette::of(is_dark);
  const FormattingState formatting = formatting_state(editor);
  const bool database_backed = is_database_backed(app_state, mode);
  const bool menu_open = toolbar_menu_left(open_menu).has_value();
  const bool read_only = editor.session && editor.session->is_read_only();

  Element area =
      d::editor_area(slot, scroll_id, database_backed, menu_open, row_layout, std::move(row_properties));
  Stack layers = stack().width(Fill).height(Fill);
  // `extra_header` sits in the toolbar, so it is left out together with it for read-only and
  // database-backed pages.
  if (!database_backed && !read_only) {
    layers.push(Element{column(d::toolbar_bar(palette, formatting, menu_open, std::move(extra_header)), std::move(area))
                            .width(Fill)
                            .height(Fill)});
  } else {
    layers.push(std::move(area));
  }
  if (history.panel_open) layers.push(d::map_history(version_list_layers(history, clock)));
  if (shows_diff_panel(history)) layers.push(d::map_history(version_diff_layers(history)));
  // The editor's own menus and the toolbar menu exclude each other: an open toolbar menu hides
  // them without clearing their state. The table menu also needs an anchor before it can be
  // placed.
  if (!menu_open) {
    if (editor.table_menu && editor.table_menu_anchor) {
      layers.push(d::placed_at(d::table_menu(*editor.table_menu), table_menu_origin(*editor.table_menu_anchor, pane_offset))
                      .map([](EditorMessage message) { return d::editor_message(std::move(message)); }));
    }
    if (editor.image_menu) {
      layers.push(d::placed_at(d::image_menu(*editor.image_menu), image_menu_origin(editor.image_menu_anchor, pane_offset))
                      .map([](EditorMessage message) { return d::editor_message(std::move(message)); }));
    }
  } else {
    // The backdrop must be pushed before the menu. It covers the whole pane and turns a press
    // outside the menu into DismissMenu; on top, it would catch the presses meant for the menu.
    layers.push(Element{mouse_area(Element{space(Fill, Fill)}).on_press(Message{DismissMenu{}})});
    layers.push(d::toolbar_menu(palette, open_menu, formatting));
  }
  return Element{std::move(layers)};
}

// Returns the builder and not an Element, with only the text and the look set, so the caller can
// still attach a message for typing. The style closure keeps a pointer to the ViewColors object,
// which must outlive the field.
ui_extensions::clipped_text_input::ClippedTextInput find_input(std::string_view query) {
  const ViewColors& colors = ViewColors::current();
  return ui_extensions::clipped_text_input::clipped_text_input("Search…", query)
      .padding(Padding{5})
      .line_height(LineHeight::relative(1.3f))
      .style([colors = &colors](const Theme&, InputStatus) {
        TextInputStyle style;
        style.background = Background{colors->input_background};
        style.border = Border{colors->border, 1, {8, 8, 8, 8}};
        style.icon_color = colors->muted_icon;
        style.placeholder_color = colors->secondary_text;
        style.value_color = colors->text;
        style.selection_color = colors->accent.with_alpha(0.3f);
        return style;
      });
}

}  // namespace app::ui::document_pane
