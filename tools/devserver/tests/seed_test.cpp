// Seed files: what reads, what is refused with a message, and what applying one makes.
#include "seed.hpp"

#include "sync_peer.hpp"

namespace devserver::testing {
namespace {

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
  EXPECT_EQ(state->role_of(kOrgB, kVera).value(), std::nullopt);
  ASSERT_TRUE(apply_seed(*state, demo_seed()).has_value());
  EXPECT_EQ(state->role_of(kDemoOrgId, kDemoUserId).value(), "owner");

  struct Row {
    std::string text;
    std::string error;
  };
  const std::vector<Row> rows = {
      {R"({"memberships": [{"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "nobody", "role": "owner"}]})",
       "unknown user or organisation"},
      {R"({"memberships": [{"org_id": "0a000000-0000-4000-8000-0000000000aa",
           "user_id": "a0000000-0000-4000-8000-000000000001", "role": "admin"}]})",
       "has no role \"admin\""},
      {R"({"roles": [{"org_id": "nowhere", "name": "X", "slug": "x"}]})", "unknown organisation"},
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
