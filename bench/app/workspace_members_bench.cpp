// The members dialog and the role editor over a workspace of 5,000 members: the members data decoded, applied to
// the dialog, then a role member search over it with its candidates filtered against a role of 500 members, against
// decoding the same answer alone, in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "state/members_modal_state.hpp"
#include "state/preferences_modal_state.hpp"
#include "sync_lib/members_data.hpp"

namespace {

sync_lib::MembersData decode(const std::string& body) {
  return sync_lib::sync_client::decode_members_data(body).value();
}

constexpr int member_count = 5000;
constexpr int role_size = 500;

std::string members_body() {
  static const char* const first[] = {"Ann", "Jörg", "Émilie", "Bob", "Σοφία", "Li", "Annika", "Zoë"};
  nlohmann::json members = nlohmann::json::array();
  for (int i = 0; i < member_count; ++i) {
    nlohmann::json member = {{"user_id", "u" + std::to_string(i)},
                             {"name", std::string(first[i % 8]) + " Member " + std::to_string(i)},
                             {"role_id", i < role_size ? "r-ops" : "r-member"},
                             {"role_name", i < role_size ? "Ops" : "Member"},
                             {"role_slug", i < role_size ? "ops" : "member"}};
    if (i % 3 != 0) member["email"] = "person" + std::to_string(i) + "@Example.com";
    if (i % 5 == 0) member["picture"] = "https://example.com/p/" + std::to_string(i) + ".png";
    members.push_back(std::move(member));
  }
  nlohmann::json pending = nlohmann::json::array();
  for (int i = 0; i < 50; ++i) {
    pending.push_back({{"id", "p" + std::to_string(i)}, {"email", "invitee" + std::to_string(i) + "@example.com"},
                       {"role_id", "r-member"}, {"role_name", "Member"}, {"role_slug", "member"},
                       {"created_at", "2026-01-02T03:04:05Z"}});
  }
  nlohmann::json roles = nlohmann::json::array(
      {{{"id", "r-owner"}, {"name", "Owner"}, {"slug", "owner"}, {"is_built_in", true}},
       {{"id", "r-member"}, {"name", "Member"}, {"slug", "member"}, {"is_built_in", true}},
       {{"id", "r-ops"}, {"name", "Ops"}, {"slug", "ops"}, {"is_built_in", false}}});
  return nlohmann::json{{"members", std::move(members)},
                        {"pending_roles", std::move(pending)},
                        {"roles", std::move(roles)},
                        {"default_role_id", "r-member"},
                        {"caller_role_slug", "owner"}}
      .dump();
}

// The role editor as it stands when a search answers: the role's own members listed.
app::state::PreferencesModalState open_role_editor() {
  app::state::PreferencesModalState prefs = app::state::PreferencesModalState::open("w1");
  app::state::RoleEditor editor;
  editor.role_id = "r-ops";
  for (int i = 0; i < role_size; ++i) {
    editor.members.push_back({"u" + std::to_string(i), std::nullopt, "Member " + std::to_string(i), std::nullopt});
  }
  prefs.selected_role_id = editor.role_id;
  prefs.role_editor = std::move(editor);
  return prefs;
}

void DecodeOnly(benchmark::State& state) {
  const std::string body = members_body();
  for (auto _ : state) {
    auto data = decode(body);
    benchmark::DoNotOptimize(data);
  }
}

// Decoding, then what the dispatch does with the answer: the members dialog takes it, and a search for "ann"
// (the task's filter over the same members) lands in the role editor.
void ApplyAndSearch(benchmark::State& state) {
  const std::string body = members_body();
  const auto prefs_template = open_role_editor();
  std::size_t candidates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto prefs = prefs_template;
    auto modal = app::state::MembersModalState::open("w1", "Acme");
    state.ResumeTiming();
    auto data = decode(body);
    auto found = sync_lib::sync_client::role_member_search(data.members, "ann");
    modal.apply_members_data(std::move(data));
    prefs.apply_candidates(std::move(found));
    candidates = prefs.role_editor->candidates.size();
    benchmark::DoNotOptimize(modal);
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}

BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyAndSearch)->Unit(benchmark::kMillisecond);

}  // namespace
