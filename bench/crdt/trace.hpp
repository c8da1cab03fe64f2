// Replays an editing trace (sequential or concurrent) on crdt documents; shared
// by the crdt_trace program and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crdt_bench {

struct Patch {
  std::uint64_t position = 0;  // code points
  std::uint64_t delete_count = 0;
  std::string insert;
};

struct TraceTransaction {
  std::vector<std::size_t> parents;
  std::size_t agent = 0;
  std::vector<Patch> patches;
};

struct Trace {
  bool is_concurrent = false;
  std::string start_content;
  std::string end_content;
  std::size_t agents = 1;
  std::vector<TraceTransaction> transactions;
};

// Reads a gzip-compressed JSON trace; throws std::runtime_error on failure.
Trace load_trace(const std::string& path);

struct ReplayResult {
  bool ok = false;
  std::uint64_t patches = 0;
  double ms = 0;
  std::uint64_t update_bytes = 0;
  std::uint64_t doc_bytes = 0;
  double encode_ms = 0;
  double parse_ms = 0;       // warm, best of five
  double cold_parse_ms = 0;  // the first parse
  std::string final_text;
};

ReplayResult replay(const Trace& trace);

}  // namespace crdt_bench
