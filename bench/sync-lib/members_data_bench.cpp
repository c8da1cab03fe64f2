// Reading a members-data body of 5,000 members (and 50 pending grants, 10 roles) with the
// strict record reader, against nlohmann-json's DOM parse of the same body in the same
// run, which neither checks the records nor builds them. Aim: within 1.5 times of it.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sync_lib/members_data.hpp"

namespace {

// Doubled braces in the format strings come out as single JSON braces. Commas are written before
// every element but the first, which keeps the arrays valid for strict parsers.
std::string body() {
  std::string out = R"({"members":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) out += ',';
    // The picture placeholder has no quotes around it because its argument brings its own: member
    // 3 gets a bare null, member 4 a quoted address. Roles cycle through role-0 to role-9, the
    // same ten ids the roles array lists at the end.
    out += fmt::format(
        R"({{"user_id":"user-{0:06}","name":"Member Number {0}","email":"member{0}@example.com",)"
        R"("picture":{1},"role_id":"role-{2}","role_name":"Role {2}","role_slug":"role-{2}"}})",
        i, i % 3 == 0 ? "null" : fmt::format("\"https://img.example.com/{}.png\"", i), i % 10);
  }
  out += R"(],"pending_roles":[)";
  for (int i = 0; i < 50; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"id":"p-{0}","email":"invite{0}@example.com","role_id":"role-1","role_name":"Role 1",)"
                       R"("role_slug":"role-1","created_at":"2026-12-01T10:00:00Z"}})",
                       i);
  }
  out += R"(],"roles":[)";
  for (int i = 0; i < 10; ++i) {
    if (i > 0) out += ',';
    out += fmt::format(R"({{"id":"role-{0}","name":"Role {0}","slug":"role-{0}","is_built_in":{1}}})", i,
                       i < 3 ? "true" : "false");
  }
  out += R"(],"default_role_id":"role-1","caller_role_slug":"role-0"})";
  return out;
}

void BM_NlohmannDom(benchmark::State& state) {
  // Built once before the loop, so formatting the body is not timed.
  const auto text = body();
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  // Both benchmarks report bytes per second over the same text, so their throughputs compare
  // directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_DecodeMembersData(benchmark::State& state) {
  const auto text = body();
  for (auto _ : state) {
    auto decoded = sync_lib::sync_client::decode_members_data(text);
    // Stops the run if decoding fails or yields another number of members, so a quick failure
    // cannot pass for a good time. The number must follow the loop bound in body().
    if (!decoded || decoded->members.size() != 5000) std::abort();
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMembersData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
