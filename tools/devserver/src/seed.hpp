// The people and organisations a data folder starts with, read from a JSON file:
//
//   {"users":         [{"id": "…", "name": "…", "email": "…", "picture": "…"}],
//    "organizations": [{"id": "…", "name": "…", "slug": "…"}],
//    "roles":         [{"org_id": "…", "name": "…", "slug": "…"}],
//    "memberships":   [{"org_id": "…", "user_id": "…", "role": "owner"}]}
//
// Every organisation has the roles "owner", "member" and "viewer"; "roles" adds others.
// A membership names its role by slug. Every list and `picture` may be left out; a key
// given twice is refused.
#pragma once

#include "state.hpp"

#include <op_schema/records.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace devserver {

struct Seed {
  struct Org {
    std::string id, name, slug;
  };
  struct Role {
    std::string org_id, name, slug;
  };
  struct Membership {
    std::string org_id, user_id, role;
  };
  std::vector<op_schema::UserProfile> users;
  std::vector<Org> organizations;
  std::vector<Role> roles;
  std::vector<Membership> memberships;
};

std::expected<Seed, std::string> parse_seed(std::string_view json_text);
std::expected<Seed, std::string> read_seed(const std::filesystem::path& path);

// One demo user who owns one demo workspace.
Seed demo_seed();

// Creates or updates everything the seed names, in one transaction.
std::expected<void, std::string> apply_seed(State& state, const Seed& seed);

}  // namespace devserver
