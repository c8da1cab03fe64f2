#include "seed.hpp"

#include "devserver/server.hpp"

#include <base/expected.hpp>

#include <nlohmann/json.hpp>

#include <fstream>
#include <initializer_list>
#include <sstream>

namespace devserver {
namespace {

using Json = nlohmann::json;

// Reads one object of text fields: the required ones must be strings, the optional ones
// strings when present, and no other key may appear.
std::expected<void, std::string> read_fields(const Json& object, const std::string& where,
                                             std::initializer_list<std::pair<const char*, std::string*>> required,
                                             std::initializer_list<std::pair<const char*, std::string*>> optional = {}) {
  if (!object.is_object()) return std::unexpected(where + ": expected an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const auto& list : {required, optional}) {
      for (const auto& [name, out] : list) {
        if (key != name) continue;
        known = true;
        if (!value.is_string()) return std::unexpected(where + "." + key + ": expected a string");
        *out = value.get<std::string>();
      }
    }
    if (!known) return std::unexpected(where + ": unknown key \"" + key + "\"");
  }
  for (const auto& [name, out] : required) {
    if (!object.contains(name)) return std::unexpected(where + ": missing \"" + name + "\"");
  }
  return {};
}

template <class T, class Read>
std::expected<void, std::string> read_list(const Json& root, const char* key, std::vector<T>& out, Read read) {
  const auto found = root.find(key);
  if (found == root.end()) return {};
  if (!found->is_array()) return std::unexpected(std::string(key) + ": expected an array");
  for (std::size_t i = 0; i < found->size(); ++i) {
    T item;
    VARLO_TRY(read((*found)[i], std::string(key) + "[" + std::to_string(i) + "]", item));
    out.push_back(std::move(item));
  }
  return {};
}

std::string state_error(const sqlite::Error& error) { return "cannot apply the seed: " + error.message; }

}  // namespace

std::expected<Seed, std::string> parse_seed(std::string_view json_text) {
  const auto root = Json::parse(json_text, nullptr, false);
  if (root.is_discarded()) return std::unexpected(std::string("the seed is not valid JSON"));
  if (!root.is_object()) return std::unexpected(std::string("the seed must be a JSON object"));
  for (const auto& [key, value] : root.items()) {
    if (key != "users" && key != "organizations" && key != "roles" && key != "memberships") {
      return std::unexpected("unknown key \"" + key + "\"");
    }
  }
  Seed seed;
  VARLO_TRY(read_list(root, "users", seed.users, [](const Json& item, const std::string& where, auto& user) {
    return read_fields(item, where, {{"id", &user.id}, {"name", &user.name}, {"email", &user.email}},
                       {{"picture", &user.picture}});
  }));
  VARLO_TRY(read_list(root, "organizations", seed.organizations,
                      [](const Json& item, const std::string& where, Seed::Org& org) {
                        return read_fields(item, where, {{"id", &org.id}, {"name", &org.name}, {"slug", &org.slug}});
                      }));
  VARLO_TRY(read_list(root, "roles", seed.roles, [](const Json& item, const std::string& where, Seed::Role& role) {
    return read_fields(item, where, {{"org_id", &role.org_id}, {"name", &role.name}, {"slug", &role.slug}});
  }));
  VARLO_TRY(read_list(root, "memberships", seed.memberships,
                      [](const Json& item, const std::string& where, Seed::Membership& membership) {
                        return read_fields(item, where,
                                           {{"org_id", &membership.org_id},
                                            {"user_id", &membership.user_id},
                                            {"role", &membership.role}});
                      }));
  return seed;
}

std::expected<Seed, std::string> read_seed(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot read the seed file " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  auto seed = parse_seed(text.str());
  if (!seed) return std::unexpected(path.string() + ": " + seed.error());
  return seed;
}

Seed demo_seed() {
  Seed seed;
  seed.users.push_back({std::string(kDemoUserId), "demo@example.com", "Demo User", ""});
  seed.organizations.push_back({std::string(kDemoOrgId), "Demo Workspace", "demo"});
  seed.memberships.push_back({std::string(kDemoOrgId), std::string(kDemoUserId), std::string(kOwnerRole)});
  return seed;
}

std::expected<void, std::string> apply_seed(State& state, const Seed& seed) {
  auto apply = [&]() -> sqlite::Result<void> {
    for (const auto& user : seed.users) VARLO_TRY(state.put_user(user));
    for (const auto& org : seed.organizations) VARLO_TRY(state.put_org(org.id, org.name, org.slug));
    for (const auto& role : seed.roles) {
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
    return {};
  };
  if (auto begun = state.begin(); !begun) return std::unexpected(state_error(begun.error()));
  if (auto applied = apply(); !applied) {
    state.rollback();
    return std::unexpected(state_error(applied.error()));
  }
  if (auto committed = state.commit(); !committed) {
    state.rollback();
    return std::unexpected(state_error(committed.error()));
  }
  return {};
}

}  // namespace devserver
