// Arbitrary bytes through the document-free update tools: merging (with
// itself and with a real update), diffing against the state vector it
// reports, and inspection; and a document's own update after local edits
// with arguments taken from the same bytes. What these produce must decode.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "fuzz_edits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  crdt::Doc other(crdt::DocOptions{5, true});
  other.get_text("t").insert(0, "abc");
  crdt_fuzz::run_local_edits(other, input);
  const auto real = other.encode_state_as_update();
  if (auto own = crdt::decode_update(real); !own) crdt_fuzz::fail("a document's own update does not decode:", own.error().message);

  auto decoded = crdt::decode_update(input);
  (void)crdt::parse_update_meta(input);
  auto vector = crdt::encode_state_vector_from_update(input);
  if (decoded.has_value() != vector.has_value()) std::abort();
  if (!decoded) return 0;

  for (const auto& pair : {std::vector<std::span<const std::uint8_t>>{input, input},
                           std::vector<std::span<const std::uint8_t>>{input, real},
                           std::vector<std::span<const std::uint8_t>>{real, input}}) {
    auto merged = crdt::merge_updates(pair);
    if (!merged || !crdt::decode_update(*merged)) std::abort();
  }
  auto diff = crdt::diff_update(input, *vector);
  if (!diff || !crdt::decode_update(*diff)) std::abort();
  const std::vector<std::uint8_t> empty_vector{0};
  auto whole = crdt::diff_update(input, empty_vector);
  if (!whole || !crdt::decode_update(*whole)) std::abort();
  return 0;
}
