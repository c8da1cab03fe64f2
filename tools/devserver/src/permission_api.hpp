// The REST API of resource access: a workspace's, space's, collection's or document's
// access list (people and invitations), the count of grants it inherits, a batch of
// changes to the list, and role overrides. Reads need a role on the resource; grants and
// invitations an editor's or an owner's, who cannot give a role above their own; other
// changes an owner's (else 403). Each change of a batch succeeds or fails on its own.
//
// Thread-safety: none; the caller holds the state (SyncHub::change_access).
#pragma once

#include "access.hpp"
#include "rest_answer.hpp"
#include "state.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace devserver::permission_api {

using Answer = rest::Answer;

struct Call {
  std::string_view method;
  // The path's segments after its leading slash, percent-decoded ("api", "permissions", …).
  const std::vector<std::string>& segments;
  std::string_view body;
  // The signed-in caller.
  std::string_view user_id;
  // Dates new grants and overrides, "YYYY-MM-DDThh:mm:ssZ".
  std::string_view now;
};

// Whether the path is one of these routes (whatever the method).
bool is_permission_path(const std::vector<std::string>& segments);

// `changes` receives what the answer's change does beyond the state file.
Answer answer(State& state, const Call& call, access::Changes& changes);

}  // namespace devserver::permission_api
