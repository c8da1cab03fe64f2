// Encoding and decoding of log entries and of a large snapshot, each beside libprotobuf's
// generated code for the same schema and a plain copy of the same bytes, in one run.
// Compare the rows of one workload: ours / libprotobuf is the ratio that matters.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "op_schema/codec.hpp"
#include "op_schema/local_log_entry.hpp"
#include "sync_schema.pb.h"
#include "test_support.hpp"

namespace {


namespace pb = caldenmoor::sync;

// Builds two fixed workloads, a long run of log entries and one large snapshot, and times
// encoding, decoding and plain copying over them. Both are made from constant seeds on first use
// and then shared, so the rows of a workload work on the same data in each run. The bytes come
// from our encoder and libprotobuf has to parse them, so its rows also check that the two agree on
// the format. Each benchmark fetches its workload before its timed loop, which keeps the building
// out of the result.
std::string uuid(std::mt19937_64& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(36, '-');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The text starts as 36 hyphens and these four places are left alone, which gives groups of 8,
    // 4, 4, 4 and 12 digits.
    if (i != 8 && i != 13 && i != 18 && i != 23) text[i] = kHex[rng() % 16];
  }
  return text;
}

constexpr std::size_t kEntries = 100'000;

// 100k entries of every kind in turn, with the identifiers real entries carry.
struct LogWorkload {
  // The three vectors run in parallel: index i is the same entry as our struct, as its bytes and
  // as libprotobuf's message.
  std::vector<op_schema::LogEntry> entries;
  std::vector<std::vector<std::uint8_t>> encoded;
  std::vector<pb::LogEntry> peer_entries;
  std::size_t total_bytes = 0;
};

const LogWorkload& log_workload() {
  static const LogWorkload workload = [] {
    LogWorkload w;
    op_schema::testing::RandomRecords random(42, /*every_field=*/true);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i < kEntries; ++i) {
      op_schema::LogEntry entry;
      entry.schema_version = 1;
      entry.op_id = uuid(rng);
      entry.client_id = uuid(rng);
      // The remainder walks through the kinds in order and starts again after the last, so the
      // kinds' counts differ by at most one.
      entry.op = op_schema::Op{.op = random.kind(i % op_schema::op::kTags.size())};
      // The shift leaves the low 16 bits free for i. From entry 65,536 on, i carries into the bits
      // above, so the values keep rising and none repeats.
      entry.timestamp_hlc = (std::uint64_t{1734100000000} << 16) + i;
      entry.undo_group_id = "meta:" + uuid(rng);
      entry.user_id = uuid(rng);
      auto bytes = entry.encode();
      pb::LogEntry peer;
      // libprotobuf's copy is read from our bytes instead of being filled field by field, so both
      // sides hold the same content. Bytes it cannot parse end the run.
      if (!peer.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
      // The size has to be added before bytes is moved away below.
      w.total_bytes += bytes.size();
      w.entries.push_back(std::move(entry));
      w.encoded.push_back(std::move(bytes));
      w.peer_entries.push_back(std::move(peer));
    }
    return w;
  }();
  return workload;
}

// Takes the amounts for one pass and multiplies them by the passes. Rows of one workload hand in
// the same amounts, so their rates can be compared directly.
void report(benchmark::State& state, std::size_t items, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LogEntries_Encode_Ours(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    // Each result is a new buffer that is freed at once, so allocation is part of the time, as it
    // is in the libprotobuf and copying rows.
    for (const auto& entry : w.entries) benchmark::DoNotOptimize(entry.encode());
  }
  report(state, kEntries, w.total_bytes);
}

void BM_LogEntries_Encode_Libprotobuf(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    for (const auto& entry : w.peer_entries) benchmark::DoNotOptimize(entry.SerializeAsString());
  }
  report(state, kEntries, w.total_bytes);
}

void BM_LogEntries_Decode_Ours(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    for (const auto& bytes : w.encoded) {
      auto entry = op_schema::LogEntry::decode(bytes);
      // A failed decode would be quick and make the row look good, so it ends the run.
      if (!entry) std::abort();
      benchmark::DoNotOptimize(entry);
    }
  }
  report(state, kEntries, w.total_bytes);
}

void BM_LogEntries_Decode_Libprotobuf(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    for (const auto& bytes : w.encoded) {
      // A new message for each entry, so no storage is reused from the one before; our decoder
      // also starts from nothing each time.
      pb::LogEntry entry;
      if (!entry.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
      benchmark::DoNotOptimize(entry);
    }
  }
  report(state, kEntries, w.total_bytes);
}

// Baseline: allocate and copy each entry's bytes, the least any decoder or encoder does.
void BM_LogEntries_CopyBytes_Baseline(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    for (const auto& bytes : w.encoded) benchmark::DoNotOptimize(std::vector<std::uint8_t>(bytes));
  }
  report(state, kEntries, w.total_bytes);
}

// The operation-log value: the frame around each entry, both ways.
void BM_LocalLogEntries_EncodeDecode_Ours(benchmark::State& state) {
  const auto& w = log_workload();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kEntries; i += 1) {
      op_schema::LocalLogEntry local{.local_seq = i, .entry = w.entries[i], .server_cursor = i};
      auto value = local.encode();
      // Reads back the bytes just written, so one item here is a full round trip, not a single
      // encode or decode.
      auto decoded = op_schema::LocalLogEntry::decode(value);
      if (!decoded) std::abort();
      benchmark::DoNotOptimize(decoded);
    }
  }
  // The bytes reported are those of the entries alone, without the frame, so the rate refers to
  // the same amount as in the other log rows.
  report(state, kEntries, w.total_bytes);
}

// One push of all 100k entries.
void BM_PushOps_Encode_Ours(benchmark::State& state) {
  const auto& w = log_workload();
  // Put together before the loop, so only the encoding is timed.
  const op_schema::ClientMessage message{op_schema::PushOps{.ops = w.entries}};
  for (auto _ : state) benchmark::DoNotOptimize(message.encode());
  // Counts the sum of the entries' own sizes, not the size of the finished message; the
  // libprotobuf row does the same.
  report(state, kEntries, w.total_bytes);
}

void BM_PushOps_Encode_Libprotobuf(benchmark::State& state) {
  const auto& w = log_workload();
  pb::ClientMessage message;
  // Copies every entry into the message before timing starts, which leaves the shared workload
  // unchanged.
  for (const auto& entry : w.peer_entries) *message.mutable_push_ops()->add_ops() = entry;
  for (auto _ : state) benchmark::DoNotOptimize(message.SerializeAsString());
  report(state, kEntries, w.total_bytes);
}

// A snapshot of about 5 MB: 10k documents with two permissions and three tags each.
struct SnapshotWorkload {
  std::vector<std::uint8_t> bytes;
  std::size_t documents = 0;
};

// Identifiers fit together: each document names one of the 50 collections and the single
// organization, and its tags are slugs from the list of 200. One document may draw the same tag
// twice.
const SnapshotWorkload& snapshot_workload() {
  static const SnapshotWorkload workload = [] {
    std::mt19937_64 rng(9);
    op_schema::Snapshot snapshot;
    const std::string org = uuid(rng);
    snapshot.organizations.push_back({org, "Acme", "acme", "owner"});
    std::vector<std::string> collections;
    for (int i = 0; i < 50; ++i) {
      collections.push_back(uuid(rng));
      snapshot.collections.push_back({.id = collections.back(), .org_id = org, .name = "Collection " + std::to_string(i)});
    }
    for (int i = 0; i < 200; ++i) {
      snapshot.tags.push_back({.id = uuid(rng), .name = "Tag " + std::to_string(i), .slug = "tag-" + std::to_string(i),
                               .color = "#a0b0c0", .org_id = org});
    }
    for (int i = 0; i < 10'000; ++i) {
      // Initializers in braces are evaluated from left to right, so the order of the fields fixes
      // which random numbers each one gets; moving a field changes the data. Shifting right by 8
      // leaves 56 bits, so the times are never negative.
      op_schema::Document document{
          .id = uuid(rng), .collection_id = collections[rng() % collections.size()],
          .title = "Notes " + std::to_string(i),
          .preview = "Résumé of the body " + std::to_string(i),
          .created = static_cast<std::int64_t>(rng() >> 8), .modified = static_cast<std::int64_t>(rng() >> 8),
          .created_by = uuid(rng), .modified_by = uuid(rng), .owner_name = "Ann Example",
          .tags = {"tag-" + std::to_string(rng() % 200), "tag-" + std::to_string(rng() % 200),
                   "tag-" + std::to_string(rng() % 200)},
          .thumbnail_url = "https://a.example/t/" + uuid(rng),
          .thumbnail_modified = static_cast<std::int64_t>(rng() >> 8), .effective_role = "editor",
          .permission_source = "collection", .org_id = org, .doc_kind = "regular", .has_body_content = true};
      for (int p = 0; p < 2; ++p) {
        document.permissions.push_back({uuid(rng), "Bob", "bob@example.com", "viewer",
                                        static_cast<std::int64_t>(rng() >> 8)});
      }
      snapshot.documents.push_back(std::move(document));
      // Every fourth document gets a read state, 2,500 in all.
      if (i % 4 == 0) {
        // The id is read from the stored document, because the local one has just been moved from.
        snapshot.document_read_states.push_back({snapshot.documents.back().id, static_cast<std::int64_t>(rng() >> 8)});
      }
    }
    snapshot.current_user_id = uuid(rng);
    snapshot.org_cursors[org] = 123456;
    SnapshotWorkload w;
    // Counted before the snapshot is moved into the message on the next line.
    w.documents = snapshot.documents.size();
    w.bytes = op_schema::encode(op_schema::ServerMessage{std::move(snapshot)});
    return w;
  }();
  return workload;
}

void BM_Snapshot_Decode_Ours(benchmark::State& state) {
  const auto& w = snapshot_workload();
  for (auto _ : state) {
    // Decodes the whole message, so one pass creates and frees all 10,000 documents.
    auto message = op_schema::ServerMessage::decode(w.bytes);
    if (!message) std::abort();
    benchmark::DoNotOptimize(message);
  }
  // In units of 1,000,000 bytes; shown so that the snapshot's real size can be seen beside the
  // times.
  state.counters["MB"] = static_cast<double>(w.bytes.size()) / 1e6;
  report(state, w.documents, w.bytes.size());
}

void BM_Snapshot_Decode_Libprotobuf(benchmark::State& state) {
  const auto& w = snapshot_workload();
  for (auto _ : state) {
    pb::ServerMessage message;
    // Parses the very bytes our decoder reads; a parse that fails ends the run.
    if (!message.ParseFromArray(w.bytes.data(), static_cast<int>(w.bytes.size()))) std::abort();
    benchmark::DoNotOptimize(message);
  }
  report(state, w.documents, w.bytes.size());
}

void BM_Snapshot_CopyBytes_Baseline(benchmark::State& state) {
  const auto& w = snapshot_workload();
  for (auto _ : state) benchmark::DoNotOptimize(std::vector<std::uint8_t>(w.bytes));
  report(state, w.documents, w.bytes.size());
}

// The copying row comes first in each workload, followed by our rows with libprotobuf's next to
// them where there is one.
BENCHMARK(BM_LogEntries_CopyBytes_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogEntries_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogEntries_Encode_Libprotobuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogEntries_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogEntries_Decode_Libprotobuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalLogEntries_EncodeDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushOps_Encode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushOps_Encode_Libprotobuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot_CopyBytes_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot_Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snapshot_Decode_Libprotobuf)->Unit(benchmark::kMillisecond);

}  // namespace
