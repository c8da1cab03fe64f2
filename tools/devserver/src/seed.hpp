// The people and organisations a data folder starts with, read from a JSON file:
//
//   {"users":         [{"id": "…", "name": "…", "email": "…", "picture": "…"}],
//    "organizations": [{"id": "…", "name": "…", "slug": "…", "default_role": "member"}],
//    "roles":         [{"org_id": "…", "name": "…", "slug": "…"}],
//    "memberships":   [{"org_id": "…", "user_id": "…", "role": "owner"}],
//    "invitations":   [{"org_id": "…", "email": "…", "role": "member", "created_at": "…"}],
//    "versions":      [{"document_id": "…", "version_number": 1, "created_at": "…", "text": "…"}]}
//
// Every organisation has the built-in roles "owner", "editor", "member" and "viewer"; "roles"
// adds others.
// A membership, an invitation (a role waiting for an e-mail address) and an
// organisation's role for newcomers name their role by slug. Every list, `picture`,
// `default_role` and `created_at` (default: when the seed is applied, as
// "YYYY-MM-DDThh:mm:ssZ") may be left out; a key given twice is refused.
#pragma once

#include "state.hpp"

#include <op_schema/records.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace devserver {

struct Seed {
  struct Org {
    std::string id, name, slug;
    std::string default_role;  // empty: none
  };
  struct Role {
    std::string org_id, name, slug;
  };
  struct Membership {
    std::string org_id, user_id, role;
  };
  struct Invitation {
    std::string org_id, email, role;
    std::string created_at;  // empty: when applied
  };
  std::vector<op_schema::UserProfile> users;
  std::vector<Org> organizations;
  std::vector<Role> roles;
  std::vector<Membership> memberships;
  // Saved texts of documents, served by the version history; kept only while the server runs.
  struct Version {
    std::string document_id;
    std::int32_t version_number = 0;
    std::string created_at;
    std::string text;
  };
  std::vector<Invitation> invitations;
  std::vector<Version> versions;
};

std::expected<Seed, std::string> parse_seed(std::string_view json_text);
std::expected<Seed, std::string> read_seed(const std::filesystem::path& path);

// One demo user who owns one demo workspace.
Seed demo_seed();

// `at` to the second as the devserver dates what it stores ("YYYY-MM-DDThh:mm:ssZ"): the
// invitations of a seed and those the account API makes share this one spelling.
std::string utc_stamp(std::chrono::system_clock::time_point at);

// Creates or updates everything the seed names, in one transaction; `now` dates the
// invitations that give no date.
std::expected<void, std::string> apply_seed(State& state, const Seed& seed,
                                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace devserver
