// Column access set from the database view: the role context the members data brings, rules submitted from the
// column menu (by owners only), and the view's answer to a permission change the sync handler reports.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "state/database_state_fixture.hpp"
#include "sync_lib/op_log.hpp"

namespace app::state {
namespace {

using namespace test;
using ::testing::ElementsAre;

class DatabaseAccessTest : public DatabaseStateTest {
 protected:
  std::vector<sync_lib::OrgRoleEntry> workspace_roles = {{"r-owner", "Owner", "owner", true},
                                                          {"r-member", "Member", "member", true}};
  // The rules the log holds, as (column, role, level).
  std::vector<std::string> logged_rules() const {
    std::vector<std::string> rules;
    const auto log = sync_lib::local_store::load_op_log(*store).value();
    for (const auto& entry : log) {
      const auto& op = entry.entry.op;
      if (!op || !op->op) continue;
      if (const auto* rule = std::get_if<op_schema::SetColumnRbacRule>(&*op->op)) {
        EXPECT_EQ(rule->datasource_id, first_table);
        EXPECT_TRUE(base::is_uuid_text(entry.entry.undo_group_id));
        rules.push_back(fmt::format("{} {} {}", rule->column_id, rule->role_id, rule->access_level));
      }
    }
    return rules;
  }
};

TEST_F(DatabaseAccessTest, TheRoleContextSetsTheOwnerFlagAndTheRole) {
  load();
  struct Case {
    std::string slug;
    bool is_owner;
    std::optional<std::string> role_id;
  };
  const std::vector<Case> cases = {
      {"owner", true, "r-owner"},
      {"member", false, "r-member"},
      // No role has the slug: the rules of "default_role" apply.
      {"stranger", false, "default_role"},
  };
  for (const auto& [slug, is_owner, role_id] : cases) {
    SCOPED_TRACE(slug);
    state.set_role_context(workspace_roles, slug);
    EXPECT_EQ(state.roles, workspace_roles);
    EXPECT_EQ(state.my_role_slug, slug);
    EXPECT_EQ(state.column_access.is_owner, is_owner);
    EXPECT_EQ(state.column_access.role_id, role_id);
  }
}

TEST_F(DatabaseAccessTest, OnlyAnOwnerSubmitsARuleForTheMenusColumn) {
  load();
  const std::string secret = add_column("Secret", "text");
  state.reload();

  base::LogCapture capture("warn");
  // No column menu open: nothing.
  state.set_role_context(workspace_roles, "owner");
  state.set_column_rbac_rule("r-member", "hidden");
  // A member may not, whatever the view offered.
  state.column_menu_column_id = secret;
  state.set_role_context(workspace_roles, "member");
  state.set_column_rbac_rule("r-member", "view");
  EXPECT_TRUE(logged_rules().empty());

  // An owner's rule is logged as given and applies to the members at once.
  state.set_role_context(workspace_roles, "owner");
  state.set_column_rbac_rule("r-member", "hidden");
  EXPECT_THAT(logged_rules(), ElementsAre(fmt::format("{} r-member hidden", secret)));
  EXPECT_TRUE(state.undo_stack.empty());
  EXPECT_EQ(state.column_access.rules.size(), 1u);
  state.set_role_context(workspace_roles, "member");
  EXPECT_EQ(state.column_access.level_for(secret), AccessLevel::Hidden);

  state.controller.reset();
  state.set_column_rbac_rule("r-member", "edit");
  EXPECT_THAT(capture.lines(),
              ElementsAre("WARN app::state::database_state: Cannot set column RBAC rule: only a workspace owner may "
                          "change column access",
                          "WARN app::state::database_state: Cannot set column RBAC rule: no database controller "
                          "available"));
}

TEST_F(DatabaseAccessTest, APermissionChangeOnALoadedRowDocumentRefreshesTheRows) {
  load();
  const std::string first = add_row();
  state.reload();
  const std::string document_id = state.rows.front().document_id;
  add_row();
  state.selection = CellSelection{{first}, {"c"}, {first}};

  struct Step {
    std::string kind, id;
    bool affects_user;
    std::size_t rows;
    bool permissions_changed;
  };
  const std::vector<Step> steps = {
      {"document", "another-document", true, 1, false},
      {"collection", "c-1", false, 1, false},
      {"document", document_id, false, 2, false},
      {"collection", "c-1", true, 2, true},
  };
  for (const auto& [kind, id, affects_user, rows, permissions_changed] : steps) {
    SCOPED_TRACE(fmt::format("{} {}", kind, id));
    state.refresh_rows_after_permission_change(kind, id, affects_user);
    EXPECT_EQ(state.rows.size(), rows);
    EXPECT_EQ(state.permissions_changed, permissions_changed);
  }
  EXPECT_FALSE(state.selection);

  // With no table on screen the flag stays down.
  DatabaseState empty;
  empty.refresh_rows_after_permission_change("space", "s-1", true);
  EXPECT_FALSE(empty.permissions_changed);
}

}  // namespace
}  // namespace app::state
