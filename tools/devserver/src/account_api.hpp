// The REST API's account routes: the user's workspaces, the search among a workspace's
// members, its members and invitations, its roles and preferences. Reads need a member of
// the workspace, changes an owner (else 403); built-in roles are neither renamed nor
// deleted (400); an e-mail address has at most one invitation per workspace. Failures
// are short plain texts, successes JSON (or no content).
//
// Thread-safety: none; the caller holds the state (SyncHub::with_accounts).
#pragma once

#include "rest_answer.hpp"
#include "state.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace devserver::account_api {

using Answer = rest::Answer;

struct Call {
  std::string_view method;
  // The path's segments after its leading slash, percent-decoded ("api", "orgs", …).
  const std::vector<std::string>& segments;
  // The query's values, percent-decoded: "q" and "org_id" of the user search.
  std::string_view query_q, query_org_id;
  std::string_view body;
  // The signed-in caller.
  std::string_view user_id;
  // Dates new invitations, "YYYY-MM-DDThh:mm:ssZ".
  std::string_view now;
};

// Whether the path is one of these routes (whatever the method).
bool is_account_path(const std::vector<std::string>& segments);

Answer answer(State& state, const Call& call);

}  // namespace devserver::account_api
