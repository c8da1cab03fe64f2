/*
 * Builds the window's element tree for one frame from a const `NativeApp` and leaves every change
 * of state to the messages its elements publish. `content` lays out the columns and hands the last
 * one to `main_area`, which picks the document list, a document pane, or a pane with its table.
 * The chat column's width is worked out once per frame and passed down, so that the list's width
 * and the pane's offset agree with the row really laid out. The views' own messages go through
 * `map` to the `from_...` translators, while style and event functions run after the build and
 * therefore capture what they need by value.
 */
#include "ui/main_view/content.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "toolkit/rgb_hex.hpp"
#include "toolkit/widgets.hpp"
#include "ui/chat_panel/chat_panel.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/document_pane/document_pane.hpp"
#include "ui/main_view/content_messages.hpp"
#include "ui/main_view/pane_slot.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/sidebar.hpp"
#include "ui/view_colors.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::main_view {

using namespace toolkit;
using native_app::AppMessage;
using native_app::NativeApp;

namespace content_detail {

// ---- The sidebar's inputs, borrowed from the application ----

sidebar::SidebarInputs sidebar_inputs(const NativeApp& app) {
  // The pointers stored below (`selected_view`, `counts`, `expanded_spaces`) lead into the
  // application's state, so the result may be used only while `app` is alive and unchanged.
  // `content` passes it to the sidebar's view in the same expression.
  const auto& state = app.app_state;
  sidebar::SidebarInputs in;
  if (const auto* organization = state.current_organization()) in.workspace_name = organization->name;
  in.workspace_menu_open = state.workspace_menu_open;
  in.workspace_menu_flag = state.workspace_menu_open;
  // `&*` takes the address of the value inside the optional. The check has to come first, since
  // dereferencing an empty optional is undefined; without a selection the field keeps its default.
  if (state.selected_view) in.selected_view = &*state.selected_view;
  in.counts = &state.unread_counts;
  in.pinned_tags = state.pinned_tag_entries;
  // A view onto the characters of the id in the state, or an empty view while no organization is
  // current.
  in.current_workspace_id = state.current_org_id ? std::string_view{*state.current_org_id} : std::string_view{};
  in.spaces = state.spaces;
  in.expanded_spaces = &state.expanded_spaces;
  if (state.selected_space_id) in.active_space_id = *state.selected_space_id;
  in.collections = state.collections;
  if (state.space_menu_id) in.space_menu_open = *state.space_menu_id;
  if (state.collection_menu_id) in.collection_menu_open = *state.collection_menu_id;
  // Slot 0 belongs to the hovered space and slot 1 to the hovered collection. `from_sidebar` fills
  // them in the same order (first text for a space, second for a collection), so the two places
  // must change together.
  if (app.sidebar_texts[0]) in.hovered_space = *app.sidebar_texts[0];
  if (app.sidebar_texts[1]) in.hovered_collection = *app.sidebar_texts[1];
  if (state.available_update_version) in.update_version = *state.available_update_version;
  in.account.display_name = app.note_state.user_name;
  if (state.user_id) {
    // The avatar needs both a known user id and an entry under that id. If either is missing the
    // field keeps its default, and the lookup adds nothing to the map.
    if (auto avatar = app.profiles.avatars.find(*state.user_id); avatar != app.profiles.avatars.end()) {
      in.account.avatar = avatar->second;
    }
  }
  in.account.status = state.sync_status;
  in.account.account_menu_open = app.layout.settings_menu_open;
  in.account.font_size = static_cast<float>(app.note_state.font_size);
  return in;
}

// ---- The thumbnails the list reads ----

class NoThumbnails final : public document_list::ThumbnailCache {
 public:
  // The three answers together say that an image is neither there, nor on its way, nor failed.
  // `document_list_area` uses this class when the application has no image cache.
  std::optional<ImageHandle> image(const std::string&) const override { return std::nullopt; }
  bool is_loading(const std::string&) const override { return false; }
  bool has_failed(const std::string&) const override { return false; }
};

// ---- The document panes ----

Element main_pane(const NativeApp& app, float offset) {
  // A local that lives until this function returns, so the view may read it during the call.
  const PaneSlot slot{app.note_state};
  // `PaneMode::Document` and the `false` given to `from_pane` belong together: they mark this as
  // the main pane, so its note messages go to the main note and not to the row page's. `offset` is
  // the pane's left edge from `pane_offset`.
  return document_pane::view(app.app_state, slot.slot, open_toolbar_menu(app),
                             document_pane::editor_scroll_id(document_pane::PaneMode::Document), app.version_history,
                             document_pane::PaneMode::Document, std::nullopt, false, offset, std::nullopt, *app.clock)
      .map([](document_pane::Message message) { return from_pane(std::move(message), false); });
}

// ---- The main area ----

Element placeholder() {
  return container(text("Select a collection to view documents")
                       .size(16)
                       .line_height(LineHeight::relative(1.3f))
                       .color(rgb_hex(0x999999)))
      .width(Fill)
      .height(Fill)
      .center();
}

// Takes the find bar's place while it is hidden, so that `with_find_bar` stacks two layers in
// either case.
Element empty_layer() { return space(Shrink, Shrink); }

// The caller decides through `shows_bar` whether the bar appears, because the database has one
// more condition than a plain document. The bar is built only when it is shown, and as the later
// layer it lies over `base`.
Element with_find_bar(Element base, const state::UnifiedSearchState& bar, bool shows_bar) {
  return stack(std::move(base), shows_bar ? find_bar(bar).map([](state::InDocumentSearchMessage message) {
    return from_find_bar(std::move(message));
  })
                                          : empty_layer())
      .width(Fill)
      .height(Fill);
}

Element document_list_area(const NativeApp& app, float width) {
  auto props = list_props(app.app_state);
  if (!props) return placeholder();
  // `none` and `cached` are declared at function level because `thumbnails` refers to one of them.
  // Both have to outlive the call to the list's view.
  const NoThumbnails none;
  std::optional<document_list::CachedThumbnails> cached;
  if (app.image_cache.cache) cached.emplace(*app.image_cache.cache);
  // The cast gives the conditional a common type: `none` converts to the base class, whereas the
  // two derived classes don't convert to each other. The result is a reference, so nothing is
  // copied or sliced.
  const document_list::ThumbnailCache& thumbnails =
      cached ? static_cast<const document_list::ThumbnailCache&>(*cached) : none;
  // The wide or narrow form depends on the width of the list's own column, not of the window, so
  // opening the chat panel can change it.
  return document_list::view(*props, app.app_state, thumbnails, document_list::is_wide(width), *app.clock)
      .map([](document_list::DocumentListPaneMessage message) { return from_document_list(std::move(message)); });
}

Element database_area(const NativeApp& app, float offset) {
  const auto& state = app.app_state;
  // Any open toolbar menu switches the scroll area below to the transparent scrollbar style;
  // scrolling itself is set up the same way in both cases.
  const bool menu_open = open_toolbar_menu(app) != document_pane::ToolbarMenu::None;
  // The id of the option being edited is copied into the closure, since the translation runs
  // later, when a message arrives. `RenameOption` doesn't say which option it means, and
  // `from_database` fills that in from this copy.
  auto table = database_view::view(state.database_state, app.note_state.font_size)
                   .map([editing = state.database_state.editing_option_id](database_view::DatabaseMessage message) {
                     return from_database(std::move(message), editing);
                   });
  // The document's pane and its table share one scroll area, so they move as one page. It carries
  // the same scroll id that `main_pane` gives to its view.
  auto scroll = scrollable(Element{column(main_pane(app, offset), std::move(table)).width(Fill)})
                    .id(Id{std::string{document_pane::editor_scroll_id(document_pane::PaneMode::Document)}})
                    .width(Fill)
                    .height(Fill)
                    .scrollbar(shared_scrollbar())
                    .style(menu_open ? database_view::transparent_scroll_style : shared_scrollbar_style)
                    .on_scroll([](const Viewport& viewport) { return database_scrolled(viewport); });
  // Read once for this build and captured by value, because the style function is called after
  // this function has returned.
  const bool dark = ui_extensions::is_dark_mode();
  auto ground = container(Element{std::move(scroll)}).width(Fill).height(Fill).style([dark](const Theme&) {
    BoxStyle style;
    style.background = Background{ui_extensions::AppPalette::of(dark).base};
    return style;
  });
  // An open row page lies over the database and has a find bar of its own, so the bar here stays
  // hidden even while `find_bar.open` is true.
  const bool row_open = state.database_state.open_row_page_row_id.has_value();
  return with_find_bar(Element{std::move(ground)}, app.find_bar, app.find_bar.open && !row_open);
}

Element main_area(const NativeApp& app, float chat_column) {
  const auto& state = app.app_state;
  const float sidebar_width = app.layout.sidebar_width;
  // The order of the tests matters: the database id counts only when a document is open as well.
  // With a database id but no document the list is shown.
  if (!state.open_document_id) {
    return document_list_area(app, list_width(app.layout.window_width, sidebar_width, chat_column));
  }
  // The list needs to know how much room it has, the panes where they begin; hence `list_width`
  // above and `pane_offset` here, both from the same sidebar and chat widths.
  const float offset = pane_offset(sidebar_width, chat_column);
  if (state.open_database_id) return database_area(app, offset);
  return with_find_bar(main_pane(app, offset), app.find_bar, app.find_bar.open);
}

// ---- The find bar's pieces ----

Button::StyleFn arrow_button_style() {
  return [](const Theme&, Button::Status status) {
    // A pressed button counts as hovered. Otherwise it would fall back to its resting colours for
    // the length of each click.
    const bool hovered = status == Button::Status::Hovered || status == Button::Status::Pressed;
    Button::Appearance look;
    look.background = Background{rgb_hex(hovered ? 0xEBEBED : 0xF5F5F7)};
    look.text_color = rgb_hex(hovered ? 0x404040 : 0x595959);
    look.border = Border{rgb_hex(hovered ? 0xD1D1D6 : 0xDBDBE0), 1, {4, 4, 4, 4}};
    return look;
  };
}

Button::StyleFn close_button_style() {
  return [](const Theme&, Button::Status status) {
    const bool hovered = status == Button::Status::Hovered || status == Button::Status::Pressed;
    Button::Appearance look;
    // At rest the background stays unset, so the strip's own colour shows through; only the glyph
    // is drawn.
    if (hovered) look.background = Background{rgb_hex(0xEBEBED)};
    look.text_color = rgb_hex(hovered ? 0x404040 : 0x737373);
    look.border = Border::rounded(4);
    return look;
  };
}

// The button publishes the find bar's own message type. `with_find_bar` translates it for the
// application.
Element arrow_button(const char* glyph, state::InDocumentSearchMessage message) {
  return button(Element{text(glyph).size(16).font(Font::sans_serif(700))})
      .padding(Padding{3, 8})
      .style(arrow_button_style())
      .on_press(std::move(message));
}

}  // namespace content_detail

using namespace content_detail;

// ---- Widths ----

float chat_panel_width(state::ChatPanelWidth mode) {
  // `Normal` leaves the switch and shares the final return, which also covers a value outside the
  // enumeration. Having no `default` label lets a compiler warn when a new mode is added without a
  // width.
  switch (mode) {
    case state::ChatPanelWidth::Narrow: return 300;
    case state::ChatPanelWidth::Wide: return 640;
    case state::ChatPanelWidth::Normal: break;
  }
  return 320;
}

float chat_column_width(const state::ChatPanelState& panel) {
  // The 1 is the divider that `content` pushes after the panel. An open panel in wide mode takes
  // 640 + 1 = 641.
  return panel.is_open ? chat_panel_width(panel.width) + 1 : 0;
}

float list_width(float window_width, float sidebar_width, float chat_column) {
  // A window of 1200 with a sidebar of 240 and the normal chat panel leaves 1200 - (240 + 4 + 321)
  // = 635. A window of 400 would give -165, which becomes 0.
  return std::max(window_width - pane_offset(sidebar_width, chat_column), 0.0f);
}

// The sum must name the same columns that `content` puts left of the main area. With a sidebar of
// 240 it is 244 while the chat is closed and 565 with the normal panel open.
float pane_offset(float sidebar_width, float chat_column) { return sidebar_width + kResizeHandleWidth + chat_column; }

// ---- The document list's header ----

std::uint32_t collection_unread_count(const state::AppState& state, std::string_view collection_id) {
  std::uint32_t count = 0;
  for (const auto& entry : state.documents) {
    if (entry.collection_id != collection_id || entry.trashed_at) continue;
    const auto read = state.read_states.find(entry.id);
    // A document without a read state counts as seen at 0, so any positive change stamp makes it
    // unread unless the collection's mark is later. The cast keeps the comparison below signed on
    // both sides.
    std::int64_t seen = read == state.read_states.end() ? 0 : static_cast<std::int64_t>(read->second);
    if (!entry.collection_id.empty()) {
      const auto mark = state.collection_read_marks.find(entry.collection_id);
      // The later of the two stamps wins. With a read stamp of 50 and a mark of 80, a document
      // changed at 70 is read and one changed at 90 is unread; one changed at exactly 80 counts as
      // read.
      if (mark != state.collection_read_marks.end()) seen = std::max(seen, static_cast<std::int64_t>(mark->second));
    }
    if (seen < entry.modified_hlc) ++count;
  }
  return count;
}

std::optional<document_list::DocumentListProps> list_props(const state::AppState& state) {
  // Uses `find` because the state is const and a missing key simply means 0.
  const auto count_of = [&](const char* key) {
    const auto found = state.unread_counts.find(key);
    return found == state.unread_counts.end() ? 0u : static_cast<std::uint32_t>(found->second);
  };
  document_list::DocumentListProps props;
  // Set before the view is known, so each branch that returns props carries the count. It comes
  // from the list's own filter function.
  props.document_count = static_cast<std::uint32_t>(document_list::filtered_documents(state).size());
  const state::SelectedView* selected = state.selected_view ? &*state.selected_view : nullptr;
  const auto* tag = selected ? std::get_if<state::view::Tag>(selected) : nullptr;
  // The argument only names the type to test. A view matches when it is selected itself or is the
  // parent of the selected tag: a tag under `MyDocuments` gets the title "My space" and keeps its
  // slug in `view_tag`. Without a selection the answer is false.
  const auto is = [&]<class View>(View) {
    if (selected == nullptr) return false;
    return std::holds_alternative<View>(*selected) || (tag != nullptr && std::holds_alternative<View>(tag->parent));
  };
  if (tag != nullptr) props.view_tag = tag->tag_slug;
  if (is(state::view::MyDocuments{})) {
    props.title = "My space";
    props.unread_count = count_of("my_documents");
    props.can_create = true;
    props.is_my_space = true;
    return props;
  }
  if (is(state::view::SharedWithMe{})) {
    props.title = "Shared with me";
    props.unread_count = count_of("shared_with_me");
    return props;
  }
  // The trash is tested directly and not through `is`, so it matches only as the selection itself,
  // not as a tag's parent.
  if (selected != nullptr && std::holds_alternative<state::view::Trash>(*selected)) {
    props.title = "Trash";
    props.is_trash = true;
    return props;
  }
  // Whatever the branches above didn't take is treated as a collection, including a tag with
  // another parent.
  const auto* collection = state.selected_collection();
  if (collection == nullptr) return std::nullopt;
  props.title = collection->name;
  props.unread_count = collection_unread_count(state, collection->id);
  // Exact comparison with two role names: any other role, or an empty one, leaves creation off.
  props.can_create = collection->effective_role == "editor" || collection->effective_role == "owner";
  props.show_invite = true;
  // The clamp comes before the cast, as -1 would otherwise turn into 4294967295 members.
  props.member_count = static_cast<std::uint32_t>(std::max(collection->member_count, 0));
  return props;
}

// ---- The find bar ----

std::string find_counter(const state::UnifiedSearchState& bar) {
  const std::size_t count = bar.matches.size();
  if (count == 0) return bar.query.empty() ? std::string{} : std::string{"No results"};
  // `current` counts from 0 and the display from 1: index 2 of 7 matches reads "3/7", and 7
  // matches without a current one read "0/7".
  const std::size_t current = bar.has_current ? bar.current + 1 : 0;
  return std::to_string(current) + "/" + std::to_string(count);
}

Element find_bar(const state::UnifiedSearchState& bar) {
  namespace find = state::in_document_search_message;
  using Message = state::InDocumentSearchMessage;
  auto field = document_pane::find_input(bar.query)
                   .id(Id{state::unified_search_state::kSearchBarInput})
                   .size(14)
                   .padding(Padding{6, 10})
                   .on_input([](std::string text) { return Message{find::QueryChanged{std::move(text)}}; });
  auto controls = row()
                      .spacing(4)
                      .align_items(Alignment::Center)
                      .push(Element{std::move(field)})
                      .push(text(find_counter(bar)).size(12).line_height(LineHeight::relative(1.3f)).color(
                          rgb_hex(0x808080)))
                      .push(space(fixed(4), Shrink))
                      .push(arrow_button("‹", Message{find::Previous{}}))
                      .push(arrow_button("›", Message{find::Next{}}))
                      .push(space(fixed(4), Shrink))
                      .push(button(Element{text("✕").size(13)})
                                .padding(Padding{4, 6})
                                .style(close_button_style())
                                .on_press(Message{find::Close{}}));
  auto strip = container(Element{std::move(controls)})
                   .padding(Padding{6, 12})
                   .width(Fill)
                   .style([](const Theme&) {
                     BoxStyle style;
                     style.background = Background{rgb_hex(0xFAFAFA)};
                     style.shadow = Shadow{Color{0, 0, 0, 0.06f}, Vector{0, 1}, 3};
                     return style;
                   });
  return container(Element{std::move(strip)})
      .width(Fill)
      .padding(Padding{37, 0, 0, 0})
      .align_x(Alignment::Start)
      .align_y(Alignment::Start);
}

AppMessage database_scrolled(const Viewport& viewport) {
  using Scrolled = database_view::DatabaseMessage::DatabaseViewScrolled;
  // Takes the route of the table's own messages: it is built as `DatabaseViewScrolled` and leaves
  // `from_database` as `VerticalScrolled`. The arguments are positional: offset, height, width.
  return from_database({Scrolled{document_pane::scroll_offset_pixels(viewport), viewport.bounds.height,
                                 viewport.bounds.width}});
}

// ---- The resize handle ----

Lengths SidebarResizeHandle::size() const { return {fixed(kResizeHandleWidth), Fill}; }

Node SidebarResizeHandle::layout(Tree&, Renderer&, const Limits& limits) {
  return Node{limits.resolve(fixed(kResizeHandleWidth), Fill, {kResizeHandleWidth, 0})};
}

void SidebarResizeHandle::draw(const Tree&, Renderer& renderer, const Theme&, const Style&, const Layout& layout,
                               Cursor, const Rectangle& viewport) const {
  const Rectangle bounds = layout.bounds();
  if (!bounds.intersects(viewport)) return;
  // The line's left edge at 1.5: it covers half of two device pixels, as it does where it was designed.
  renderer.fill_quad(Quad{{bounds.x + 1.5f, bounds.y, 1, bounds.height}}, Background{line_});
}

// The tag and the initial state must name the same type that `update` and `mouse_interaction` ask
// the tree for. The flag lives there because the widget itself is rebuilt with every frame.
Tag SidebarResizeHandle::tag() const { return Tag::of<Drag>(); }
State SidebarResizeHandle::state() const { return State::of(Drag{}); }

void SidebarResizeHandle::update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer&,
                                 Clipboard&, Shell& shell, const Rectangle&) {
  const auto* mouse_event = std::get_if<mouse::Event>(&event);
  if (mouse_event == nullptr) return;
  auto& drag = tree.state.get<Drag>();
  if (const auto* press = std::get_if<mouse::ButtonPressed>(mouse_event)) {
    // A drag starts only when nothing else has taken the press and the pointer is over the strip.
    // Capturing the event afterwards tells other widgets that it is taken.
    if (press->button != mouse::Button::Left || shell.is_event_captured() || !cursor.is_over(layout.bounds())) return;
    drag.is_dragging = true;
    shell.capture_event();
  } else if (const auto* moved = std::get_if<mouse::CursorMoved>(mouse_event)) {
    // Unlike the press, a move isn't tested against the bounds: the pointer leaves a strip 4 wide
    // at once, and the drag has to follow it.
    if (!drag.is_dragging) return;
    const float x = moved->position.x;
    // The sidebar starts at the content's left edge, so the pointer's x serves as its new width. A
    // move out of range is captured but not reported: going from 200 straight to 100 leaves the
    // last reported width, 200, and the drag continues.
    if (x >= kMinDraggedWidth && x <= kMaxDraggedWidth) shell.publish(SidebarResized{x});
    shell.capture_event();
  } else if (const auto* release = std::get_if<mouse::ButtonReleased>(mouse_event)) {
    // The pointer's place isn't checked here. A release away from the strip must end the drag too,
    // or the sidebar would go on following the pointer.
    if (release->button != mouse::Button::Left || !drag.is_dragging) return;
    drag.is_dragging = false;
    shell.capture_event();
  }
}

Interaction SidebarResizeHandle::mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor,
                                                   const Rectangle&, Renderer&) const {
  // The flag is asked as well as the position, since the pointer may be away from the strip during
  // a drag.
  if (tree.state.get<Drag>().is_dragging || cursor.is_over(layout.bounds())) return Interaction::ResizingHorizontally;
  return Interaction::None;
}

// ---- The whole ----

Element content(const NativeApp& app) {
  const auto& state = app.app_state;
  const bool dark = ui_extensions::is_dark_mode();
  const float sidebar_width = app.layout.sidebar_width;
  // Includes the divider, so it is what the chat columns pushed below add up to. Both the list's
  // width and the pane's offset rest on it.
  const float chat_column = chat_column_width(state.chat_panel);

  auto columns = row().spacing(0).width(Fill).height(Fill);
  columns.push(container(sidebar::view(sidebar_inputs(app)).map([](sidebar::SidebarMessage message) {
                 return from_sidebar(std::move(message));
               }))
                   .width(fixed(sidebar_width))
                   .height(Fill));
  // The handle's slot: the handle itself lies in a layer above the row (below), so that its cursor wins over
  // whatever the pointer crosses during a drag.
  columns.push(space(fixed(kResizeHandleWidth), Fill));
  if (state.chat_panel.is_open) {
    columns.push(container(chat_panel::view(state.chat_state, state.chat_panel).map([](state::StateMessage message) {
                   return from_state(std::move(message));
                 }))
                     .width(fixed(chat_panel_width(state.chat_panel.width)))
                     .height(Fill));
    // The panel and this divider are pushed under the same condition, which is what makes
    // `chat_column_width` correct in both cases.
    const Color divider = ViewColors::of(dark).divider;
    columns.push(container(space(fixed(1), Fill)).width(fixed(1)).height(Fill).style([divider](const Theme&) {
      BoxStyle style;
      style.background = Background{divider};
      return style;
    }));
  }
  // Takes the width left over by the fixed columns. `chat_column` is handed on because the main
  // area computes its width and offset itself instead of measuring them.
  columns.push(container(main_area(app, chat_column)).width(Fill).height(Fill));

  // The spacer repeats the sidebar's width so that the handle falls exactly on the slot left in
  // the row: with a sidebar of 240 it covers 240 to 244. Both rows need zero spacing for that.
  auto handle_layer = row()
                          .spacing(0)
                          .width(Fill)
                          .height(Fill)
                          .push(space(fixed(sidebar_width), Fill))
                          .push(Element{SidebarResizeHandle{rgb_hex(dark ? 0x26303C : 0xE0E0E0)}}.map(
                              [](SidebarResized resized) { return from_resize(resized); }));

  // Later layers lie on top: the columns, the handle, the row page, then the prompt or dialog.
  auto layers = stack(Element{std::move(columns)}, Element{std::move(handle_layer)}).width(Fill).height(Fill);
  if (state.database_state.open_row_page_row_id) layers.push(row_page(app));
  // The prompt goes first; while it is open `modal` isn't even called, so the two can't appear
  // together.
  if (state.invite_prompt) {
    layers.push(invite_prompt(*state.invite_prompt, state.invite_prompt->anchor));
  } else if (auto dialog = modal(app)) {
    layers.push(std::move(*dialog));
  }
  const Color background = ViewColors::of(dark).page_background;
  return container(Element{std::move(layers)}).width(Fill).height(Fill).style([background](const Theme&) {
    BoxStyle style;
    style.background = Background{background};
    return style;
  });
}

}  // namespace app::ui::main_view
