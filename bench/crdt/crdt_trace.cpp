// Replays an editing trace and prints one JSON line with the figures; exits
// non-zero when the replayed text differs from the trace's end content.
// Usage: crdt_trace <trace.json.gz>
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "trace.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <trace.json.gz>\n", argv[0]);
    return 2;
  }
  try {
    const auto trace = crdt_bench::load_trace(argv[1]);
    const auto result = crdt_bench::replay(trace);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print(
        "{{\"ok\":{},\"patches\":{},\"ms\":{:.1f},\"update_bytes\":{},\"doc_bytes\":{},\"encode_ms\":{:.2f},"
        "\"parse_ms\":{:.2f},\"peak_rss_mb\":{:.1f},\"cold_parse_ms\":{:.2f}}}\n",
        result.ok, result.patches, result.ms, result.update_bytes, result.doc_bytes, result.encode_ms, result.parse_ms,
        static_cast<double>(usage.ru_maxrss) / 1024.0, result.cold_parse_ms);
    return result.ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "crdt_trace: %s\n", error.what());
    return 2;
  }
}
