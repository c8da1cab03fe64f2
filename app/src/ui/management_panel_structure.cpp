// The management panel's structure tab: a row per space with its collections below it, indented, each with its
// member count (which opens the access dialog) and, where the caller may change it, its rename and delete buttons;
// a rename, an addition or a deletion question takes the place of the row concerned.
#include <fmt/format.h>

#include "base/unicode.hpp"
#include "state/management_panel_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/management_panel_modal.hpp"
#include "ui/management_panel_parts.hpp"
#include "ui/row_window.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"

namespace app::ui::management_panel_modal {

using namespace toolkit;
using state::ManagementPanelMessage;
using state::ManagementPanelState;
using state::PendingDeletion;
namespace panel = state::panel_message;
namespace form = state::panel_form;

namespace {

constexpr Color kWarningBackground{1.0f, 0.97f, 0.94f, 1};
constexpr Color kWarningText{0.6f, 0.3f, 0.1f, 1};
constexpr Color kConfirmGreen{0.2f, 0.7f, 0.3f, 1};

Button::StyleFn delete_button_style() {
  return [](const Theme&, Button::Status status) {
    const bool lit = status == Button::Status::Hovered;
    Button::Appearance look;
    look.background = Background{lit ? Color{0.7f, 0.15f, 0.15f, 1} : Color{0.8f, 0.2f, 0.2f, 1}};
    look.text_color = Color::white();
    look.border = Border::rounded(6);
    return look;
  };
}

// The 4 above and below the icon is part of the row heights worked out further down: a 14 icon
// makes a button 22 high, which is kControlHeight. A new padding or icon size here has to be
// carried over there.
Element icon_button(std::string_view icon, float size, Color color, ManagementPanelMessage on_press, Button::StyleFn look) {
  return Element{button(dialog_icon(icon, color, size)).padding({4, 6}).on_press(std::move(on_press)).style(std::move(look))};
}

Element member_count_button(std::int64_t count, ManagementPanelMessage on_press, const DialogColors& colors) {
  return Element{button(Element{row(label(fmt::format("{}", count), 12, colors.muted), space(fixed(3), Shrink),
                                    dialog_icon("user-plus", colors.muted, 12))
                                    .align_items(Alignment::Center)})
                     .padding({3, 8})
                     .on_press(std::move(on_press))
                     .style(outlined_button_style(Color::transparent(), colors.hover, colors.border, false, 4))};
}

// The buttons at a row's end: the lock of a read-only row, else rename and delete.
void push_row_controls(Flex& line, bool read_only, ManagementPanelMessage rename, ManagementPanelMessage remove,
                       const DialogColors& colors) {
  line.push(space(fixed(8), Shrink));
  if (read_only) {
    line.push(dialog_icon("lock", colors.muted, 14));
    return;
  }
  line.push(icon_button("edit", 14, colors.icon, std::move(rename), ghost_button_style(colors.hover, 4)));
  line.push(space(fixed(4), Shrink));
  line.push(icon_button("trash-2", 14, colors.icon, std::move(remove), danger_ghost_button_style()));
}

Element add_button(std::string caption, ManagementPanelMessage on_press, const DialogColors& colors) {
  return Element{button(Element{label(std::move(caption), 13, colors.muted)})
                     .padding({6, 12})
                     .on_press(std::move(on_press))
                     .style(ghost_button_style(colors.hover, 4))};
}

// The messages that set a rename apart from an addition, so that name_row can serve both. commit
// is sent from two places, the Enter key and the confirm button, so name_row copies it and moves
// only the other two.
struct NameRowMessages {
  std::function<ManagementPanelMessage(std::string)> changed;
  ManagementPanelMessage commit;
  ManagementPanelMessage cancel;
};

// The input of a rename or an addition with its confirm and cancel buttons, and the refusal under it. Enter always
// commits (the update refuses a short name); the confirm button only for a name of 2 bytes or more.
Flex name_row(const ManagementPanelState& state, std::string placeholder, NameRowMessages messages, const DialogColors& colors) {
  auto confirm = button(dialog_icon("check-circle", kConfirmGreen, 16)).padding({4, 6}).style(ghost_button_style(colors.hover, 4));
  // The size is in bytes after trimming: " a " counts as 1 and leaves the button without a
  // message, while a single letter that takes two bytes in UTF-8 is enough.
  if (base::unicode::trim_white_space(state.name_buffer).size() >= 2) confirm = std::move(confirm).on_press(messages.commit);
  auto line = row(panel_input(std::move(placeholder), state.name_buffer, colors, std::move(messages.changed), messages.commit),
                  space(fixed(4), Shrink), Element{std::move(confirm)}, space(fixed(4), Shrink),
                  icon_button("x", 14, colors.icon, std::move(messages.cancel), ghost_button_style(colors.hover, 4)))
                  .align_items(Alignment::Center)
                  .width(Fill);
  auto rows = column(std::move(line)).spacing(4).width(Fill);
  if (state.form_error) rows.push(label(*state.form_error, 12, colors.error));
  return rows;
}

// Used for spaces and collections alike: the text comes from state.name_buffer and CommitRename
// carries no id, so what is being renamed is known only from state.form. The padding of 6 above
// and below is counted in name_row_height().
Element rename_row(const ManagementPanelState& state, const DialogColors& colors) {
  NameRowMessages messages{[](std::string text) { return ManagementPanelMessage{panel::RenameTextChanged{std::move(text)}}; },
                           ManagementPanelMessage{panel::CommitRename{}}, ManagementPanelMessage{panel::CancelRename{}}};
  return Element{container(Element{name_row(state, "Name...", std::move(messages), colors).padding({6, 10})})
                     .width(Fill)
                     .style(box(rounded_box(colors.row, 6)))};
}

// Shares name_buffer with the rename row, which works because state.form is a variant and holds
// one kind of edit at a time. The left padding of 34 is the row's own; for a new collection the
// caller's indent of 24 comes on top, 58 in all.
Element add_row(const ManagementPanelState& state, std::string placeholder, const DialogColors& colors) {
  NameRowMessages messages{[](std::string text) { return ManagementPanelMessage{panel::NewNameChanged{std::move(text)}}; },
                           ManagementPanelMessage{panel::CommitAdd{}}, ManagementPanelMessage{panel::CancelAdd{}}};
  return Element{name_row(state, std::move(placeholder), std::move(messages), colors).padding({6, 10, 6, 34})};
}

// A count of 0 or below drops the sentence about documents, 1 gets the singular and larger counts
// the plural: a space "Notes" with 3 documents gives: Delete "Notes" (space)? This will remove 3
// documents.
std::string deletion_question(const PendingDeletion& deletion) {
  const char* kind = deletion.kind == PendingDeletion::Kind::Space ? "space" : "collection";
  if (deletion.document_count <= 0) return fmt::format("Delete \"{}\" ({})?", deletion.name, kind);
  if (deletion.document_count == 1) return fmt::format("Delete \"{}\" ({})? This will remove 1 document.", deletion.name, kind);
  return fmt::format("Delete \"{}\" ({})? This will remove {} documents.", deletion.name, kind, deletion.document_count);
}

// deletion_height() repeats this layout from top to bottom: 10 of padding, the question on one
// line of size 13, a space of 8, the buttons with 6 above and below their size 13 text, and 10
// again. ConfirmDelete and CancelDelete carry no id; they refer to the pending deletion in the
// state.
Element deletion_row(const PendingDeletion& deletion, const DialogColors& colors) {
  auto buttons = row(button(plain_label("Cancel", 13, {}))
                         .padding({6, 14})
                         .on_press(ManagementPanelMessage{panel::CancelDelete{}})
                         .style(outlined_button_style(colors.card, colors.hover, colors.border, false)),
                     space(fixed(8), Shrink),
                     button(Element{label("Delete", 13, Color::white())})
                         .padding({6, 14})
                         .on_press(ManagementPanelMessage{panel::ConfirmDelete{}})
                         .style(delete_button_style()));
  return Element{container(Element{column(label(deletion_question(deletion), 13, kWarningText), space(Shrink, fixed(8)),
                                          std::move(buttons))
                                       .padding({10, 12})})
                     .width(Fill)
                     .style(box(rounded_box(kWarningBackground, 8)))};
}

// A collection's entry sits 24 in from its space's.
Element indented(Element entry) { return Element{container(std::move(entry)).width(Fill).padding({0, 0, 0, 24})}; }

// The name does not wrap, so collection_row_height() can tell the height from read_only alone. A
// read-only collection keeps its member count as a button; only the edit and trash buttons give
// way to the lock.
Element collection_row(const state::StructureCollectionRow& collection, const DialogColors& colors) {
  auto line = row(dialog_icon("paper-clip", colors.icon, 13), space(fixed(6), Shrink),
                  label(collection.name, 13, collection.read_only ? colors.muted : colors.text).wrapping(Wrapping::None), horizontal_space(),
                  member_count_button(collection.member_count,
                                      ManagementPanelMessage{panel::OpenCollectionAccess{collection.id}}, colors))
                  .padding({6, 12})
                  .align_items(Alignment::Center)
                  .width(Fill);
  push_row_controls(line, collection.read_only, ManagementPanelMessage{panel::StartRenameCollection{collection.id}},
                    ManagementPanelMessage{panel::AskDeleteCollection{collection.id}}, colors);
  return Element{std::move(line)};
}

Element space_line(const state::StructureSpaceRow& space_row, const DialogColors& colors) {
  auto line = row(dialog_icon("folder", colors.icon, 14), space(fixed(6), Shrink),
                  label(space_row.name, 14, space_row.read_only ? colors.muted : colors.text, figtree(700)).wrapping(Wrapping::None),
                  horizontal_space(),
                  member_count_button(space_row.member_count, ManagementPanelMessage{panel::OpenSpaceAccess{space_row.id}}, colors))
                  .padding({8, 12})
                  .align_items(Alignment::Center)
                  .width(Fill);
  push_row_controls(line, space_row.read_only, ManagementPanelMessage{panel::StartRenameSpace{space_row.id}},
                    ManagementPanelMessage{panel::AskDeleteSpace{space_row.id}}, colors);
  return Element{std::move(line)};
}

// The id alone decides and the deletion's kind is not looked at, so the same test serves spaces
// and collections. A true result also tells build_entry that pending_deletion holds a value and
// may be dereferenced.
bool is_deleting(const ManagementPanelState& state, const std::string& id) {
  return state.pending_deletion && state.pending_deletion->id == id;
}

float line(float size) { return toolkit::default_line_height.to_absolute(size); }

// The heights of the list's entries, known before they are built, so that only those near the view are (names
// stay on one line). A question or an error long enough to wrap is counted as one line: off screen, it moves the
// rows below it by a line at most.
constexpr float kControlHeight = 14 + 2 * 4;  // the edit and trash buttons
float count_button_height() { return line(12) + 2 * 3; }
// An editable row is as high as its edit and trash buttons: 22 + 16 = 38 for a space, and 22 + 12
// = 34 for a collection below. A read-only row has no such buttons and takes the count button's
// height instead.
float space_row_height(bool read_only) { return (read_only ? count_button_height() : kControlHeight) + 2 * 8; }
float collection_row_height(bool read_only) { return (read_only ? count_button_height() : kControlHeight) + 2 * 6; }
float add_button_height() { return line(13) + 2 * 6; }
// Serves the rename rows and the add rows, which have the same padding of 6 above and below. The
// input is taken as the tallest part, ahead of the confirm button at 16 + 8 = 24, and a refusal
// adds its gap of 4 and its line.
float name_row_height(const ManagementPanelState& state) {
  const float input = line(toolkit::default_text_size) + 2 * 8;
  return input + 2 * 6 + (state.form_error ? 4 + line(12) : 0);
}
float deletion_height() { return 2 * 10 + line(13) + 8 + line(13) + 2 * 6; }
constexpr float kErrorGap = 4;

// One entry of the list: a space's own row (or its rename row or deletion question in its place), one of its
// collections, its "+ Add collection" or add row; then "+ Add space" or its add row, and the structure error.
struct Entry {
  enum class Kind : std::uint8_t { Space, Collection, AddCollection, AddSpace, Error };
  Kind kind;
  // Indexes into state.structure and into that space's collections, so an entry is of use only
  // with the state it was made from. AddSpace and Error entries leave both at 0, and build_entry
  // does not read them for those kinds.
  std::size_t space = 0;
  std::size_t collection = 0;
  float height = 0;
  // The last entry of a space's section, followed by the list's spacing of 2.
  bool ends_section = false;
};

constexpr float kSectionGap = 2;

// Decides which entries exist, in what order and how high each is, before any widget is built.
// build_entry reads the same form and pending deletion again to choose the widget, so a new case
// needs a branch in both.
std::vector<Entry> list_entries(const ManagementPanelState& state) {
  const bool manages = state.caller_role != state::WorkspaceRole::Member;
  const auto* renaming_space = std::get_if<form::RenamingSpace>(&state.form);
  const auto* renaming_collection = std::get_if<form::RenamingCollection>(&state.form);
  const auto* adding_collection = std::get_if<form::CreatingCollection>(&state.form);
  std::vector<Entry> entries;
  for (std::size_t s = 0; s < state.structure.size(); ++s) {
    const auto& space_row = state.structure[s];
    // A space being renamed or asked about is reduced to this one entry: the continue skips its
    // collections and its add button. It therefore closes its own section, as the line that does
    // so for other spaces is not reached. For a space, renaming is tested before deletion both
    // here and in build_entry.
    if (renaming_space != nullptr && renaming_space->space_id == space_row.id) {
      entries.push_back({Entry::Kind::Space, s, 0, name_row_height(state), true});
      continue;
    }
    if (is_deleting(state, space_row.id)) {
      entries.push_back({Entry::Kind::Space, s, 0, deletion_height(), true});
      continue;
    }
    entries.push_back({Entry::Kind::Space, s, 0, space_row_height(space_row.read_only)});
    for (std::size_t c = 0; c < space_row.collections.size(); ++c) {
      const auto& collection = space_row.collections[c];
      float height = collection_row_height(collection.read_only);
      if (renaming_collection != nullptr && renaming_collection->collection_id == collection.id) height = name_row_height(state);
      if (is_deleting(state, collection.id)) height = deletion_height();
      entries.push_back({Entry::Kind::Collection, s, c, height});
    }
    // An open add row is listed whatever the caller's role and the space's lock; the button that
    // opens one needs a caller who is not a plain Member and a space that is not read-only.
    if (adding_collection != nullptr && adding_collection->space_id == space_row.id) {
      entries.push_back({Entry::Kind::AddCollection, s, 0, name_row_height(state)});
    } else if (manages && !space_row.read_only) {
      entries.push_back({Entry::Kind::AddCollection, s, 0, add_button_height()});
    }
    // back() exists at this point, since the space's own row was pushed in this same pass. It may
    // be that row itself, as for a read-only space without collections.
    entries.back().ends_section = true;
  }
  if (std::holds_alternative<form::CreatingSpace>(state.form)) {
    entries.push_back({Entry::Kind::AddSpace, 0, 0, name_row_height(state), true});
  } else if (manages) {
    entries.push_back({Entry::Kind::AddSpace, 0, 0, add_button_height(), true});
  }
  if (state.structure_error) entries.push_back({Entry::Kind::Error, 0, 0, kErrorGap + kSectionGap + line(12)});
  // The list's spacing comes after every child but the last.
  if (!entries.empty()) entries.back().ends_section = false;
  // This runs after the last entry's flag is cleared, so the list does not end in an empty gap.
  // The entry closing an earlier section grows by 2: an editable collection's row of 34 becomes
  // 36.
  for (auto& entry : entries) {
    if (entry.ends_section) entry.height += kSectionGap;
  }
  return entries;
}

// The entry has to come from list_entries on this same state, or its indexes may point past the
// end of the structure. The inner function picks the widget, and the gap after a section is then
// added in one place for all kinds.
Element build_entry(const ManagementPanelState& state, const Entry& entry, const DialogColors& colors) {
  Element built = [&]() -> Element {
    switch (entry.kind) {
      case Entry::Kind::Space: {
        const auto& space_row = state.structure[entry.space];
        const auto* renaming = std::get_if<form::RenamingSpace>(&state.form);
        if (renaming != nullptr && renaming->space_id == space_row.id) return rename_row(state, colors);
        if (is_deleting(state, space_row.id)) return deletion_row(*state.pending_deletion, colors);
        return space_line(space_row, colors);
      }
      case Entry::Kind::Collection: {
        const auto& collection = state.structure[entry.space].collections[entry.collection];
        const auto* renaming = std::get_if<form::RenamingCollection>(&state.form);
        if (renaming != nullptr && renaming->collection_id == collection.id) return indented(rename_row(state, colors));
        if (is_deleting(state, collection.id)) return indented(deletion_row(*state.pending_deletion, colors));
        return indented(collection_row(collection, colors));
      }
      case Entry::Kind::AddCollection: {
        const auto& space_row = state.structure[entry.space];
        const auto* adding = std::get_if<form::CreatingCollection>(&state.form);
        if (adding != nullptr && adding->space_id == space_row.id) return indented(add_row(state, "New collection name...", colors));
        return indented(add_button("+ Add collection", ManagementPanelMessage{panel::StartAddCollection{space_row.id}}, colors));
      }
      case Entry::Kind::AddSpace:
        if (std::holds_alternative<form::CreatingSpace>(state.form)) return add_row(state, "New space name...", colors);
        return add_button("+ Add space", ManagementPanelMessage{panel::StartAddSpace{}}, colors);
      case Entry::Kind::Error:
        return Element{container(label(*state.structure_error, 12, colors.error)).padding({kErrorGap + kSectionGap, 0, 0, 0})};
    }
    return Element{space(Shrink, Shrink)};
  }();
  // The bottom padding of 2 is the gap list_entries added to this entry's height. One without the
  // other would put the rows below out of step with their computed places.
  if (!entry.ends_section) return built;
  return Element{container(std::move(built)).width(Fill).padding({0, 0, kSectionGap, 0})};
}

// What the list shows of the 420-high page at most; a lower bound would build too few rows below.
constexpr float kListViewHeight = 420;

}  // namespace

// Gives the same heights, gaps included, that structure_tab lays the list out with, in the list's
// order. The list is worked out afresh on each call, and structure_loading is not considered.
std::vector<float> structure_entry_heights(const ManagementPanelState& state) {
  std::vector<float> heights;
  for (const auto& entry : list_entries(state)) heights.push_back(entry.height);
  return heights;
}

Element structure_tab(const ManagementPanelState& state) {
  if (state.structure_loading) return loading_spinner();
  const auto& colors = DialogColors::current();
  const bool manages = state.caller_role != state::WorkspaceRole::Member;
  const std::vector<Entry> entries = list_entries(state);
  std::vector<float> heights;
  heights.reserve(entries.size());
  for (const auto& entry : entries) heights.push_back(entry.height);
  // The gap is passed as 0 because the heights already hold it. heights and entries run in step,
  // so the position handed to the callback picks the entry whose height was used.
  auto list = windowed_rows(heights, state.structure_offset, kListViewHeight, 0,
                            [&](std::size_t position) { return build_entry(state, entries[position], colors); });
  std::string footer = manages ? "Items marked with a lock are managed by their space admin."
                               : "You're a member of this workspace. Contact an admin to make structural changes.";
  return Element{column(shared_scroll_area(Element{std::move(list)})
                            .width(Fill)
                            .height(Fill)
                            .on_scroll([](const Viewport& viewport) {
                              return ManagementPanelMessage{panel::StructureScrolled{viewport.absolute_offset().y}};
                            }),
                        container(label(std::move(footer), 11, colors.muted)).padding({8, 0, 0, 0}))
                     .width(Fill)
                     .height(Fill)};
}

}  // namespace app::ui::management_panel_modal
