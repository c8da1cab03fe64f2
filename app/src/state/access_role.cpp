/*
 * Translates access roles to and from their words, and answers the kind and id of a resource
 * target from whichever alternative it holds.
 */
#include "state/access_role.hpp"

namespace app::state {

namespace access_role {

AccessRole from_text(std::string_view text) {
  if (text == "owner") return AccessRole::Owner;
  if (text == "editor") return AccessRole::Editor;
  if (text == "commenter") return AccessRole::Commenter;
  return AccessRole::Viewer;
}

std::string_view to_text(AccessRole role) {
  switch (role) {
    case AccessRole::Owner:
      return "owner";
    case AccessRole::Editor:
      return "editor";
    case AccessRole::Commenter:
      return "commenter";
    case AccessRole::Viewer:
      return "viewer";
  }
  return "viewer";
}

AccessRole from_optional(const std::optional<std::string>& text) {
  return text ? from_text(*text) : AccessRole::Viewer;
}

}  // namespace access_role

std::string_view ResourceTarget::kind_word() const {
  static constexpr std::string_view kWords[] = {"org", "space", "collection", "document"};
  // The words stand in the order of the variant's alternatives: a Collection has index 2 and gives
  // "collection". Reordering one means reordering the other.
  return kWords[value.index()];
}

const std::string& ResourceTarget::id() const {
  // The return type is spelled out because a deduced one would copy the id, leaving the caller a
  // reference to a dead temporary.
  return std::visit([](const auto& target) -> const std::string& { return target.id; }, value);
}

}  // namespace app::state
