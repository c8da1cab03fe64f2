// Arbitrary bytes as updates to a fresh document (with and without garbage
// collection): the input is cut in up to three updates applied in turn, so
// that pending structs and their retries are reached; then local edits with
// arguments taken from the same bytes, and everything is read.
#include <cstdint>
#include <span>

#include "fuzz_edits.hpp"
#include "fuzz_reads.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool gc = (data[0] & 1) != 0;
  const std::size_t cut1 = size > 2 ? 2 + data[1] % (size - 1) : size;
  std::span<const std::uint8_t> input(data + 2, size - 2);
  crdt::Doc doc(crdt::DocOptions{1, gc});
  crdt_fuzz::observe_everything(doc);
  const std::size_t first = std::min(input.size(), cut1 - 2);
  const std::size_t second = first + (input.size() - first) / 2;
  (void)doc.apply_update(input.subspan(0, first));
  (void)doc.apply_update(input.subspan(first, second - first));
  (void)doc.apply_update(input.subspan(second));
  crdt_fuzz::run_local_edits(doc, input);
  crdt_fuzz::read_everything(doc);
  return 0;
}
