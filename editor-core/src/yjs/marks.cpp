/*
 * Translates between the editor's marks and the formatting attributes of shared text, and writes a
 * run of text nodes into an existing shared text. The writer first changes only the characters
 * that differ, then sets formatting piece by piece over the final text. Offsets into the shared
 * text are UTF-8 bytes throughout, so they match the sizes of the strings compared here.
 */
#include <editor_core/yjs/marks.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::yjs {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The mark attribute text of one map entry.
std::string mark_attr_text(const crdt::Any& value) {
  using Kind = crdt::Any::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return value.as_bool() ? "true" : "false";
    case Kind::Number:
      // Infinity and NaN have no JSON number form and become "null".
      return std::isfinite(value.as_number()) ? crdt::number_to_js(value.as_number()) : "null";
    case Kind::BigInt:
      return std::to_string(value.as_big_int());
    case Kind::String:
      return value.as_string();
    default:
      return value.to_json();
  }
}

// Says whether a scalar switches a mark on without attributes. false, zero, null and strings do
// not; objects are handled by the caller.
bool gives_plain_mark(const crdt::Any& value) {
  using Kind = crdt::Any::Kind;
  switch (value.kind()) {
    case Kind::Bool:
      return value.as_bool();
    case Kind::Number:
      return value.as_number() != 0;
    case Kind::BigInt:
      return value.as_big_int() != 0;
    default:
      return false;
  }
}

}  // namespace

// A mark without attributes is stored as true, the form gives_plain_mark reads back; otherwise its
// attributes become an object of strings.
crdt::Any mark_attribute_value(const model::Mark& mark) {
  if (mark.attrs.empty()) return crdt::Any::boolean(true);
  std::vector<std::string> keys;
  std::vector<crdt::Any> values;
  for (const auto& [key, value] : mark.attrs) {
    keys.push_back(key);
    values.push_back(crdt::Any::string(value));
  }
  return crdt::Any::object(std::move(keys), std::move(values));
}

model::MarkList marks_from_attributes(const model::Schema& schema, const crdt::Attributes& attributes) {
  if (attributes.empty()) return {};
  std::vector<const std::pair<std::string, crdt::Any>*> sorted;
  sorted.reserve(attributes.size());
  for (const auto& entry : attributes) sorted.push_back(&entry);
  // Sorted by key so that the outcome does not depend on the order of the entries when several
  // name one mark type.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  const auto mark_types = schema.mark_types();
  std::vector<std::pair<std::size_t, model::Mark>> found;  // schema index, mark
  for (const auto* entry : sorted) {
    const std::string_view key = entry->first;
    // Cuts a suffix from the key: "link--ab" names the mark "link". Without "--", find returns
    // npos and the whole key is the name.
    const std::string_view name = key.substr(0, key.find("--"));
    auto type = std::find_if(mark_types.begin(), mark_types.end(), [&](const auto& t) { return t->name == name; });
    if (type == mark_types.end()) continue;
    const auto index = static_cast<std::size_t>(type - mark_types.begin());
    // The first key in sorted order that yields a mark wins, so "link" beats "link--ab". A null
    // value adds nothing to found and leaves the place open for a later key.
    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == index; })) continue;
    const crdt::Any& value = entry->second;
    if (gives_plain_mark(value)) {
      found.emplace_back(index, model::Mark::make(*type));
    } else if (value.kind() == crdt::Any::Kind::Object) {
      model::MarkAttrs attrs;
      for (std::size_t i = 0; i < value.keys().size(); ++i) attrs[value.keys()[i]] = mark_attr_text(value.items()[i]);
      found.emplace_back(index, model::Mark{*type, std::move(attrs)});
    }
  }
  // Back to schema order, as the loop above ran in key order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  model::MarkList marks;
  marks.reserve(found.size());
  for (auto& [index, mark] : found) marks.push_back(std::move(mark));
  return marks;
}

// keys collects the mark names of the new run and the non-null attribute keys of the old text, so
// formatting the run no longer has can be cleared below.
void sync_text_run(crdt::XmlText text, std::span<const model::Node> run) {
  std::string new_text;
  std::set<std::string> keys;
  for (const model::Node& node : run) {
    new_text += node.text_view();
    for (const model::Mark& mark : node.marks()) keys.insert(mark.name());
  }

  std::string old_text;
  for (const crdt::DeltaChunk& chunk : text.to_delta()) {
    if (const auto* string = std::get_if<std::string>(&chunk.insert)) old_text += *string;
    for (const auto& [key, value] : chunk.attributes) {
      if (value.kind() != crdt::Any::Kind::Null) keys.insert(key);
    }
  }

  // The common prefix and suffix in whole scalar values: equal bytes, cut back to where a
  // character starts (both texts share the bytes, so a boundary in one is one in both).
  const std::size_t limit = std::min(old_text.size(), new_text.size());
  // limit keeps the scan inside both strings, since this form of mismatch takes no end for the
  // second one.
  std::size_t prefix = std::mismatch(old_text.begin(), old_text.begin() + static_cast<std::ptrdiff_t>(limit),
                                     new_text.begin())
                           .first -
                       old_text.begin();
  while (prefix > 0 && prefix < old_text.size() && is_continuation_byte(old_text[prefix])) --prefix;
  while (prefix > 0 && prefix < new_text.size() && is_continuation_byte(new_text[prefix])) --prefix;
  const std::size_t suffix_limit = std::min(old_text.size() - prefix, new_text.size() - prefix);
  std::size_t suffix = 0;
  while (suffix < suffix_limit && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) {
    ++suffix;
  }
  while (suffix > 0 && is_continuation_byte(old_text[old_text.size() - suffix])) --suffix;

  // Removal comes first, so the insertion can use the same offset. For "abcd" against "abXd" the
  // prefix is 2 and the suffix 1: one byte goes at 2, then "X" enters at 2. Equal texts cause
  // neither call.
  if (old_text.size() - suffix > prefix) {
    text.remove(prefix, old_text.size() - suffix - prefix, crdt::OffsetKind::Utf8);
  }
  if (new_text.size() - suffix > prefix) {
    text.insert(prefix, std::string_view(new_text).substr(prefix, new_text.size() - suffix - prefix),
                crdt::OffsetKind::Utf8);
  }

  // Runs after the text edits, when the shared text lines up with the pieces of the run; position
  // advances in bytes to match OffsetKind::Utf8.
  std::uint64_t position = 0;
  for (const model::Node& node : run) {
    const std::string_view piece = node.text_view();
    // An empty piece covers no characters to format.
    if (piece.empty()) continue;
    crdt::Attributes attributes;
    for (const model::Mark& mark : node.marks()) attributes.emplace_back(mark.name(), mark_attribute_value(mark));
    // An explicit null clears a key this piece lacks. With bold "ab" followed by plain "cd", the
    // second piece gets bold set to null. An old key such as "link--ab" is not a mark name, so it
    // is cleared even where "link" is set.
    for (const std::string& key : keys) {
      if (!node.has_mark(key)) attributes.emplace_back(key, crdt::Any::null());
    }
    if (!attributes.empty()) text.format(position, piece.size(), attributes, crdt::OffsetKind::Utf8);
    position += piece.size();
  }
}

}  // namespace editor_core::yjs
