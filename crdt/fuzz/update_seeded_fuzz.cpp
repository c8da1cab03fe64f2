// Arbitrary bytes as an update to a document that already holds formatted
// text, nested types and deletions by two clients; then local edits go on,
// some with arguments taken from the same bytes.
#include <cstdint>
#include <span>

#include "fuzz_edits.hpp"
#include "fuzz_reads.hpp"

namespace {

void seed(crdt::Doc& doc) {
  crdt::Doc other(crdt::DocOptions{2, true});
  auto text = other.get_text("t");
  text.insert(0, "hello 😀 world");
  text.format(2, 6, {{"bold", crdt::Any::boolean(true)}});
  text.remove(1, 2);
  auto array = other.get_array("a");
  array.push({crdt::Any::number(1), crdt::Any::string("x")});
  crdt::Map(array.insert_type(1, crdt::TypeKind::Map).branch()).set("k", crdt::Any::null());
  other.get_map("m").set("a", crdt::Any::number(2));
  auto element = other.get_xml_fragment("x").insert_element(0, "p").value();
  element.insert_text(0).insert(0, "para");
  element.set_attribute("id", "1");
  (void)doc.apply_update(other.encode_state_as_update());
  doc.get_text("t").insert(0, "ab");
  doc.get_array("a").remove(0, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  crdt::Doc doc(crdt::DocOptions{1, size % 2 == 0});
  seed(doc);
  crdt_fuzz::observe_everything(doc);
  (void)doc.apply_update(std::span<const std::uint8_t>(data, size));
  auto text = doc.get_text("t");
  text.insert(text.length() / 2, "z", {{"italic", crdt::Any::boolean(true)}});
  if (text.length() > 1) text.remove(0, 1);
  auto array = doc.get_array("a");
  array.insert(array.length(), {crdt::Any::number(3)});
  crdt_fuzz::run_local_edits(doc, std::span<const std::uint8_t>(data, size));
  crdt_fuzz::read_everything(doc);
  return 0;
}
