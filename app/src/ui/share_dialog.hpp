// The share dialog of one document: a white card titled "Share Document" with a form to share it by e-mail, the
// people who have access, the collection through which the workspace's other members see it, and "Done". The card
// and its texts keep fixed colours in both appearances; only the e-mail field and the role pick lists follow the
// process-wide dark flag. A pure function of its arguments; the element publishes `ShareDialogMessage`s. Main
// thread only, like the widgets it builds.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/share_dialog_message.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::share_dialog {

// One person listed with access to the document.
struct ShareEntry {
  std::string user_id;
  std::string email;         // may be empty
  std::string display_name;  // may be empty
  std::string role;          // as stored: "owner", "editor", "commenter", "viewer", or anything else
  friend bool operator==(const ShareEntry&, const ShareEntry&) = default;
};

// The roles by index: the stored text and the label shown. Index 3 (viewer) is where any other text lands.
struct ShareRole {
  std::string_view stored;
  std::string_view label;
};
inline constexpr std::array<ShareRole, 4> kShareRoles{
    {{"owner", "Owner"}, {"editor", "Editor"}, {"commenter", "Commenter"}, {"viewer", "Viewer"}}};
inline constexpr std::size_t kViewerRole = 3;

// The index of a stored role text, matched exactly; anything else is the viewer's.
std::size_t role_index(std::string_view stored);
// What a listed person is called: the display name, else the e-mail, else the user id.
std::string person_label(const ShareEntry& entry);

// What the dialog shows besides the people: whether their list is still loading, and the texts of what went wrong
// (a failed load, a refused change, the offline refusal), in order.
struct ShareStatus {
  bool loading = false;
  std::vector<std::string> errors;
};

// The dialog. `new_share_role` indexes kShareRoles; `viewer_role` is the caller's role on the document as stored;
// the collection's name only when the document's collection is loaded.
toolkit::Element view(const std::vector<ShareEntry>& entries, std::string_view share_email, std::size_t new_share_role,
                      std::string_view viewer_role, const std::optional<std::string>& collection_name,
                      const ShareStatus& status = {});

}  // namespace app::ui::share_dialog
