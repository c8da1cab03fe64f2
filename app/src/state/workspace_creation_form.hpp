// The workspace creation form: the new workspace's name, the people to invite, and the creation request it submits.
// The modal dispatch owns it in AppState while the form is open and hands it the form's messages.
//
// Main thread only; workspace_slug is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace app::state {

struct WorkspaceCreationForm {
  // The steps the form shows: the name, the members to invite, and the confirmation while the workspace is being
  // created. Create on the name step goes straight to the confirmation; Back goes one step back.
  static constexpr std::uint8_t kNameStep = 0;
  static constexpr std::uint8_t kMembersStep = 1;
  static constexpr std::uint8_t kConfirmStep = 2;

  std::string name_input;
  // Addresses to invite, each once, in the order added.
  std::vector<std::string> invites;
  std::string email_input;
  std::optional<std::string> error;
  bool busy = false;
  std::uint8_t step = kNameStep;

  // AddInvite: `text` when not empty, else the e-mail input, trimmed; taken when it holds an "@" and is not listed
  // yet, which empties the input and the error. Answers whether it was taken.
  bool add_invite(std::string_view text);
};

// The new workspace's slug: the name's slug, "-" and three characters drawn from a-z and 0-9 (the three alone when
// the name gives no slug), so that two workspaces of one name get different slugs.
std::string workspace_slug(std::string_view name, std::mt19937_64& random);

}  // namespace app::state
