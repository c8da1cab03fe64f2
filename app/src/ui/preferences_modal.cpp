/*
 * Turns the dialog state into element trees for the role list and for the editor of one role,
 * building them anew at each call. `roles_body` makes the pieces of the list once for both hosts:
 * `view` sets them on a card under a header, `roles_tab` in a bare column. Data flows one way: the
 * state decides which texts, errors and controls appear, and a press, choice or keystroke goes out
 * as a `RolesMessage` without touching the state here. The colours come from
 * `DialogColors::current()`, read while building, so a change of appearance shows at the next
 * build.
 */
#include "ui/preferences_modal.hpp"

#include <fmt/format.h>

#include "state/preferences_modal_state.hpp"
#include "ui/dialog_style.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"
#include "ui_extensions/clipped_text_input/clipped_text_input.hpp"

namespace app::ui::preferences_modal {

using namespace toolkit;
using state::PreferencesModalState;
using state::RolesMessage;
namespace message = state::roles_message;

namespace {

// A text in the colour its parent hands down.
Element plain_label(std::string content, float size, Font font = {}) {
  return Element{text(std::move(content)).font(std::move(font)).size(size).line_height(LineHeight::relative(1.3f))};
}

// A text button on no ground that lights up while hovered or pressed.
Element ghost_text_button(std::string caption, float size, Color color, Padding padding, RolesMessage on_press,
                          const DialogColors& colors) {
  // The label brings its own colour, so the caption stays `color` while the button's style changes
  // only the ground behind it.
  return Element{button(Element{label(std::move(caption), size, color)})
                     .padding(padding)
                     .on_press(std::move(on_press))
                     .style(ghost_button_style(colors.hover, 4, true))};
}

// The caption is white in both appearances, so the ground from `dark_button_style` has to stay
// dark enough to read it on.
Element dark_text_button(std::string caption, float size, Padding padding, RolesMessage on_press) {
  return Element{button(Element{label(std::move(caption), size, Color::white())})
                     .padding(padding)
                     .on_press(std::move(on_press))
                     .style(dark_button_style(6, true))};
}

// The stretching space between the two takes up the slack, which keeps the cross at the right edge
// however wide `leading` is: a title in the list, the Back button in the editor.
Element header(Element leading) {
  return Element{row(std::move(leading), horizontal_space(), close_button()).align_items(Alignment::Center).width(Fill)};
}

// One line of the list. The name's container fills what the other parts leave, so the count and
// the Edit button stay at the right whatever the name's length.
Element role_row(const state::RoleRow& role, bool owner, const DialogColors& colors) {
  Element name = label(role.name, 14, colors.text);
  if (role.is_built_in) {
    name = Element{row(std::move(name), space(fixed(4), Shrink),
                       dialog_badge("built-in", 10, colors.muted, colors.row, {1, 6}, 8))
                       .align_items(Alignment::Center)};
  }
  auto line = row(container(std::move(name)).width(Fill), label(fmt::format("{} members", role.member_count), 12, colors.muted))
                  .align_items(Alignment::Center)
                  .width(Fill);
  // A built-in role gets its Edit button too, because its members can still be changed in the
  // editor, which itself holds back renaming and deletion. Callers who are not owners see the name
  // and the count only.
  if (owner) {
    line.push(space(fixed(12), Shrink));
    line.push(ghost_text_button("Edit", 12, colors.accent, {4, 10}, RolesMessage{message::EditRole{role.id}}, colors));
  }
  return Element{container(Element{std::move(line)}).width(Fill).padding({10, 12}).style(box(rounded_box(colors.row, 6)))};
}

// Where the list is shown. It picks the wording while loading, what a failed load offers, the gaps
// (20 and 12 in the dialog, 16 and 8 in the tab) and whether the rows scroll by themselves.
enum class Face : std::uint8_t { Dialog, Tab };

// What the dialog shows under its header, and the tab shows whole.
std::vector<Element> roles_body(const PreferencesModalState& state, Face face, const DialogColors& colors) {
  std::vector<Element> body;
  // The checks run in order of precedence: loading hides a load error left from before, and either
  // one hides the list, so roles held in the state are not shown next to a text saying they are
  // not there.
  if (state.loading) {
    body.push_back(Element{container(label(face == Face::Dialog ? "Loading preferences..." : "Loading...", 14, colors.muted))
                               .width(Fill)
                               .padding(40)
                               .align_x(Alignment::Center)});
    return body;
  }
  if (state.load_error) {
    // The tab shows the error text alone, without a button under it.
    if (face == Face::Tab) {
      body.push_back(label(*state.load_error, 14, colors.error));
      return body;
    }
    body.push_back(Element{column(label(*state.load_error, 14, colors.error), space(Shrink, fixed(8)),
                                  button(plain_label("Retry", 14))
                                      .padding({6, 16})
                                      .on_press(RolesMessage{message::ClosePreferences{}})
                                      .style(outlined_button_style(colors.card, colors.hover, colors.border, true)))});
    return body;
  }
  const bool owner = state.caller_is_owner;
  if (owner) {
    std::vector<RoleOption> options;
    options.reserve(state.roles.size());
    // Stays empty when no role has the default's id, and the picker then has nothing selected. The
    // first match wins and is copied out of `options`, so it outlives the move of the list into
    // the picker. With ids "a" and "b" and the default "b", the second option is the one selected.
    std::optional<RoleOption> selected;
    for (const auto& role : state.roles) {
      options.emplace_back(role.id, role.name);
      if (!selected && state.default_role_id == role.id) selected = options.back();
    }
    body.push_back(Element{row(plain_label("Default role for new members", 14, figtree(700)), horizontal_space(),
                               Element{default_role_picker(std::move(options), std::move(selected))})
                               .align_items(Alignment::Center)
                               .width(Fill)});
  }
  // A failed action leaves the list in place and adds its text above it, unlike a failed load,
  // which replaces the list. It stands outside the owner's block, so it shows whoever the caller
  // is.
  if (state.action_error) {
    body.push_back(Element{space(Shrink, fixed(4))});
    body.push_back(label(*state.action_error, 12, colors.error));
  }
  body.push_back(Element{space(Shrink, fixed(face == Face::Dialog ? 20 : 16))});
  auto title = row(plain_label("Roles", 16, figtree(700)), horizontal_space()).align_items(Alignment::Center).width(Fill);
  if (owner) title.push(dark_text_button("Create Role", 13, {6, 14}, RolesMessage{message::CreateRole{}}));
  body.push_back(Element{std::move(title)});
  body.push_back(Element{space(Shrink, fixed(face == Face::Dialog ? 12 : 8))});
  auto rows = column().spacing(4).width(Fill);
  for (const auto& role : state.roles) rows.push(role_row(role, owner, colors));
  // The dialog gives the rows a fixed height and scrolls them, so its card does not grow with the
  // number of roles. In the tab the rows take their full height and the host has to provide the
  // scrolling.
  if (face == Face::Dialog) {
    body.push_back(Element{shared_scroll_area(Element{std::move(rows)}).width(Fill).height(fixed(300))});
  } else {
    body.push_back(Element{std::move(rows)});
  }
  return body;
}

// The name over the e-mail, for candidates and members alike. Without an e-mail the second label
// is still there, only empty, so the column has two lines either way.
Element person_lines(const std::string& name, const std::optional<std::string>& email, const DialogColors& colors) {
  return Element{column(label(name, 13, colors.text), label(email.value_or(""), 11, colors.muted)).spacing(1)};
}

}  // namespace

// The children are moved out one by one, in order, into a column sized to the dialog; `children`
// is taken by value, so callers hand their vector over and must not use its elements afterwards.
Element dialog_card(std::vector<Element> children) {
  auto card = column().width(fixed(560)).padding(24);
  for (auto& child : children) card.push(std::move(child));
  return Element{container(Element{std::move(card)}).style(box(dialog_card_style(DialogColors::current())))};
}

// Both screens get it through `header`, so in the editor the cross closes the dialog as a whole,
// whereas the Back button beside it only asks for the list.
Element close_button() {
  return Element{dialog_close_button(DialogColors::current())
                     .style(ghost_button_style(DialogColors::current().hover, 4, true))
                     .on_press(RolesMessage{message::ClosePreferences{}})};
}

// The first function makes the message from an option's id and the second gives the name to show,
// so roles that share a name still send different choices. A `selected` that differs from its
// entry in `options` in either id or name does not equal it, which is why `roles_body` copies the
// entry itself.
PickList default_role_picker(std::vector<RoleOption> options, std::optional<RoleOption> selected) {
  auto picker = pick_list(std::move(options), selected,
                          [](const RoleOption& option) { return RolesMessage{message::SetDefaultRole{option.first}}; },
                          [](const RoleOption& option) { return option.second; })
                    .width(fixed(160))
                    .padding(8)
                    .text_line_height(LineHeight::relative(1.3f));
  return dialog_pick_list(std::move(picker), DialogColors::current());
}

Element view(const PreferencesModalState& state) {
  const auto& colors = DialogColors::current();
  std::vector<Element> children;
  children.push_back(header(label("Preferences", 20, colors.text, figtree(700))));
  children.push_back(Element{space(Shrink, fixed(16))});
  // The returned vector lives until the loop ends, so its elements can be moved out of it here.
  for (auto& child : roles_body(state, Face::Dialog, colors)) children.push_back(std::move(child));
  return dialog_card(std::move(children));
}

// Uses the tab's face of `roles_body`, so a change to the shared rows or controls shows here and
// in the dialog alike.
Element roles_tab(const PreferencesModalState& state) {
  auto tab = column().width(Fill);
  for (auto& child : roles_body(state, Face::Tab, DialogColors::current())) tab.push(std::move(child));
  return Element{std::move(tab)};
}

// The sections follow each other from top to bottom: name, member search with its candidates,
// current members, the last action's error, and deletion. Two early returns cut this short, one
// while the role's data is not there and one for built-in roles, so a new section's place decides
// which roles show it.
Element role_editor(const PreferencesModalState& state) {
  const auto& colors = DialogColors::current();
  // The style is worked out once and held by value, so the function does not depend on `colors`
  // when the toolkit calls it later. It ignores the input's status: both fields look the same
  // focused, hovered or idle.
  const auto input_style = [style = dialog_text_input_style(colors)](const Theme&, InputStatus) { return style; };
  std::vector<Element> children;
  children.push_back(header(ghost_text_button("\u2190 Back", 13, colors.accent, {4, 8}, RolesMessage{message::BackToRoles{}}, colors)));
  children.push_back(Element{space(Shrink, fixed(16))});
  // Without an editor in the state only the header and this text are built, which leaves the way
  // back and the cross usable; everything below relies on `editor` being present.
  if (!state.role_editor) {
    children.push_back(label("Loading role data...", 14, colors.muted));
    return dialog_card(std::move(children));
  }
  const state::RoleEditor& editor = *state.role_editor;

  children.push_back(plain_label("Role Name", 13, figtree(700)));
  children.push_back(Element{space(Shrink, fixed(4))});
  auto name_input = ui_extensions::clipped_text_input::clipped_text_input("Role name", editor.name_input)
                        .width(Fill)
                        .padding(8)
                        .line_height(LineHeight::relative(1.3f))
                        .style(input_style);
  // A built-in role keeps its name: its input has no handler, so it shows the name and takes no typing.
  Element name_field = editor.built_in ? Element{std::move(name_input)}
                                       : Element{std::move(name_input).on_input([](std::string text) {
                                           return RolesMessage{message::RoleNameChanged{std::move(text)}};
                                         })};
  auto name_row = row(container(std::move(name_field)).width(Fill)).align_items(Alignment::Center).width(Fill);
  // Save appears only while the text differs from the loaded name, compared exactly. From "Guest",
  // typing "Guests" brings the button up and deleting the "s" takes it away again; a trailing
  // space counts as a difference.
  if (!editor.built_in && editor.name_input != editor.loaded_name) {
    name_row.push(space(fixed(8), Shrink));
    name_row.push(dark_text_button("Save", 13, {8, 14}, RolesMessage{message::SaveRoleName{}}));
  }
  children.push_back(Element{std::move(name_row)});
  // Errors about the name stand right under its field, apart from `action_error`, which comes
  // below the members.
  if (editor.name_error) children.push_back(label(*editor.name_error, 12, colors.error));

  children.push_back(Element{space(Shrink, fixed(20))});
  children.push_back(plain_label("Members", 14, figtree(700)));
  children.push_back(Element{space(Shrink, fixed(8))});
  // Typing only publishes the text. No filtering happens here: the rows below are whatever
  // candidates the state holds at the next build.
  children.push_back(Element{ui_extensions::clipped_text_input::clipped_text_input("Search members to add...",
                                                                                   editor.member_search_text)
                                 .width(Fill)
                                 .padding(8)
                                 .line_height(LineHeight::relative(1.3f))
                                 .on_input([](std::string text) {
                                   return RolesMessage{message::MemberSearchChanged{std::move(text)}};
                                 })
                                 .style(input_style)});
  // An empty candidate list adds nothing, not even a text, so the members move up to the search
  // field.
  if (!editor.candidates.empty()) {
    auto results = column().spacing(2).width(Fill);
    for (const auto& candidate : editor.candidates) {
      auto line = row(person_lines(candidate.name, candidate.email, colors), horizontal_space(),
                      ghost_text_button("Add", 12, colors.accent, {4, 10},
                                        RolesMessage{message::AddRoleMember{candidate.user_id}}, colors))
                      .align_items(Alignment::Center)
                      .width(Fill);
      results.push(container(Element{std::move(line)}).width(Fill).padding({6, 8}).style(box(rounded_box(colors.hover, 4))));
    }
    children.push_back(Element{std::move(results)});
  }
  children.push_back(Element{space(Shrink, fixed(8))});

  // Loading is asked first, because a list still on its way may be empty and would otherwise be
  // announced as a role without members.
  if (editor.loading_members) {
    children.push_back(Element{container(label("Loading members...", 13, colors.muted)).width(Fill).padding(20).align_x(Alignment::Center)});
  } else if (editor.members.empty()) {
    children.push_back(label("No members assigned to this role", 13, colors.muted));
  } else {
    auto cards = column().spacing(4).width(Fill);
    for (const auto& member : editor.members) {
      // The hover ground is a fixed pale red, not the neutral `colors.hover`, which sets removal
      // apart from the other ghost buttons.
      auto remove = button(dialog_icon("x", colors.icon, 12))
                        .padding({4, 6})
                        .on_press(RolesMessage{message::RemoveRoleMember{member.user_id}})
                        .style(ghost_button_style(Color{0.95f, 0.9f, 0.9f, 1}, 4, true));
      auto line = row(person_lines(member.name, member.email, colors), horizontal_space(), Element{std::move(remove)})
                      .align_items(Alignment::Center)
                      .width(Fill);
      cards.push(container(Element{std::move(line)}).width(Fill).padding({8, 10}).style(box(rounded_box(colors.row, 6))));
    }
    // The fixed height keeps the error and deletion parts below at the same place however many
    // members there are.
    children.push_back(Element{shared_scroll_area(Element{std::move(cards)}).width(Fill).height(fixed(200))});
  }
  // This has to come before the return for built-in roles, or an error from adding or removing one
  // of their members would not be seen.
  if (editor.action_error) {
    children.push_back(Element{space(Shrink, fixed(4))});
    children.push_back(label(*editor.action_error, 12, colors.error));
  }
  // A built-in role can be given and relieved of members, but never renamed or deleted.
  if (editor.built_in) return dialog_card(std::move(children));

  children.push_back(Element{space(Shrink, fixed(20))});
  // Shared by the outline of the first button and the fill of the confirming one; the style
  // function below copies it, since it is called after this function has returned.
  const Color warning_red{0.8f, 0.2f, 0.2f, 1};
  // Deletion takes two presses. The first sends `RequestDeleteRole`; once the state has
  // `confirming_deletion` set, the question with its two buttons replaces that button, and only
  // Delete there sends `ConfirmDeleteRole`.
  if (!editor.confirming_deletion) {
    children.push_back(Element{button(Element{label("Delete Role", 13, colors.error)})
                                   .padding({6, 14})
                                   .on_press(RolesMessage{message::RequestDeleteRole{}})
                                   .style(outlined_button_style(Color::transparent(), Color{0.98f, 0.93f, 0.93f, 1},
                                                                warning_red, true))});
    return dialog_card(std::move(children));
  }
  auto cancel = button(plain_label("Cancel", 13))
                    .padding({6, 14})
                    .on_press(RolesMessage{message::CancelDeleteRole{}})
                    .style(outlined_button_style(colors.card, colors.hover, colors.border, true));
  auto confirm = button(Element{label("Delete", 13, Color::white())})
                     .padding({6, 14})
                     .on_press(RolesMessage{message::ConfirmDeleteRole{}})
                     .style([warning_red](const Theme&, Button::Status status) {
                       // Hovered and pressed share the darker red, and any other status shows the
                       // plain warning red.
                       const bool lit = status == Button::Status::Hovered || status == Button::Status::Pressed;
                       Button::Appearance look;
                       look.background = Background{lit ? Color{0.7f, 0.15f, 0.15f, 1} : warning_red};
                       look.text_color = Color::white();
                       look.border = Border::rounded(6);
                       return look;
                     });
  children.push_back(Element{column(label("Are you sure you want to delete this role? Members will be reassigned to the default role.",
                                          13, Color{0.6f, 0.3f, 0.1f, 1}),
                                    space(Shrink, fixed(8)),
                                    row(Element{std::move(cancel)}, space(fixed(8), Shrink), Element{std::move(confirm)}))
                                 .width(Fill)});
  return dialog_card(std::move(children));
}

}  // namespace app::ui::preferences_modal
