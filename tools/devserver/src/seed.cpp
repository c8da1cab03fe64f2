/*
 * Turns a JSON text or file into a Seed and writes a Seed into the State. Reading goes from the
 * parsed document through one reader per list, and the first error ends it with a message that
 * gains context on the way up. Applying runs in one transaction and in a fixed order, because
 * later entries refer to users, organisations and roles that earlier ones create. Saved document
 * versions are read here but not written to the State: they stay in the Seed for the caller to
 * take.
 */
#include "seed.hpp"

#include "avatar.hpp"

#include "devserver/server.hpp"

#include <base/expected.hpp>
#include <base/json_reader.hpp>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace devserver {
namespace {

namespace json = base::json;
using json::Field;
using json::Presence;

// Reads the text fields of one record into `out`, in the order of `fields`.
template <std::size_t N>
std::expected<void, json::Error> read_text_fields(json::Value value, std::string_view expecting,
                                                  const std::array<Field, N>& fields,
                                                  const std::array<std::string*, N>& out) {
  // `fields` and `out` are matched by index alone, so a pointer in the wrong place fills the wrong
  // member without an error. An optional field left out leaves its target as it was, which is
  // empty for a fresh record.
  const auto values = VARLO_TRY(json::read_record(value, expecting, fields));
  for (std::size_t i = 0; i < N; ++i) {
    if (values[i]) *out[i] = std::string(VARLO_TRY(json::read_string(*values[i])));
  }
  return {};
}

// Reads an optional array of records with `read`.
template <class T, class Read>
std::expected<void, json::Error> read_list(std::optional<json::Value> list, std::vector<T>& out, Read read) {
  // A list left out counts as an empty one; a value of another kind is an error.
  if (!list) return {};
  if (list->kind() != json::Kind::Array) return std::unexpected(json::invalid_type(*list, "a sequence"));
  for (const auto element : list->elements()) {
    // Appended only once it has been read in full, so a failing element never enters `out`.
    T item;
    VARLO_TRY(read(element, item));
    out.push_back(std::move(item));
  }
  return {};
}

std::expected<Seed, json::Error> read_document(json::Value root) {
  // The order here fixes the indexes below: lists[0] is the users, lists[5] the versions. Add a
  // new list at the end or renumber them.
  static constexpr std::array kSeedFields{Field{"users", Presence::Optional}, Field{"organizations", Presence::Optional},
                                          Field{"roles", Presence::Optional}, Field{"memberships", Presence::Optional},
                                          Field{"invitations", Presence::Optional}, Field{"versions", Presence::Optional}};
  const auto lists = VARLO_TRY(json::read_record(root, "struct Seed", kSeedFields));
  Seed seed;
  VARLO_TRY(read_list(lists[0], seed.users, [](json::Value value, op_schema::UserProfile& user) {
    static constexpr std::array kFields{Field{"id"}, Field{"name"}, Field{"email"}, Field{"picture", Presence::Optional}};
    return read_text_fields(value, "struct User", kFields, {&user.id, &user.name, &user.email, &user.picture});
  }));
  VARLO_TRY(read_list(lists[1], seed.organizations, [](json::Value value, Seed::Org& org) {
    static constexpr std::array kFields{Field{"id"}, Field{"name"}, Field{"slug"},
                                        Field{"default_role", Presence::Optional}};
    return read_text_fields(value, "struct Organization", kFields, {&org.id, &org.name, &org.slug, &org.default_role});
  }));
  VARLO_TRY(read_list(lists[2], seed.roles, [](json::Value value, Seed::Role& role) {
    static constexpr std::array kFields{Field{"org_id"}, Field{"name"}, Field{"slug"}};
    return read_text_fields(value, "struct Role", kFields, {&role.org_id, &role.name, &role.slug});
  }));
  VARLO_TRY(read_list(lists[3], seed.memberships, [](json::Value value, Seed::Membership& membership) {
    static constexpr std::array kFields{Field{"org_id"}, Field{"user_id"}, Field{"role"}};
    return read_text_fields(value, "struct Membership", kFields,
                            {&membership.org_id, &membership.user_id, &membership.role});
  }));
  VARLO_TRY(read_list(lists[4], seed.invitations, [](json::Value value, Seed::Invitation& invitation) {
    static constexpr std::array kFields{Field{"org_id"}, Field{"email"}, Field{"role"},
                                        Field{"created_at", Presence::Optional}};
    return read_text_fields(value, "struct Invitation", kFields,
                            {&invitation.org_id, &invitation.email, &invitation.role, &invitation.created_at});
  }));
  VARLO_TRY(read_list(lists[5], seed.versions, [](json::Value value, Seed::Version& version) -> std::expected<void, json::Error> {
    static constexpr std::array kFields{Field{"document_id"}, Field{"version_number"}, Field{"created_at"},
                                        Field{"text"}};
    // Read by hand because read_text_fields takes texts only and the version number is an integer.
    const auto fields = VARLO_TRY(json::read_record(value, "struct Version", kFields));
    version.document_id = std::string(VARLO_TRY(json::read_string(*fields[0])));
    const std::int64_t number = VARLO_TRY(json::read_i64(*fields[1]));
    // Read as 64 bits first, so that 2147483648 is refused instead of wrapping round to a negative
    // version number.
    if (number < INT32_MIN || number > INT32_MAX) return std::unexpected(json::invalid_value(*fields[1], "i32"));
    version.version_number = static_cast<std::int32_t>(number);
    version.created_at = std::string(VARLO_TRY(json::read_string(*fields[2])));
    version.text = std::string(VARLO_TRY(json::read_string(*fields[3])));
    return {};
  }));
  return seed;
}

std::string state_error(const sqlite::Error& error) { return "cannot apply the seed: " + error.message; }

}  // namespace

// The two messages tell a text that is no JSON from JSON of the wrong shape. The Seed owns copies
// of its strings, so `json_text` may go once this returns.
std::expected<Seed, std::string> parse_seed(std::string_view json_text) {
  auto document = json::Document::parse(json_text);
  if (!document) return std::unexpected("the seed is not valid JSON: " + document.error().message);
  auto seed = read_document(document->root());
  if (!seed) return std::unexpected("the seed does not read: " + seed.error().message);
  return std::move(*seed);
}

std::expected<Seed, std::string> read_seed(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot read the seed file " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  auto seed = parse_seed(text.str());
  // Puts the path in front, as parse_seed does not know where its text came from.
  if (!seed) return std::unexpected(path.string() + ": " + seed.error());
  return seed;
}

Seed demo_seed() {
  Seed seed;
  // Filled by position, the e-mail before the name, whereas a seed file names its fields.
  seed.users.push_back({std::string(kDemoUserId), "demo@example.com", "Demo User",
                        std::string(avatar::kPrefix) + std::string(kDemoUserId) + ".png"});
  seed.organizations.push_back({std::string(kDemoOrgId), "Demo Workspace", "demo", std::string(kMemberRole)});
  seed.memberships.push_back({std::string(kDemoOrgId), std::string(kDemoUserId), std::string(kOwnerRole)});
  return seed;
}

std::string utc_stamp(std::chrono::system_clock::time_point at) {
  // Rounded down to the second: 12:00:59.9 is written as 12:00:59Z.
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", std::chrono::floor<std::chrono::seconds>(at));
}

std::expected<void, std::string> apply_seed(State& state, const Seed& seed, std::chrono::system_clock::time_point now) {
  const std::string today = utc_stamp(now);
  // Gathering the steps in a lambda lets each of them return early while the rollback stands in
  // one place below.
  auto apply = [&]() -> sqlite::Result<void> {
    for (const auto& user : seed.users) VARLO_TRY(state.put_user(user));
    for (const auto& org : seed.organizations) VARLO_TRY(state.put_org(org.id, org.name, org.slug));
    for (const auto& role : seed.roles) {
      // Looked up first, so that the error names the role at fault. Organisations must therefore
      // be stored before this loop.
      if (!VARLO_TRY(state.has_org(role.org_id))) {
        return std::unexpected(sqlite::Error{"role \"" + role.slug + "\" names an unknown organisation"});
      }
      VARLO_TRY(state.put_role(role.org_id, role.name, role.slug));
    }
    for (const auto& membership : seed.memberships) {
      if (!VARLO_TRY(state.has_user(membership.user_id)) || !VARLO_TRY(state.has_org(membership.org_id))) {
        return std::unexpected(sqlite::Error{"membership of " + membership.user_id + " in " + membership.org_id +
                                             " names an unknown user or organisation"});
      }
      VARLO_TRY(state.put_membership(membership.org_id, membership.user_id, membership.role));
    }
    // A second pass over the organisations, since a default role may be one that `roles` has only
    // just added.
    for (const auto& org : seed.organizations) {
      if (!org.default_role.empty()) VARLO_TRY(state.set_default_role(org.id, org.default_role));
    }
    for (const auto& invitation : seed.invitations) {
      if (!VARLO_TRY(state.has_org(invitation.org_id))) {
        return std::unexpected(sqlite::Error{"invitation of " + invitation.email + " names an unknown organisation"});
      }
      // `today` is taken once, so the undated invitations of one seed share a single stamp.
      VARLO_TRY(state.put_invitation(invitation.org_id, invitation.email, invitation.role,
                                     invitation.created_at.empty() ? today : invitation.created_at));
    }
    return {};
  };
  if (auto begun = state.begin(); !begun) return std::unexpected(state_error(begun.error()));
  if (auto applied = apply(); !applied) {
    state.rollback();
    return std::unexpected(state_error(applied.error()));
  }
  if (auto committed = state.commit(); !committed) {
    // A commit that fails is rolled back as well, so the State is not left inside an open
    // transaction.
    state.rollback();
    return std::unexpected(state_error(committed.error()));
  }
  return {};
}

}  // namespace devserver
