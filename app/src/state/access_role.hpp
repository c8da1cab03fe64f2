// The four access roles a user can hold on a workspace, space, collection or document, and the resource whose
// access a dialog manages. Value types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app::state {

// The index is what the states store: lower is more.
enum class AccessRole : std::uint8_t { Owner = 0, Editor = 1, Commenter = 2, Viewer = 3 };

namespace access_role {

// Exactly "owner", "editor" or "commenter" (byte for byte); any other text, "viewer" included, is the least role.
AccessRole from_text(std::string_view text);
std::string_view to_text(AccessRole role);
// A missing role is the least one too.
AccessRole from_optional(const std::optional<std::string>& text);

}  // namespace access_role

namespace resource_target {
struct Workspace {
  std::string id;
  std::string name;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};
struct Space {
  std::string id;
  std::string name;
  std::string workspace_name;
  friend bool operator==(const Space&, const Space&) = default;
};
struct Collection {
  std::string id;
  std::string name;
  std::string space_id;
  std::string space_name;
  std::string workspace_name;
  friend bool operator==(const Collection&, const Collection&) = default;
};
struct Document {
  std::string id;
  // The document list entry's title.
  std::string display_text;
  std::string workspace_name;
  // Set when the document lies in a collection.
  std::optional<std::string> collection_name;
  std::optional<std::string> space_name;
  friend bool operator==(const Document&, const Document&) = default;
};
}  // namespace resource_target

// Only the kind and the id decide anything; the names are for the dialog to show (empty when not found).
struct ResourceTarget {
  std::variant<resource_target::Workspace, resource_target::Space, resource_target::Collection,
               resource_target::Document>
      value;

  // "org", "space", "collection" or "document": the word of the REST paths and of AppState::effective_role_for.
  std::string_view kind_word() const;
  const std::string& id() const;

  friend bool operator==(const ResourceTarget&, const ResourceTarget&) = default;
};

}  // namespace app::state
