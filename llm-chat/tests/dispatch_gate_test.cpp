#include <llm_chat/dispatch_gate.hpp>

#include <base/log.hpp>
#include <runtime/runtime.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

namespace llm_chat {
namespace {

using nlohmann::json;

// Records every question in one list, so that a row states who was asked and in what order.
struct Journal {
  std::vector<std::string> asked;
};

// Grants everything by default, so that a row changes only the answer it is about. Each question
// is journalled before it is answered, except defers_to_server.
class RecordingAuthority final : public ToolAuthority {
 public:
  // Keeps only a reference, so the journal has to outlive the authority; the other two recorders
  // do the same.
  explicit RecordingAuthority(Journal& journal) : journal_(journal) {}

  bool admin = true;
  bool writes = true;
  ColumnAccess own_access = ColumnAccess::Edit;
  // No value means that the target does not exist, which the gate refuses with a different message
  // than a target in another workspace.
  std::optional<std::string> workspace = "ws";
  bool defers = false;

  bool is_workspace_admin(std::string_view principal, std::string_view workspace_id) override {
    journal_.asked.push_back(fmt::format("admin({},{})", principal, workspace_id));
    return admin;
  }
  bool can_write(std::string_view principal, std::string_view target) override {
    journal_.asked.push_back(fmt::format("write({},{})", principal, target));
    return writes;
  }
  ColumnAccess column_access(std::string_view principal, std::string_view database, std::string_view property) override {
    journal_.asked.push_back(fmt::format("column({},{},{})", principal, database, property));
    return own_access;
  }
  std::optional<std::string> target_workspace(std::string_view target) override {
    journal_.asked.push_back(fmt::format("target({})", target));
    return workspace;
  }
  // Left out of the journal, so the expected lists hold for both values of defers.
  bool defers_to_server() override { return defers; }

 private:
  Journal& journal_;
};

class RecordingConfirmer final : public ToolConfirmer {
 public:
  explicit RecordingConfirmer(Journal& journal) : journal_(journal) {}
  bool approve = true;
  // The question is journalled whether or not it is approved, so a declined call ends its list
  // with the confirmation.
  runtime::Task<bool> confirm(const ToolCall& call) override {
    journal_.asked.push_back("confirm(" + call.name + ")");
    co_return approve;
  }

 private:
  Journal& journal_;
};

class RecordingDispatcher final : public ToolDispatcher {
 public:
  explicit RecordingDispatcher(Journal& journal) : journal_(journal) {}
  runtime::Task<ToolCallOutcome> dispatch(std::string_view name, const json&) override {
    journal_.asked.push_back("dispatch(" + std::string(name) + ")");
    // Leaves the call id empty and server_enforced false. The expected outcomes carry "call-1" and
    // the authority's defers value, so the gate has to fill in both.
    co_return ToolCallOutcome{"ran", "", {}, std::nullopt, true, false};
  }

 private:
  Journal& journal_;
};

// One call through the gate. Without a refusal the call must be dispatched, and asked is the full
// list of questions in order, so an extra question fails the row just as a missing one does.
struct Row {
  std::string what;
  ToolCall call;
  std::function<void(ToolCallContext&, RecordingAuthority&, RecordingConfirmer&)> setup;
  std::optional<std::string> refusal;
  std::vector<std::string> asked;
};

ToolCall call(std::string name, json arguments) { return {"call-1", std::move(name), std::move(arguments)}; }
void nothing(ToolCallContext&, RecordingAuthority&, RecordingConfirmer&) {}

// The order is policy, confirmation, read-only or write access, target workspace, administrator
// rights and column access, then dispatch. The first refusal ends the list: with admin false,
// create_role stops after "confirm(create_role)" and "admin(p,ws)". Rules that do not concern a
// call ask nothing, so create_role, having no target, skips both the write and the target
// question.
TEST(DispatchGateTest, AppliesItsRulesInOrderAndAsksOnlyWhatEachNeeds) {
  // The gate classifies write and admin tools from these specs. A name that is not among them,
  // such as "mystery", is neither.
  const auto tools = std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs());
  const std::vector<Row> rows = {
      {"a read tool in the workspace", call("read_document", {{"document_id", "d1"}}), nothing, std::nullopt,
       {"confirm(read_document)", "target(d1)", "dispatch(read_document)"}},
      {"deny comes first, also when read-only", call("create_document", {{"title", "t"}}),
       [](auto& c, auto&, auto&) {
         // Both settings would refuse this write tool. The policy's message and the empty list
         // show that the policy is decided first, before even the confirmation.
         c.tool_policies["create_document"] = ToolPolicy::Deny;
         c.read_only = true;
       },
       "tool denied by permission policy", {}},
      {"an unknown policy value refuses like deny", call("read_document", {}),
       [](auto& c, auto&, auto&) { c.tool_policies["read_document"] = static_cast<ToolPolicy>(7); },
       "tool denied by permission policy", {}},
      {"allow skips the confirmation", call("read_document", {}),
       [](auto& c, auto&, auto&) { c.tool_policies["read_document"] = ToolPolicy::Allow; }, std::nullopt,
       {"dispatch(read_document)"}},
      {"declined", call("read_document", {}), [](auto&, auto&, auto& confirmer) { confirmer.approve = false; },
       "tool call declined by user", {"confirm(read_document)"}},
      {"read-only refuses a write tool without a target", call("create_document", {{"title", "t"}}),
       [](auto& c, auto&, auto&) { c.read_only = true; }, "read-only: write tools are not available in this context",
       {"confirm(create_document)"}},
      {"read-only lets read tools through", call("read_document", {}), [](auto& c, auto&, auto&) { c.read_only = true; },
       std::nullopt, {"confirm(read_document)", "dispatch(read_document)"}},
      {"no write access", call("replace_content", {{"document_id", "d1"}}),
       [](auto&, auto& authority, auto&) { authority.writes = false; },
       "read-only: you do not have write access to this target", {"confirm(replace_content)", "write(p,d1)"}},
      {"a numeric document id is no target, and database_id is not looked at",
       call("replace_content", {{"document_id", 3}, {"database_id", "db"}}), nothing, std::nullopt,
       {"confirm(replace_content)", "dispatch(replace_content)"}},
      {"database_id is the target without document_id", call("db_add_row", {{"database_id", "db"}}), nothing,
       std::nullopt, {"confirm(db_add_row)", "write(p,db)", "target(db)", "dispatch(db_add_row)"}},
      {"a target that does not exist", call("read_document", {{"document_id", "d1"}}),
       [](auto&, auto& authority, auto&) { authority.workspace.reset(); },
       "target does not exist or is outside the active workspace", {"confirm(read_document)", "target(d1)"}},
      {"a target in another workspace", call("read_document", {{"document_id", "d1"}}),
       [](auto&, auto& authority, auto&) { authority.workspace = "other"; }, "target is outside the active workspace",
       {"confirm(read_document)", "target(d1)"}},
      {"web_search is not compared with the workspace", call("web_search", {{"document_id", "d1"}}),
       [](auto&, auto& authority, auto&) { authority.workspace = "other"; }, std::nullopt,
       {"confirm(web_search)", "dispatch(web_search)"}},
      {"an unknown tool skips the write and admin rules, not the target rule", call("mystery", {{"document_id", "d1"}}),
       [](auto& c, auto& authority, auto&) {
         // Either setting would stop a tool of the matching class. This call still goes through,
         // as an unlisted name is in neither, and only its target is checked.
         c.read_only = true;
         authority.admin = false;
       },
       std::nullopt, {"confirm(mystery)", "target(d1)", "dispatch(mystery)"}},
      {"an admin tool asks for administrator rights", call("create_role", {{"name", "r"}}),
       [](auto&, auto& authority, auto&) { authority.admin = false; },
       "permission denied: workspace administrator rights required", {"confirm(create_role)", "admin(p,ws)"}},
      {"a capitalised access level", call("set_column_permission", {{"database_id", "db"}, {"property_id", "c"}, {"access_level", "Edit"}}),
       nothing, "invalid access level: must be hidden, view, or edit",
       {"confirm(set_column_permission)", "write(p,db)", "target(db)", "admin(p,ws)"}},
      {"granting more than one's own access",
       call("set_column_permission", {{"database_id", "db"}, {"property_id", "c"}, {"access_level", "edit"}}),
       [](auto&, auto& authority, auto&) { authority.own_access = ColumnAccess::View; },
       "cannot grant Edit access — your own access is View",
       {"confirm(set_column_permission)", "write(p,db)", "target(db)", "admin(p,ws)", "column(p,db,c)"}},
      {"granting one's own access", call("set_column_permission", {{"database_id", "db"}, {"property_id", "c"}, {"access_level", "view"}}),
       [](auto&, auto& authority, auto&) { authority.own_access = ColumnAccess::View; }, std::nullopt,
       {"confirm(set_column_permission)", "write(p,db)", "target(db)", "admin(p,ws)", "column(p,db,c)",
        "dispatch(set_column_permission)"}},
      {"no level check without every member as a string",
       call("set_column_permission", {{"database_id", "db"}, {"property_id", 5}, {"access_level", "Edit"}}), nothing,
       std::nullopt,
       {"confirm(set_column_permission)", "write(p,db)", "target(db)", "admin(p,ws)", "dispatch(set_column_permission)"}},
  };
  runtime::Runtime rt({.worker_threads = 0});
  for (const Row& row : rows) {
    // Deferring to the server must not change a decision or the order of questions. It shows only
    // in the outcome's server_enforced flag.
    for (const bool defers : {false, true}) {
      // A fresh journal for each run, since questions would otherwise add up across rows.
      Journal journal;
      auto authority = std::make_shared<RecordingAuthority>(journal);
      auto confirmer = std::make_shared<RecordingConfirmer>(journal);
      authority->defers = defers;
      ToolCallContext context{"ws", "p", {}, false};
      // Runs before the gate checks the call. The authority and confirmer are the same objects the
      // gate is given, so changes made here reach its answers.
      row.setup(context, *authority, *confirmer);
      const DispatchGate gate(authority, confirmer, std::make_shared<RecordingDispatcher>(journal), tools);
      const auto outcome = rt.block_on(gate.check(context, row.call));
      if (row.refusal) {
        // A refusal keeps the call id and the defers flag, with empty content, the reason as its
        // error and success false.
        EXPECT_EQ(outcome, (ToolCallOutcome{"", "call-1", {}, row.refusal, false, defers})) << row.what;
      } else {
        EXPECT_EQ(outcome, (ToolCallOutcome{"ran", "call-1", {}, std::nullopt, true, defers})) << row.what;
      }
      EXPECT_EQ(journal.asked, row.asked) << row.what;
    }
  }
}

// The permissive authority grants the write and admin questions and logs one warning for each.
// set_column_permission therefore gives two, write before admin, while its target and column
// questions add none. The warning for "mystery" comes from the gate itself, because an unlisted
// name never reaches those two questions.
TEST(DispatchGateTest, PermissiveAuthorityGrantsAndWarnsOncePerQuestion) {
  auto workspace = std::make_shared<SharedWorkspaceId>("ws");
  Journal journal;
  const DispatchGate gate(std::make_shared<PermissiveClientAuthority>(workspace), std::make_shared<AutoApprove>(),
                          std::make_shared<RecordingDispatcher>(journal),
                          std::make_shared<const std::vector<ToolSpec>>(registry_tool_specs()));
  // The principal is empty here, and the calls are still granted.
  const ToolCallContext context{"ws", "", {}, false};
  runtime::Runtime rt({.worker_threads = 0});
  const struct {
    ToolCall call;
    std::vector<std::string> warnings;
  } rows[] = {
      {call("create_role", {{"name", "r"}}),
       {"WARN llm_chat::authority: admin-gated tool dispatched under permissive client authority; authorization is "
        "enforced server-side by the inference proxy workspace_id=ws"}},
      {call("replace_content", {{"document_id", "d1"}}),
       {"WARN llm_chat::authority: write tool dispatched under permissive client authority; authorization is enforced "
        "server-side by the inference proxy target_id=d1"}},
      {call("mystery", {}),
       {"WARN llm_chat::dispatch_gate: tool call for a name not present in the registry reached the dispatch gate; it "
        "is not write/admin-classified locally and relies on backend enforcement tool=mystery"}},
      {call("set_column_permission", {{"database_id", "db"}, {"property_id", "c"}, {"access_level", "edit"}}),
       {"WARN llm_chat::authority: write tool dispatched under permissive client authority; authorization is enforced "
        "server-side by the inference proxy target_id=db",
        "WARN llm_chat::authority: admin-gated tool dispatched under permissive client authority; authorization is "
        "enforced server-side by the inference proxy workspace_id=ws"}},
  };
  for (const auto& row : rows) {
    // Created anew for each row, so that a row sees only the warnings of its own call.
    base::LogCapture capture("warn");
    const auto outcome = rt.block_on(gate.check(context, row.call));
    EXPECT_TRUE(outcome.success) << row.call.name;
    // This authority defers to the server, so even a call for an unlisted tool is flagged as
    // enforced there.
    EXPECT_TRUE(outcome.server_enforced);
    std::vector<std::string> lines;
    for (const auto& event : capture.events()) lines.push_back(event.line());
    EXPECT_EQ(lines, row.warnings) << row.call.name;
  }
  // A workspace switch takes effect through the shared holder.
  workspace->set("other");
  // The context still names "ws" while the holder now says "other". The authority reads the holder
  // when it is asked about the target, so the gate built earlier sees the two differ and refuses.
  EXPECT_EQ(rt.block_on(gate.check(context, call("read_document", {{"document_id", "d"}}))).error,
            "target is outside the active workspace");
}

// Parsing is case-sensitive but rendering is capitalised, so "View" from column_access_text cannot
// be parsed back. The ordering from Hidden to Edit is what makes levels comparable: for a caller
// with View, granting edit is above their own access and granting view is not.
TEST(ColumnAccessTest, ReadsLowerCaseAndRendersCapitalised) {
  EXPECT_EQ(parse_column_access("hidden"), ColumnAccess::Hidden);
  EXPECT_EQ(parse_column_access("view"), ColumnAccess::View);
  EXPECT_EQ(parse_column_access("edit"), ColumnAccess::Edit);
  EXPECT_EQ(parse_column_access("Edit"), std::nullopt);
  EXPECT_EQ(column_access_text(ColumnAccess::View), "View");
  EXPECT_LT(ColumnAccess::Hidden, ColumnAccess::View);
  EXPECT_LT(ColumnAccess::View, ColumnAccess::Edit);
}

}  // namespace
}  // namespace llm_chat
