// A fresh resume's Snapshot for a workspace of 10,000 documents in 100 collections (10
// spaces) with 1,000 grants: built from the state file and encoded, for a member who
// holds 100 of the grants and whose workspace role has an override on one space, so that
// every record's role walks up its collection and space.
// Baseline in the same run: the same Snapshot built without roles (the records, member
// counts and people alone), so that the ratio is what the roles add.
#include "materialise.hpp"
#include "snapshot.hpp"
#include "state.hpp"

#include <op_schema/codec.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace op_schema;

constexpr int kSpaces = 10;
constexpr int kCollections = 100;
constexpr int kDocuments = 10'000;
constexpr int kGrants = 1'000;
constexpr int kPeople = 10;
const std::string kOrg = "0a000000-0000-4000-8000-0000000000aa";

std::string id_of(char kind, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%c%07d-0000-4000-8000-000000000000", kind, number);
  return text;
}
std::string person(int number) { return id_of('u', number); }

void check(bool ok) {
  if (!ok) std::abort();
}

// The workspace, built once for both benchmarks.
devserver::State& workspace() {
  static devserver::State state = [] {
    std::string pattern = (fs::temp_directory_path() / "devserver-snapshot-bench-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr);
    auto opened = devserver::State::open(pattern);
    check(opened.has_value());
    auto& s = *opened;
    check(s.begin().has_value());
    check(s.put_org(kOrg, "Bench", "bench").has_value());
    for (int p = 0; p < kPeople; ++p) {
      check(s.put_user(UserProfile{person(p), "p" + std::to_string(p) + "@example.com", "Person " + std::to_string(p), ""})
                .has_value());
      check(s.put_membership(kOrg, person(p), p == 0 ? "owner" : "member").has_value());
    }
    std::uint64_t stamp = 1ull << 40;
    auto apply = [&](op::Variant op, int author) {
      LogEntry entry;
      entry.schema_version = 1;
      entry.op_id = id_of('o', static_cast<int>(stamp & 0xffffff));
      entry.client_id = "bench";
      entry.user_id = person(author);
      entry.timestamp_hlc = ++stamp;
      entry.op = Op{std::move(op)};
      check(devserver::apply_entry(s, kOrg, entry, person(author)).has_value());
    };
    for (int i = 0; i < kSpaces; ++i) apply(CreateSpace{id_of('s', i), kOrg, "Space " + std::to_string(i), "s", i}, 0);
    for (int i = 0; i < kCollections; ++i) {
      apply(CreateCollection{id_of('c', i), kOrg, id_of('s', i % kSpaces), "Collection " + std::to_string(i), "c", i, "Space"},
            0);
    }
    for (int i = 0; i < kDocuments; ++i) {
      apply(CreateDoc{id_of('d', i), id_of('c', i % kCollections), "Document " + std::to_string(i), kOrg, "regular"},
            i % kPeople);
    }
    // A tenth of the grants are the reader's (person 1), on documents and collections.
    for (int g = 0; g < kGrants; ++g) {
      const bool on_collection = g % 10 == 3;
      const std::string kind = on_collection ? "collection" : "document";
      const std::string id = on_collection ? id_of('c', g % kCollections) : id_of('d', (g * 7) % kDocuments);
      const devserver::GrantSubject subject{person(1 + g % (kPeople - 1)), {}};
      check(s.put_grant(kOrg, kind, id, subject, g % 2 == 0 ? "viewer" : "editor", "2026-01-01T00:00:00Z").has_value());
    }
    auto member = s.role_id_of_slug(kOrg, "member");
    check(member.has_value() && member->has_value());
    check(s.put_override(kOrg, "space", id_of('s', 0), **member, "viewer", "2026-01-01T00:00:00Z").has_value());
    check(s.commit().has_value());
    return std::move(*opened);
  }();
  return state;
}

void snapshot_bytes(benchmark::State& bench, devserver::SnapshotRoles roles) {
  auto& state = workspace();
  std::size_t bytes = 0;
  for (auto _ : bench) {
    auto snapshot = devserver::build_snapshot(state, person(1), roles);
    check(snapshot.has_value() && snapshot->documents.size() == kDocuments);
    bytes = encode(ServerMessage{*snapshot}).size();
    benchmark::DoNotOptimize(bytes);
  }
  bench.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FreshSnapshotWithoutRoles(benchmark::State& bench) { snapshot_bytes(bench, devserver::SnapshotRoles::Omitted); }
void BM_FreshSnapshotWithRoles(benchmark::State& bench) { snapshot_bytes(bench, devserver::SnapshotRoles::Included); }

BENCHMARK(BM_FreshSnapshotWithoutRoles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FreshSnapshotWithRoles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
