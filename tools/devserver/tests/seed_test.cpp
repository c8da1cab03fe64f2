// Seed files: what reads, what is refused with a message, and what applying one makes.
#include "seed.hpp"

#include "sync_peer.hpp"

#include <algorithm>
#include <chrono>

namespace devserver::testing {
namespace {

// Checks seeds in two stages: parsing JSON text into a seed value, then applying that value to a
// State opened on a temporary folder. The first test covers errors visible in the text alone, such
// as wrong types and missing or repeated fields. The second covers names that have to resolve to
// organisations, users and roles. Both run tables of texts with a fragment of the message each
// must give. In the second test all steps share one State, so each seed is applied on top of the
// earlier ones.
TEST(Seed, ReadsTheTestSeedAndRefusesBrokenOnes) {
  const auto seed = parse_seed(kSeed);
  ASSERT_TRUE(seed.has_value()) << seed.error();
  EXPECT_EQ(seed->users.size(), 4u);
  EXPECT_EQ(seed->users[1].picture, "http://127.0.0.1/b.png");
  EXPECT_EQ(seed->memberships[2].role, "viewer");

  struct Row {
    std::string text;
    std::string error;  // a part of the message
  };
  // An empty `error` marks text that must parse: "{}" shows that the lists may be left out, and a
  // null picture is accepted just as a missing one is.
  const std::vector<Row> rows = {
      {"{}", ""},
      {R"({"users": [{"id": "u", "name": "U", "email": "u@x", "picture": null}]})", ""},
      {"[", "not valid JSON"},
      {R"({"users": {}})", "expected a sequence"},
      {R"({"users": [{"id": "u", "name": "U"}]})", "missing field `email`"},
      {R"({"users": [{"id": 5, "name": "U", "email": "e"}]})", "expected a string"},
      {R"({"organizations": [{"id": "o", "name": "O", "slug": "o", "slug": "p"}]})", "duplicate field `slug`"},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_seed(row.text);
    if (row.error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << row.text << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value()) << row.text;
      EXPECT_NE(parsed.error().find(row.error), std::string::npos) << row.text << ": " << parsed.error();
    }
  }
}

TEST(Seed, ApplyingMakesMembershipsAndRefusesUnknownNames) {
  TempDir dir;
  auto state = State::open(dir.path());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_TRUE(state->is_new());
  ASSERT_TRUE(apply_seed(*state, *parse_seed(kSeed)).has_value());
  EXPECT_EQ(state->role_of(kOrgA, kVera).value(), "viewer");
  // Vera belongs to Acme only. The lookup itself succeeds, and the empty optional inside it means
  // "no role here", not a failure.
  EXPECT_EQ(state->role_of(kOrgB, kVera).value(), std::nullopt);
  const auto directory = state->directory(kOrgA).value();
  ASSERT_EQ(directory.invitations.size(), 1u);
  EXPECT_EQ(directory.invitations[0].email, "dan@example.com");
  EXPECT_EQ(directory.invitations[0].role_slug, "viewer");
  EXPECT_EQ(directory.invitations[0].created_at, "2026-01-02T03:04:05Z");
  // The seed names the default role by slug while the directory holds a role id, so the role is
  // looked up first. kSeed lists no roles, so "member" comes with the organisation.
  const auto member_role = std::find_if(directory.roles.begin(), directory.roles.end(),
                                        [](const OrgRole& role) { return role.slug == "member"; });
  ASSERT_NE(member_role, directory.roles.end());
  EXPECT_EQ(directory.default_role_id, member_role->id);
  EXPECT_EQ(state->directory(kOrgB).value().default_role_id, std::nullopt);
  ASSERT_TRUE(apply_seed(*state, demo_seed()).has_value());
  EXPECT_EQ(state->role_of(kDemoOrgId, kDemoUserId).value(), "owner");
  // Invitations without a date take the time the seed is applied.
  const auto undated = parse_seed(R"({"invitations": [{"org_id": "0b000000-0000-4000-8000-0000000000bb",
                                       "email": "eve@example.com", "role": "member"}]})");
  // The passed time is midnight of 2027-03-04 plus 5 hours, hence "2027-03-04T05:00:00Z" below.
  // The seed has no organisations of its own; it relies on Bravo already being in the state.
  ASSERT_TRUE(apply_seed(*state, *undated, std::chrono::sys_days{std::chrono::year{2027} / 3 / 4} + std::chrono::hours{5})
                  .has_value());
  EXPECT_EQ(state->directory(kOrgB).value().invitations.at(0).created_at, "2027-03-04T05:00:00Z");

  struct Row {
    std::string text;
    std::string error;
  };
  // Each text must parse, since the loop dereferences the result unchecked; the refusal has to
  // come from applying. The second row tries to make Alice an admin, so her role after the loop
  // shows whether a refused seed left a trace.
  const std::vector<Row> rows = {
      {R"({"memberships": [{"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "nobody", "role": "owner"}]})",
       "unknown user or organisation"},
      {R"({"memberships": [{"org_id": "0a000000-0000-4000-8000-0000000000aa",
           "user_id": "a0000000-0000-4000-8000-000000000001", "role": "admin"}]})",
       "has no role \"admin\""},
      {R"({"roles": [{"org_id": "nowhere", "name": "X", "slug": "x"}]})", "unknown organisation"},
      {R"({"invitations": [{"org_id": "nowhere", "email": "x@y", "role": "member"}]})", "unknown organisation"},
      {R"({"invitations": [{"org_id": "0a000000-0000-4000-8000-0000000000aa", "email": "x@y", "role": "admin"}]})",
       "has no role \"admin\""},
      {R"({"organizations": [{"id": "0a000000-0000-4000-8000-0000000000aa", "name": "Acme", "slug": "acme",
           "default_role": "admin"}]})",
       "has no role \"admin\""},
  };
  for (const auto& row : rows) {
    const auto applied = apply_seed(*state, *parse_seed(row.text));
    ASSERT_FALSE(applied.has_value()) << row.text;
    EXPECT_NE(applied.error().find(row.error), std::string::npos) << applied.error();
  }
  // A refused seed changes nothing.
  EXPECT_EQ(state->role_of(kOrgA, kAlice).value(), "owner");
}

}  // namespace
}  // namespace devserver::testing
