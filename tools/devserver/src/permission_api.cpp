/*
 * Answers requests that read or change who may use a resource. answer resolves the resource and
 * the caller's role, gathers both in a Request and passes it to one handler, chosen by the path's
 * second segment, its length and the method. Handlers write grants and overrides to the state at
 * once, and collect in access::Changes what the caller has to pass on: operations, users whose
 * role may differ now, and new member counts. A failing state file ends a request with 500, while
 * a refused change in a batch is reported in that change's result.
 */
#include "permission_api.hpp"

#include <base/expected.hpp>
#include <base/unicode.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace devserver::permission_api {
namespace {

using Json = nlohmann::json;
using rest::body_texts;
using rest::json_answer;
using rest::malformed;
using rest::no_content;
using rest::text;

// Thresholds for the number access::rank gives a role: a caller passes when the rank is at least
// this high, so an owner can do whatever an editor can.
constexpr int kEditorRank = 2;
constexpr int kOwnerRank = 3;

// One request about one resource, with the caller's role on it.
struct Request {
  // Most members are references or views into the call and into locals of answer, so a Request
  // must not outlive that call.
  State& state;
  const Call& call;
  std::string_view kind;
  const std::string& id;
  const access::Resource& resource;
  const std::string& caller_role;
  access::Changes& changes;

  std::string resource_name() const { return std::string(kind) + " " + id; }
  std::optional<Answer> expect(std::string_view method) const {
    if (call.method != method) return text(405, "use " + std::string(method));
    return std::nullopt;
  }
  std::optional<Answer> owner_only(std::string_view method) const {
    // The method is tested before the role, so a wrong method gets 405 even from a caller who is
    // no owner.
    if (auto refused = expect(method)) return refused;
    if (access::rank(caller_role) < kOwnerRank) {
      return text(403, "only an owner can change the access to " + resource_name());
    }
    return std::nullopt;
  }
};

// Invitations are stored and looked up under this form, so " A@B " and "a@b" mean the same one.
// Inviting and removing must both go through it, or a removal would miss its invitation.
std::string address_of(std::string_view typed) {
  return base::unicode::to_lower(base::unicode::trim_white_space(typed));
}

Answer access_list(const Request& request) {
  REST_TRY(grants, request.state.grants_on(request.kind, request.id));
  Json list = Json::array();
  for (const auto& grant : grants) {
    list.push_back({{"user_id", rest::text_or_null(grant.user_id)}, {"email", grant.email},
                    {"name", rest::text_or_null(grant.name)}, {"picture", rest::text_or_null(grant.picture)},
                    {"role", grant.role}, {"granted_at", grant.granted_at}, {"pending", grant.is_pending}});
  }
  return json_answer(200, list);
}

// The grants on the levels above the resource, as far up as its space: the ones that
// decide a role where the resource itself has none.
Answer inherited_count(const Request& request) {
  // Level 0 of the chain is the resource itself, so counting starts at 1. For a document in a
  // collection in a space, with 2 grants on the collection and 3 on the space, the answer is 5.
  // Someone granted on both levels counts twice, and a resource with nothing above it gives 0.
  std::int64_t count = 0;
  const auto& chain = request.resource.chain;
  for (std::size_t level = 1; level < chain.size(); ++level) {
    REST_TRY(on_level, request.state.count_grants(chain[level].kind, chain[level].id));
    count += on_level;
  }
  return json_answer(200, {{"count", count}});
}

// One change of a batch: none when it applied, else why not.
sqlite::Result<std::optional<std::string>> apply_change(const Request& request, const Json& change) {
  using Failure = std::optional<std::string>;
  // Reads a text member of the change. A member of another JSON type counts as missing, so a
  // numeric "user_id" is answered with the message about what the change needs.
  auto member = [&](const char* key) -> std::optional<std::string> {
    const auto found = change.find(key);
    if (found == change.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto action = member("action").value_or("");
  const auto user_id = member("user_id");
  const auto email = member("email");
  const auto role = member("role");
  auto needs = [&](const char* keys) -> Failure {
    return "a \"" + action + "\" change needs " + keys;
  };
  // Dereferences role, so it may be called only after the action has made sure that there is one.
  // The word is checked first, because ranks are compared only between known roles.
  auto check_role = [&]() -> Failure {
    if (!access::is_role_word(*role)) return "unknown role \"" + *role + "\"";
    if (access::rank(*role) > access::rank(request.caller_role)) {
      return "an " + request.caller_role + " cannot give the role " + *role;
    }
    return std::nullopt;
  };
  auto& state = request.state;
  const auto& org_id = request.resource.org_id;
  auto no_entry = [&] { return Failure("user " + *user_id + " is not on the access list of " + request.resource_name()); };

  // Both actions write the same grant and differ in what they require: "update" needs an existing
  // entry, "grant" a member of the workspace. A "grant" to someone already listed replaces the
  // role.
  if (action == "grant" || action == "update") {
    if (!user_id || !role) return needs("\"user_id\" and \"role\"");
    if (auto refused = check_role()) return refused;
    const GrantSubject subject{*user_id, {}};
    // Read before the write below, because afterwards an entry exists in either case and the
    // choice between the two operations would be lost.
    const auto existing = VARLO_TRY(state.find_grant(request.kind, request.id, subject));
    if (action == "update" && !existing) return no_entry();
    if (action == "grant" && !VARLO_TRY(state.member_role(org_id, *user_id))) {
      return Failure("user " + *user_id + " is not a member of this workspace");
    }
    VARLO_TRY(state.put_grant(org_id, request.kind, request.id, subject, *role, request.call.now));
    if (existing) {
      // An entry that was there becomes an update for the other devices, a new one a share.
      request.changes.ops.emplace_back(op_schema::UpdateResourcePermission{std::string(request.kind), request.id, *user_id, *role});
    } else {
      request.changes.ops.emplace_back(op_schema::ShareResource{std::string(request.kind), request.id, *user_id, *role});
    }
    request.changes.users_with_new_roles.insert(*user_id);
    return Failure();
  }
  if (action == "remove") {
    if (!user_id) return needs("\"user_id\"");
    // The erase itself tells whether there was an entry, so a second removal of the same user in
    // one batch fails with a message.
    if (!VARLO_TRY(state.erase_grant(request.kind, request.id, GrantSubject{*user_id, {}}))) return no_entry();
    request.changes.ops.emplace_back(op_schema::RemoveResourcePermission{std::string(request.kind), request.id, *user_id});
    request.changes.users_with_new_roles.insert(*user_id);
    return Failure();
  }
  if (action == "invite" || action == "remove_pending") {
    if (!email || (action == "invite" && !role)) return needs(action == "invite" ? "\"email\" and \"role\"" : "\"email\"");
    // An invitation is keyed by address with an empty user id, the reverse of a member's grant. It
    // records no operation and no changed user, as no user id is known here.
    const GrantSubject subject{{}, address_of(*email)};
    if (action == "remove_pending") {
      if (!VARLO_TRY(state.erase_grant(request.kind, request.id, subject))) {
        return Failure("no invitation of " + subject.email + " to " + request.resource_name());
      }
      return Failure();
    }
    if (subject.email.find('@') == std::string::npos) return Failure("not an e-mail address: " + *email);
    if (auto refused = check_role()) return refused;
    VARLO_TRY(state.put_grant(org_id, request.kind, request.id, subject, *role, request.call.now));
    return Failure();
  }
  return Failure("unknown action \"" + action + "\"");
}

Answer batch(const Request& request) {
  // Parsing without exceptions turns a broken body into a discarded value, which is no object and
  // so gets the 400 below.
  const auto parsed = Json::parse(request.call.body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("changes") || !parsed["changes"].is_array()) {
    return malformed("\"changes\", a list");
  }
  const auto& changes = parsed["changes"];
  // Grants and invitations are an editor's to make, every other change an owner's.
  int needed = kEditorRank;
  // The whole list is scanned before anything is applied, so one "remove" among ten grants raises
  // the need to owner and an editor's batch is refused entire. Unknown actions and items that are
  // no objects raise it too, while an empty list stays at editor.
  for (const auto& change : changes) {
    const auto action = change.is_object() ? change.value("action", Json()) : Json();
    if (action != "grant" && action != "invite") needed = kOwnerRank;
  }
  if (access::rank(request.caller_role) < needed) {
    return text(403, needed == kOwnerRank ? "only an owner can change the access to " + request.resource_name()
                                          : "a " + request.caller_role + " cannot share " + request.resource_name());
  }
  // Compared with the count after the batch, so changes that cancel out send nothing: with 4
  // grants, one added and one removed leave 4.
  REST_TRY(count_before, request.state.count_grants(request.kind, request.id));
  Json results = Json::array();
  for (std::size_t index = 0; index < changes.size(); ++index) {
    // Stands as the error for an item that is no object; for an object the outcome of apply_change
    // replaces it, none meaning success.
    std::optional<std::string> failure = "a change is a JSON object";
    if (changes[index].is_object()) {
      REST_TRY(applied, apply_change(request, changes[index]));
      failure = std::move(applied);
    }
    results.push_back({{"index", index}, {"success", !failure}, {"error", failure ? Json(*failure) : Json(nullptr)}});
  }
  REST_TRY(count_after, request.state.count_grants(request.kind, request.id));
  // Member counts are noted for spaces and collections only; the count is the total after the
  // batch, not the difference.
  if (count_after != count_before && (request.kind == access::kSpace || request.kind == access::kCollection)) {
    request.changes.member_counts.push_back(
        {std::string(request.kind), request.id, static_cast<std::int32_t>(count_after)});
  }
  return json_answer(200, {{"results", std::move(results)}});
}

// Open to a caller with any role on the resource, since answer has already turned away those with
// none.
Answer overrides(const Request& request) {
  REST_TRY(rows, request.state.overrides_on(request.kind, request.id));
  Json list = Json::array();
  for (const auto& row : rows) {
    list.push_back({{"role_id", row.role_id}, {"role_name", row.role_name}, {"role_slug", row.role_slug},
                    {"permission_level", row.level}, {"granted_at", row.granted_at}});
  }
  return json_answer(200, list);
}

// Every holder of the role may now hold another role on the resource.
sqlite::Result<void> note_role_holders(const Request& request, std::string_view role_id) {
  for (auto& member : VARLO_TRY(request.state.role_members(role_id))) {
    request.changes.users_with_new_roles.insert(std::move(member.user_id));
  }
  return {};
}

// A null role_id means a new override, whose role comes from the body; otherwise the role comes
// from the path and the body holds at most the level.
Answer change_override(const Request& request, const std::string* role_id) {
  const bool is_new = role_id == nullptr;
  const std::string_view method = is_new ? "POST" : request.call.method == "DELETE" ? "DELETE" : "PUT";
  if (auto refused = request.owner_only(method)) return *refused;
  if (request.kind == access::kOrg) return text(400, "role overrides apply to spaces, collections and documents");
  std::string chosen_role, level;
  if (method != "DELETE") {
    const auto texts = is_new ? body_texts(request.call.body, {"role_id", "permission_level"})
                              : body_texts(request.call.body, {"permission_level"});
    if (!texts) return malformed(is_new ? "\"role_id\" and \"permission_level\"" : "\"permission_level\"");
    chosen_role = is_new ? (*texts)[0] : *role_id;
    // The level is the last text asked for in both cases: second after "role_id" for a new
    // override, the sole one for a PUT.
    level = texts->back();
    if (!access::is_role_word(level)) return text(400, "unknown permission level \"" + level + "\"");
  } else {
    chosen_role = *role_id;
  }
  const auto& org_id = request.resource.org_id;
  auto no_override = [&] {
    return text(404, "role " + chosen_role + " has no override on " + request.resource_name());
  };
  if (is_new) {
    // A new override must name a role of the resource's own organisation. PUT and DELETE skip this
    // lookup, as they need an override already in place and answer 404 without one.
    REST_TRY(role, request.state.find_role(org_id, chosen_role));
    if (!role) return text(400, "no role " + chosen_role + " in organisation " + org_id);
    if (auto put = request.state.put_override(org_id, request.kind, request.id, chosen_role, level, request.call.now); !put) {
      return rest::state_failure(put.error());
    }
  } else if (method == "PUT") {
    REST_TRY(was_there, request.state.update_override(request.kind, request.id, chosen_role, level));
    if (!was_there) return no_override();
  } else {
    REST_TRY(was_there, request.state.erase_override(request.kind, request.id, chosen_role));
    if (!was_there) return no_override();
  }
  // Runs for all three methods once the write has succeeded, since removing an override can change
  // a holder's role as much as setting one. The result holds no value, so REST_TRY, which unpacks
  // one, does not fit.
  if (auto noted = note_role_holders(request, chosen_role); !noted) return rest::state_failure(noted.error());
  if (is_new) return json_answer(201, {{"role_id", chosen_role}, {"permission_level", level}});
  return no_content();
}

}  // namespace

// Has to hold before answer is called, which reads segments 1 to 3 without testing the length.
bool is_permission_path(const std::vector<std::string>& segments) {
  return segments.size() >= 4 && segments.size() <= 5 && segments[0] == "api" &&
         (segments[1] == "permissions" || segments[1] == "role-permissions");
}

Answer answer(State& state, const Call& call, access::Changes& changes) {
  const auto& segments = call.segments;
  const auto kind = access::kind_word(segments[2]);
  if (kind.empty()) return text(404, "no kind of resource \"" + segments[2] + "\"");
  const std::string& id = segments[3];
  REST_TRY(resource, access::find_resource(state, kind, id));
  if (!resource) return text(404, "no " + std::string(kind) + " " + id);
  REST_TRY(caller_role, access::role_on(state, *resource, kind, call.user_id));
  if (!caller_role) return text(403, "no access to " + std::string(kind) + " " + id);
  // Set once the caller is known to have a role, so a refused request leaves the changes
  // untouched.
  changes.org_id = resource->org_id;
  const Request request{state, call, kind, id, *resource, *caller_role, changes};

  if (segments[1] == "permissions") {
    if (segments.size() == 4) {
      if (auto refused = request.expect("GET")) return *refused;
      return access_list(request);
    }
    if (segments[4] == "inherited-count") {
      if (auto refused = request.expect("GET")) return *refused;
      return inherited_count(request);
    }
    if (segments[4] == "batch") {
      if (auto refused = request.expect("POST")) return *refused;
      return batch(request);
    }
    return text(404, "not found");
  }
  // Without a fifth segment the path means the list of overrides: GET reads it, and
  // change_override turns away methods other than POST.
  if (segments.size() == 4) {
    if (call.method == "GET") return overrides(request);
    return change_override(request, nullptr);
  }
  // Tested here so that the refusal names both methods; change_override would treat anything but
  // DELETE as a PUT.
  if (call.method != "PUT" && call.method != "DELETE") return text(405, "use PUT or DELETE");
  return change_override(request, &segments[4]);
}

}  // namespace devserver::permission_api
