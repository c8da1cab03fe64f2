#include "ui/management_panel_modal.hpp"

#include "state/members_modal_state.hpp"
#include "toolkit/widgets.hpp"
#include "ui/dialog_style.hpp"
#include "ui/members_modal.hpp"
#include "ui/scrollbar_style.hpp"
#include "ui/view_text.hpp"

namespace app::ui::management_panel_modal {

using namespace toolkit;
using state::MembersMessage;
using state::MembersModalState;
namespace message = state::members_message;

std::string display_name(const sync_lib::OrgMemberEntry& member) {
  if (!member.name.empty()) return member.name;
  return member.email.value_or("?");
}

std::string role_label(const sync_lib::OrgMemberEntry& member, const std::vector<sync_lib::OrgRoleEntry>& roles) {
  for (const auto& role : roles) {
    if (role.id == member.role_id) return role.name;
  }
  return member.role_slug;
}

namespace {

Element remove_button(MembersMessage on_press, const DialogColors& colors) {
  return Element{button(dialog_icon("x", colors.icon, 12))
                     .padding({2, 4})
                     .on_press(std::move(on_press))
                     .style(ghost_button_style(colors.hover, 4))};
}

Element tab_row(Flex line) {
  return Element{container(Element{std::move(line).padding({6, 8}).align_items(Alignment::Center).width(Fill)}).width(Fill)};
}

}  // namespace

Element members_tab(const MembersModalState& state) {
  const auto& colors = DialogColors::current();
  auto tab = column().width(Fill);
  if (state.load_error) {
    tab.push(label(*state.load_error, 14, colors.error));
    return Element{std::move(tab)};
  }
  if (state.caller_is_owner) {
    tab.push(row(members_modal::email_field(state.invite_email), space(fixed(8), Shrink),
                 members_modal::invite_button("Invite", state))
                 .align_items(Alignment::Center)
                 .width(Fill));
    tab.push(space(Shrink, fixed(12)));
  }
  if (state.action_error) {
    tab.push(label(*state.action_error, 12, colors.error));
    tab.push(space(Shrink, fixed(8)));
  }
  if (state.members.empty() && state.pending_invitations.empty()) {
    tab.push(label("No members yet", 14, colors.muted));
    return Element{std::move(tab)};
  }
  auto list = column().spacing(2).width(Fill);
  for (const auto& member : state.members) {
    auto line = row(label(display_name(member), 14, colors.text), horizontal_space(),
                    label(role_label(member, state.roles), 12, colors.muted));
    if (state.caller_is_owner && member.role_slug != "owner") {
      line.push(space(fixed(8), Shrink));
      line.push(remove_button(MembersMessage{message::RemoveMember{member.user_id}}, colors));
    }
    list.push(tab_row(std::move(line)));
  }
  for (const auto& invitation : state.pending_invitations) {
    auto line = row(label(invitation.email, 14, colors.muted), space(fixed(4), Shrink), label("(pending)", 11, colors.muted),
                    horizontal_space());
    if (state.caller_is_owner) line.push(remove_button(MembersMessage{message::RevokeInvite{invitation.id}}, colors));
    list.push(tab_row(std::move(line)));
  }
  tab.push(shared_scroll_area(Element{std::move(list)}).width(Fill).height(fixed(280)));
  return Element{std::move(tab)};
}

}  // namespace app::ui::management_panel_modal
