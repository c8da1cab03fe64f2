/*
 * Builds the share dialog's widget tree from plain arguments and keeps nothing between calls.
 * `view` stacks the title, the e-mail form, the list of people, the error texts and the closing
 * button in one card, and the viewer's role decides whether the form appears and whether listed
 * roles can be edited. Roles are handled as indexes into `kShareRoles` while a picker is built and
 * leave it as stored texts, so a message carries the role's text rather than a position. Edits
 * leave as `ShareDialogMessage`s, and the dialog shows their effect when the caller passes the new
 * values back in.
 */
#include "ui/share_dialog.hpp"

#include <fmt/format.h>

#include "toolkit/pick_list.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::share_dialog {

using namespace toolkit;
namespace message = share_message;

namespace {

// The card keeps these whatever the appearance.
constexpr Color kHeading{0.2f, 0.2f, 0.2f, 1};
constexpr Color kSecondary{0.5f, 0.5f, 0.5f, 1};
constexpr Color kRoleText{0.4f, 0.4f, 0.4f, 1};
// The "Remove" button's red, darker so that small text on white reads.
constexpr Color kError{0.75f, 0.2f, 0.2f, 1};

// The roles a pick list offers: no "Commenter", though a listed commenter shows it as the selection.
constexpr std::array<std::size_t, 3> kOffered{0, 1, kViewerRole};

BoxStyle card_style() {
  BoxStyle card = rounded_box(Color::white(), 12);
  card.shadow = Shadow{Color::black().with_alpha(0.3f), Vector{0, 4}, 20};
  return card;
}

// The options are indexes into `kShareRoles`, not positions in `kOffered`: picking Viewer yields
// 3, and `on_select` receives "viewer". The label function indexes the table unchecked, so
// `selected` must be below `kShareRoles.size()`; one caller checks the range and the other goes
// through `role_index`.
template <class OnSelect>
Element role_picker(std::size_t selected, Length width, OnSelect on_select) {
  auto list = pick_list(std::vector<std::size_t>(kOffered.begin(), kOffered.end()), std::optional<std::size_t>{selected},
                        [on_select = std::move(on_select)](std::size_t index) {
                          return on_select(std::string{kShareRoles[index].stored});
                        },
                        [](std::size_t index) { return std::string{kShareRoles[index].label}; })
                  .width(width)
                  .padding(8)
                  .text_line_height(LineHeight::relative(1.3f));
  return Element{dialog_pick_list(std::move(list), DialogColors::current())};
}

Element text_button(std::string caption, float size, Color text, Color background, Padding padding, float radius,
                    ShareDialogMessage on_press) {
  return Element{button(Element{label(std::move(caption), size, text)})
                     .padding(padding)
                     .on_press(std::move(on_press))
                     .style(solid_button_style(background, text, radius))};
}

Element share_form(std::string_view share_email, std::size_t new_share_role) {
  const auto& colors = DialogColors::current();
  // The style is computed once here and copied into the callback, which returns it for whatever
  // status it is given, so the field looks the same focused or not.
  auto email = ui_extensions::clipped_text_input::clipped_text_input("Enter email address", std::string{share_email})
                   .width(Fill)
                   .padding(8)
                   .line_height(LineHeight::relative(1.3f))
                   .on_input([](std::string text) { return ShareDialogMessage{message::ShareEmailChanged{std::move(text)}}; })
                   .style([style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; });
  // An index outside the table becomes the viewer's before the picker looks it up: 4 turns into 3,
  // while 2 is kept and shows as "Commenter".
  auto picker = role_picker(new_share_role < kShareRoles.size() ? new_share_role : kViewerRole, fill_portion(1),
                            [](std::string role) { return ShareDialogMessage{message::NewShareRoleSelected{std::move(role)}}; });
  return Element{column(label("Share with others", 16, kHeading), space(Shrink, fixed(8)),
                        row(Element{std::move(email)}, space(fixed(8), Shrink), std::move(picker), space(fixed(8), Shrink),
                            text_button("Add", 14, Color::white(), Color{0.4f, 0.6f, 0.9f, 1}, {8, 16}, 6,
                                        ShareDialogMessage{message::AddShareClicked{}}))
                            .align_items(Alignment::Center)
                            .width(Fill),
                        space(Shrink, fixed(16)))
                     .width(Fill)};
}

Element person_card(const ShareEntry& entry, bool viewer_is_owner) {
  auto line = row(label(person_label(entry), 14, kHeading).width(Fill), space(fixed(8), Shrink))
                  .padding(12)
                  .align_items(Alignment::Center)
                  .width(Fill);
  if (viewer_is_owner) {
    // The user id is copied into the callback, which may run after `entry` is gone. The owner gets
    // a picker on owners' cards too; only the removal button below is withheld there.
    line.push(role_picker(role_index(entry.role), fixed(120), [user_id = entry.user_id](std::string role) {
      return ShareDialogMessage{message::ChangePersonRole{user_id, std::move(role)}};
    }));
  } else {
    // Without ownership the stored text itself is shown, so "editor" stays in lower case and an
    // unknown role appears as it is, where the picker would show it as "Viewer".
    line.push(label(entry.role, 14, kRoleText));
  }
  line.push(space(fixed(8), Shrink));
  if (viewer_is_owner && entry.role != "owner") {
    line.push(text_button("Remove", 12, Color::white(), Color{0.9f, 0.3f, 0.3f, 1}, {5, 10}, 4,
                          ShareDialogMessage{message::RemovePerson{entry.user_id}}));
  } else {
    // An owner's card keeps the slot, so its pick list lines up with the others'.
    line.push(space(fixed(0), Shrink));
  }
  return Element{container(Element{std::move(line)}).width(Fill).style(box(rounded_box(Color{0.97f, 0.97f, 0.97f, 1}, 6)))};
}

Element people_section(const std::vector<ShareEntry>& entries, bool viewer_is_owner,
                       const std::optional<std::string>& collection_name, bool loading) {
  auto section = column(label("People with access", 16, kHeading), space(Shrink, fixed(8))).width(Fill);
  if (collection_name) {
    auto line = row(label(fmt::format("Anyone in #{}", *collection_name), 14, kHeading), horizontal_space(),
                    label("Collection member", 14, kSecondary))
                    .padding(12)
                    .align_items(Alignment::Center)
                    .width(Fill);
    // This line is pushed outside the scroll area below, so it stays in view while the people
    // scroll.
    section.push(container(Element{std::move(line)}).width(Fill).style(box(rounded_box(Color{0.95f, 0.97f, 1.0f, 1}, 6))));
  }
  Element people = [&] {
    // The loading text needs an empty list: entries already present stay on screen while `loading`
    // is set.
    if (entries.empty()) return Element{label(loading ? "Loading…" : "No one else has access", 14, kSecondary)};
    auto cards = column().spacing(8).width(Fill);
    for (const auto& entry : entries) cards.push(person_card(entry, viewer_is_owner));
    return Element{std::move(cards)};
  }();
  section.push(shared_scroll_area(std::move(people)).width(Fill).height(fixed(200)));
  return Element{std::move(section)};
}

}  // namespace

// The result is a valid index into `kShareRoles` for whatever text comes in, which `role_picker`
// relies on. "editor" gives 1, while "Editor" and an empty text give 3.
std::size_t role_index(std::string_view stored) {
  for (std::size_t i = 0; i < kShareRoles.size(); ++i) {
    if (kShareRoles[i].stored == stored) return i;
  }
  return kViewerRole;
}

// The user id is returned without a check, so an entry with all three texts empty gets an empty
// label.
std::string person_label(const ShareEntry& entry) {
  if (!entry.display_name.empty()) return entry.display_name;
  if (!entry.email.empty()) return entry.email;
  return entry.user_id;
}

Element view(const std::vector<ShareEntry>& entries, std::string_view share_email, std::size_t new_share_role,
             std::string_view viewer_role, const std::optional<std::string>& collection_name, const ShareStatus& status) {
  auto card = column(label("Share Document", 20, kHeading), space(Shrink, fixed(16))).width(fixed(500)).padding(20);
  // An editor may add people but not change or remove them: the form accepts both roles, while
  // `people_section` is told about ownership alone. A commenter, a viewer or an unknown role gets
  // neither.
  if (viewer_role == "owner" || viewer_role == "editor") card.push(share_form(share_email, new_share_role));
  card.push(people_section(entries, viewer_role == "owner", collection_name, status.loading));
  // Each error brings its own gap, so without errors the closing button follows the people
  // directly.
  for (const auto& error : status.errors) {
    card.push(space(Shrink, fixed(8)));
    card.push(label(error, 13, kError).width(Fill));
  }
  card.push(space(Shrink, fixed(16)));
  card.push(text_button("Done", 14, kHeading, Color{0.9f, 0.9f, 0.9f, 1}, {8, 16}, 6, ShareDialogMessage{message::ShareDone{}}));
  return Element{container(Element{std::move(card)}).style(box(card_style()))};
}

}  // namespace app::ui::share_dialog
