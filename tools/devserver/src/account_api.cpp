/*
 * Routes a request by its path segments and method to one handler and turns the outcome into an
 * HTTP answer. Control runs from answer, which looks up the caller's role in the organisation, to
 * org_route, a series of tests on the path's shape. is_account_path must have accepted the
 * segments first, since the code after it indexes them without checking their number. A changing
 * route tests the method, then the owner role, then the ids and the body, and writes to the state
 * last.
 */
#include "account_api.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace devserver::account_api {
namespace {

using Json = nlohmann::json;
using rest::body_texts;
using rest::json_answer;
using rest::malformed;
using rest::no_content;
using rest::state_failure;
using rest::text;
using rest::text_or_null;

// Used just in functions that return an Answer. fallback_role and is_last_owner return a
// sqlite::Result and so pass errors on by hand.
#define ACCOUNT_TRY REST_TRY

// Text made of blanks alone becomes empty, which the callers then refuse. The casts are needed
// because std::isspace is undefined for a negative char, as the bytes of accented UTF-8 letters
// can be.
std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
  return std::string(text);
}

// Works byte by byte: in the C locale an accented UTF-8 letter keeps its case, so a search finds
// it just as it was typed.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Answer workspaces(State& state, const Call& call) {
  // No membership check is needed, since the list is drawn from the caller's own id.
  ACCOUNT_TRY(orgs, state.orgs_of(call.user_id));
  Json list = Json::array();
  for (const auto& org : orgs) {
    list.push_back({{"org_id", org.id}, {"org_name", org.name}, {"org_slug", org.slug}, {"role_id", org.role_id},
                    {"role_name", org.role_name}, {"role_slug", org.role_slug}});
  }
  return json_answer(200, list);
}

Answer user_search(const Call& call, const OrgDirectory& directory) {
  // A member matches when the name or the address contains the text anywhere, so "ann" finds
  // "Joanna". Empty text is contained in every string and lists the whole directory.
  const std::string needle = ascii_lower(call.query_q);
  Json found = Json::array();
  for (const auto& member : directory.members) {
    if (ascii_lower(member.name).find(needle) == std::string::npos &&
        ascii_lower(member.email).find(needle) == std::string::npos) {
      continue;
    }
    found.push_back(
        {{"id", member.user_id}, {"name", member.name}, {"email", member.email}, {"picture", text_or_null(member.picture)}});
  }
  return json_answer(200, found);
}

Answer preferences(const OrgDirectory& directory, const std::string& caller_role) {
  Json roles = Json::array();
  for (const auto& role : directory.roles) {
    roles.push_back({{"id", role.id}, {"name", role.name}, {"slug", role.slug}, {"is_built_in", role.is_built_in},
                     {"member_count", role.member_count}});
  }
  // Null means that no default was chosen; invitations then still fall back to "member" through
  // fallback_role.
  const auto& default_role = directory.default_role_id;
  return json_answer(200, {{"roles", std::move(roles)},
                           {"default_role_id", default_role ? Json(*default_role) : Json(nullptr)},
                           {"caller_role_slug", caller_role}});
}

// The status depends on where the id came from: 404 for one in the path, 400 for one in the body.
Answer no_role(std::string_view role_id, std::string_view org_id, int status) {
  return text(status, "no role " + std::string(role_id) + " in organisation " + std::string(org_id));
}

// What an organisation gives a member whose role goes away, or an invitee offered none:
// its default role, else its built-in "member".
sqlite::Result<std::optional<std::string>> fallback_role(State& state, std::string_view org_id) {
  auto chosen = state.default_role_id(org_id);
  // A failure and a chosen role both go back as they are; an empty choice goes on to the built-in
  // role, which may be missing too.
  if (!chosen || *chosen) return chosen;
  return state.role_id_of_slug(org_id, kMemberRole);
}

// Whether taking `user_id` out of the owner role would leave the organisation without one.
sqlite::Result<bool> is_last_owner(State& state, std::string_view org_id, std::string_view user_id) {
  auto role = state.role_of(org_id, user_id);
  if (!role) return std::unexpected(role.error());
  // Someone who is not a member has no role, which also compares unequal, so the answer is false
  // and the caller can go on to its 404.
  if (*role != kOwnerRole) return false;
  auto owner_id = state.role_id_of_slug(org_id, kOwnerRole);
  if (!owner_id) return std::unexpected(owner_id.error());
  if (!*owner_id) return false;
  auto owner = state.find_role(org_id, **owner_id);
  if (!owner) return std::unexpected(owner.error());
  // The user is known to be an owner here, so a count of 1 is that user alone.
  return *owner && (*owner)->member_count <= 1;
}

// The routes under /api/orgs/{org}/, with the caller's role in it.
Answer org_route(State& state, const Call& call, const std::string& org_id, const std::string& caller_role) {
  const auto& segments = call.segments;
  // Skips "api", "orgs" and the organisation's id. For /api/orgs/o1/roles/r1/name there are 6
  // segments, so `rest` is 3, at(0) is "roles", at(1) "r1" and at(2) "name". With fewer than 3
  // segments the unsigned subtraction would wrap.
  const std::size_t rest = segments.size() - 3;
  auto at = [&](std::size_t index) -> const std::string& { return segments[3 + index]; };
  const bool is_owner = caller_role == kOwnerRole;
  // Gives an answer when the request is refused and nothing when it may go on, so callers return
  // whatever comes back.
  auto expect = [&](std::string_view method) -> std::optional<Answer> {
    if (call.method != method) return text(405, "use " + std::string(method));
    return std::nullopt;
  };
  // The method is tested before the role, so a plain member using the wrong method gets 405 and
  // not 403.
  auto owner_only = [&](std::string_view method) -> std::optional<Answer> {
    if (auto refused = expect(method)) return refused;
    if (!is_owner) return text(403, "only an owner can change organisation " + org_id);
    return std::nullopt;
  };

  if (rest == 1 && at(0) == "preferences-data-v2") {
    if (auto refused = expect("GET")) return *refused;
    ACCOUNT_TRY(directory, state.directory(org_id));
    return preferences(directory, caller_role);
  }
  if (rest == 3 && at(0) == "roles" && at(2) == "members") {
    if (auto refused = expect("GET")) return *refused;
    // role_members takes a role id without an organisation, so this lookup is what ties the id to
    // this one. It also makes an unknown id a 404 and not an empty list.
    ACCOUNT_TRY(role, state.find_role(org_id, at(1)));
    if (!role) return no_role(at(1), org_id, 404);
    ACCOUNT_TRY(members, state.role_members(role->id));
    Json list = Json::array();
    for (const auto& member : members) {
      list.push_back({{"user_id", member.user_id}, {"email", text_or_null(member.email)}, {"name", member.name},
                      {"picture", text_or_null(member.picture)}});
    }
    return json_answer(200, list);
  }
  if (rest == 1 && at(0) == "roles") {
    if (auto refused = owner_only("POST")) return *refused;
    const auto texts = body_texts(call.body, {"name"});
    if (!texts) return malformed("\"name\"");
    const std::string name = trimmed((*texts)[0]);
    if (name.empty()) return text(400, "a role needs a name");
    ACCOUNT_TRY(id, state.create_role(org_id, name));
    return json_answer(201, {{"id", id}, {"name", name}});
  }
  // DELETE on roles/{id} and PUT on roles/{id}/name share the checks that the role exists and is
  // not built in.
  if ((rest == 2 || rest == 3) && at(0) == "roles" && (rest == 2 || at(2) == "name")) {
    const bool is_rename = rest == 3;
    if (auto refused = owner_only(is_rename ? "PUT" : "DELETE")) return *refused;
    ACCOUNT_TRY(role, state.find_role(org_id, at(1)));
    if (!role) return no_role(at(1), org_id, 404);
    if (role->is_built_in) {
      return text(400, std::string("built-in roles cannot be ") + (is_rename ? "renamed" : "deleted"));
    }
    if (is_rename) {
      const auto texts = body_texts(call.body, {"name"});
      if (!texts) return malformed("\"name\"");
      const std::string name = trimmed((*texts)[0]);
      if (name.empty()) return text(400, "a role needs a name");
      if (auto renamed = state.rename_role(role->id, name); !renamed) return state_failure(renamed.error());
      return no_content();
    }
    // Its members and invitations go to the default role, or to "member" when the
    // default is the one that goes.
    ACCOUNT_TRY(default_id, state.default_role_id(org_id));
    // With r2 as the default, deleting r1 hands over to r2 and deleting r2 to "member". With no
    // default chosen it is "member" as well.
    std::optional<std::string> successor = default_id;
    if (!successor || *successor == role->id) {
      ACCOUNT_TRY(member_id, state.role_id_of_slug(org_id, kMemberRole));
      successor = member_id;
    }
    if (!successor) return text(409, "organisation " + org_id + " has no role to move the members to");
    if (auto deleted = state.delete_role(org_id, role->id, *successor); !deleted) return state_failure(deleted.error());
    return no_content();
  }
  if (rest == 1 && at(0) == "default-role") {
    if (auto refused = owner_only("PUT")) return *refused;
    const auto texts = body_texts(call.body, {"role_id"});
    if (!texts) return malformed("\"role_id\"");
    ACCOUNT_TRY(role, state.find_role(org_id, (*texts)[0]));
    if (!role) return no_role((*texts)[0], org_id, 400);
    if (auto set = state.set_default_role_id(org_id, role->id); !set) return state_failure(set.error());
    return no_content();
  }
  if (rest == 1 && at(0) == "members") {
    if (auto refused = owner_only("POST")) return *refused;
    const auto texts = body_texts(call.body, {"email", "role_id"});
    if (!texts) return malformed("\"email\" and \"role_id\"");
    const std::string email = trimmed((*texts)[0]);
    if (email.find('@') == std::string::npos) return text(400, "not an e-mail address: " + email);
    std::optional<std::string> role_id = (*texts)[1];
    // An empty role_id leaves the choice to the organisation.
    if (role_id->empty()) {
      ACCOUNT_TRY(fallback, fallback_role(state, org_id));
      role_id = fallback;
      if (!role_id) return text(400, "organisation " + org_id + " has no default role");
    }
    // Also run on the fallback id, so the invitation gets a role that find_role has confirmed.
    ACCOUNT_TRY(role, state.find_role(org_id, *role_id));
    if (!role) return no_role(*role_id, org_id, 400);
    if (auto invited = state.invite(org_id, email, role->id, call.now); !invited) return state_failure(invited.error());
    return json_answer(201, {{"email", email}, {"role_id", role->id}});
  }
  if ((rest == 2 || rest == 3) && at(0) == "members" && (rest == 2 || at(2) == "role")) {
    const bool is_change = rest == 3;
    if (auto refused = owner_only(is_change ? "PUT" : "DELETE")) return *refused;
    const std::string& user_id = at(1);
    // Stays empty for a removal, which the last-owner test below relies on.
    std::optional<OrgRole> role;
    if (is_change) {
      const auto texts = body_texts(call.body, {"role_id"});
      if (!texts) return malformed("\"role_id\"");
      ACCOUNT_TRY(found, state.find_role(org_id, (*texts)[0]));
      if (!found) return no_role((*texts)[0], org_id, 400);
      role = std::move(found);
    }
    ACCOUNT_TRY(last_owner, is_last_owner(state, org_id, user_id));
    // The last owner may be given the owner role again, since an owner then remains; a removal or
    // another role is refused.
    if (last_owner && !(role && role->slug == kOwnerRole)) {
      return text(400, "organisation " + org_id + " must keep an owner");
    }
    ACCOUNT_TRY(was_member, is_change ? state.set_member_role(org_id, user_id, role->id)
                                      : state.remove_member(org_id, user_id));
    if (!was_member) return text(404, "no member " + user_id + " in organisation " + org_id);
    return no_content();
  }
  if (rest == 2 && at(0) == "pending-roles") {
    if (auto refused = owner_only("DELETE")) return *refused;
    ACCOUNT_TRY(was_there, state.delete_invitation(org_id, at(1)));
    if (!was_there) return text(404, "no invitation " + at(1) + " in organisation " + org_id);
    return no_content();
  }
  // Paths with a known first word but an unknown shape end here, such as members/u1/x, because
  // is_account_path looks no further than that word.
  return text(404, "not found");
}

// The caller's own profile; a picture only when the user has one.
Answer profile(State& state, const Call& call) {
  ACCOUNT_TRY(people, state.people_known_to(call.user_id));
  // The caller is looked for among the people known to them, so that list has to include the
  // caller.
  const auto me = std::ranges::find(people, call.user_id, &op_schema::UserProfile::id);
  if (me == people.end()) return text(404, "no user " + std::string(call.user_id));
  nlohmann::json body{{"name", me->name}, {"email", me->email}};
  if (!me->picture.empty()) body["picture"] = me->picture;
  return json_answer(200, std::move(body));
}

}  // namespace

bool is_account_path(const std::vector<std::string>& segments) {
  if (segments.size() == 2 && segments[0] == "api" && segments[1] == "me") return true;
  if (segments.size() < 3 || segments[0] != "api") return false;
  if (segments.size() == 3 && segments[1] == "me" && segments[2] == "orgs") return true;
  if (segments.size() == 3 && segments[1] == "users" && segments[2] == "search") return true;
  // Requires a word after the organisation's id, because the lines below and org_route read
  // segments[3].
  if (segments[1] != "orgs" || segments.size() < 4) return false;
  static constexpr std::string_view kFirst[] = {"preferences-data-v2", "roles", "default-role", "members",
                                                "pending-roles"};
  if (segments.size() == 4 && segments[3] == "members-data") return false;
  return std::ranges::find(kFirst, segments[3]) != std::end(kFirst);
}

Answer answer(State& state, const Call& call) {
  const auto& segments = call.segments;
  if (segments[1] == "me") {
    if (call.method != "GET") return text(405, "use GET");
    if (segments.size() == 2) return profile(state, call);
    return workspaces(state, call);
  }
  // The search names its organisation in the query, the other routes in the path.
  const std::string org_id(segments[1] == "users" ? call.query_org_id : std::string_view(segments[2]));
  ACCOUNT_TRY(caller_role, state.role_of(org_id, call.user_id));
  // This one test covers both the search and org_route, so neither repeats it.
  if (!caller_role) return text(403, "not a member of organisation " + org_id);
  if (segments[1] == "users") {
    if (call.method != "GET") return text(405, "use GET");
    ACCOUNT_TRY(directory, state.directory(org_id));
    return user_search(call, directory);
  }
  return org_route(state, call, org_id, *caller_role);
}

}  // namespace devserver::account_api
