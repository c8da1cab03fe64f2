// Column access by workspace role: the role context the members data brings, the rules an owner sets from the
// column menu, and what the view does when the sync handler reports a change of permissions.
#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "state/database_state.hpp"

namespace app::state {

namespace {

constexpr base::Logger kAccessLog{"app::state::database_state"};

}  // namespace

void DatabaseState::set_role_context(std::vector<sync_lib::OrgRoleEntry> new_roles, std::string role_slug) {
  roles = std::move(new_roles);
  my_role_slug = std::move(role_slug);
  column_access.is_owner = my_role_slug == "owner";
  const auto role = std::ranges::find(roles, my_role_slug, &sync_lib::OrgRoleEntry::slug);
  column_access.role_id = role == roles.end() ? std::nullopt : std::optional<std::string>(role->id);
  recompute_column_access();
}

void DatabaseState::set_column_rbac_rule(std::string_view role_id, std::string_view level) {
  if (!current_table || !column_menu_column_id) return;
  if (!controller) {
    kAccessLog.warn("Cannot set column RBAC rule: no database controller available");
    return;
  }
  // The flag follows the role the members data reported; a missing role context is no owner.
  if (!column_access.is_owner) {
    kAccessLog.warn("Cannot set column RBAC rule: only a workspace owner may change column access");
    return;
  }
  op_schema::Op op{op_schema::SetColumnRbacRule{current_table->id, *column_menu_column_id, std::string(role_id),
                                                std::string(level)}};
  if (auto submitted = controller->local_store()->submit_op(std::move(op), base::new_uuid_v4()); !submitted) {
    kAccessLog.error("Failed to set column RBAC rule: {}", submitted.error());
    return;
  }
  recompute_column_access();
}

void DatabaseState::refresh_rows_after_permission_change(std::string_view kind, std::string_view resource_id,
                                                         bool affects_user) {
  const bool is_document = kind == "document";
  if (affects_user && !is_document) {
    // The dispatch reloads the members data on this flag, which recomputes the access.
    if (!current_table) return;
    permissions_changed = true;
  }
  if (is_document && row_document_ids.contains(resource_id)) {
    kAccessLog.debug("Row permission changed for document {} — refreshing database rows", resource_id);
    refresh_rows();
  }
}

}  // namespace app::state
