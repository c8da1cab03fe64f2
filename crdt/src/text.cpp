// Formatted text: format items mark where an attribute starts (value) or ends
// (null), and every edit places them exactly where JavaScript peers do, so
// that the same edits give the same items and bytes on both sides.
#include <algorithm>
#include <cassert>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "store.hpp"

namespace crdt {
namespace {

// Containers are converted with a stack of our own, at most `max_any_depth`
// deep: a peer decides how deep its JSON nests. Deeper values read as null,
// like text that does not parse.
Any any_from_json(const nlohmann::ordered_json& root) {
  auto scalar = [](const nlohmann::ordered_json& value) {
    if (value.is_boolean()) return Any::boolean(value.get<bool>());
    if (value.is_number()) return Any::number(value.get<double>());
    if (value.is_string()) return Any::string(value.get<std::string>());
    return Any::null();
  };
  if (!root.is_structured()) return scalar(root);
  struct Open {
    const nlohmann::ordered_json* json;
    nlohmann::ordered_json::const_iterator next;
    std::vector<std::string> keys;
    std::vector<Any> items;
  };
  std::vector<Open> open;
  open.push_back({&root, root.cbegin(), {}, {}});
  while (true) {
    Open& top = open.back();
    if (top.next == top.json->cend()) {
      Any done = top.json->is_array() ? Any::array(std::move(top.items)) : Any::object(std::move(top.keys), std::move(top.items));
      open.pop_back();
      if (open.empty()) return done;
      open.back().items.push_back(std::move(done));
      continue;
    }
    const auto at = top.next++;
    if (top.json->is_object()) top.keys.push_back(at.key());
    if (!at->is_structured()) {
      top.items.push_back(scalar(*at));
    } else if (open.size() >= static_cast<std::size_t>(max_any_depth)) {
      return Any::null();
    } else {
      open.push_back({&*at, at->cbegin(), {}, {}});  // `top` is not used after this
    }
  }
}

// JSON text as stored in format and embed items; what does not parse (a
// peer's "undefined") reads as null.
Any parse_json(const std::string& text) {
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return Any::null();
  return any_from_json(parsed);
}

bool is_object_like(const Any& value) {
  return value.kind() == Any::Kind::Object || value.kind() == Any::Kind::Array || value.kind() == Any::Kind::Bytes;
}

// A formatting value as held while walking a text. Peers compare objects by
// identity in some places: `identity` names the format item whose value
// object this is (see Store::shared_format_values); a caller's values have
// none.
struct AttrValue {
  Any value;
  std::optional<Id> identity;
};
using AttrList = std::vector<std::pair<std::string, AttrValue>>;

AttrList from_caller(const Attributes& attributes) {
  AttrList out;
  out.reserve(attributes.size());
  for (const auto& [key, value] : attributes) out.emplace_back(key, AttrValue{value, std::nullopt});
  return out;
}

// JavaScript's ===.
bool strict_equal(const AttrValue& a, const AttrValue& b) {
  if (is_object_like(a.value) || is_object_like(b.value)) return a.identity.has_value() && a.identity == b.identity;
  return a.value == b.value;
}

// JavaScript's === between two values that are distinct objects if objects
// at all (values read or given separately never share one).
bool strict_equal_values(const Any& a, const Any& b) {
  if (is_object_like(a) || is_object_like(b)) return false;
  if (a.kind() != b.kind()) return false;
  return a == b;
}

// An object-like value's own enumerable entries as JavaScript lists them.
std::vector<std::pair<std::string, Any>> flat_entries(const Any& value) {
  std::vector<std::pair<std::string, Any>> out;
  if (value.kind() == Any::Kind::Object) {
    for (const auto& [key, item] : js_object_entries(value)) out.emplace_back(*key, *item);
  } else if (value.kind() == Any::Kind::Array) {
    for (std::size_t i = 0; i < value.items().size(); ++i) out.emplace_back(std::to_string(i), value.items()[i]);
  } else if (value.kind() == Any::Kind::Bytes) {
    for (std::size_t i = 0; i < value.as_bytes().size(); ++i) out.emplace_back(std::to_string(i), Any::number(value.as_bytes()[i]));
  }
  return out;
}

// Equality of formatting values as peers decide it: equal primitives, or two
// objects (arrays and byte arrays included) with as many entries, each of the
// first's entries primitive and equal to the second's entry under its key.
bool equal_attrs(const Any& a, const Any& b) {
  if (!is_object_like(a) || !is_object_like(b)) return strict_equal_values(a, b);
  const auto left = flat_entries(a);
  const auto right = flat_entries(b);
  if (left.size() != right.size()) return false;
  for (const auto& [key, value] : left) {
    auto it = std::find_if(right.begin(), right.end(), [&](const auto& e) { return e.first == key; });
    if (it != right.end()) {
      if (!strict_equal_values(value, it->second)) return false;
    } else if (key == "length" && b.kind() != Any::Kind::Object) {
      // Arrays answer "length" without listing it.
      const auto length = static_cast<double>(b.kind() == Any::Kind::Array ? b.items().size() : b.as_bytes().size());
      if (!strict_equal_values(value, Any::number(length))) return false;
    } else {
      return false;  // absent: undefined, and the entry is not (nor is it held)
    }
  }
  return true;
}

// Keys in first-set order, as JavaScript's Map keeps them.
class AttrMap {
 public:
  const AttrValue* get(const std::string& key) const {
    auto it = find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void set(const std::string& key, AttrValue value) {
    auto it = find(key);
    if (it == entries_.end()) {
      entries_.emplace_back(key, std::move(value));
    } else {
      it->second = std::move(value);
    }
  }
  void erase(const std::string& key) {
    auto it = find(key);
    if (it != entries_.end()) entries_.erase(it);
  }
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, AttrValue>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, AttrValue>>::iterator find(const std::string& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  }
  std::vector<std::pair<std::string, AttrValue>>::const_iterator find(const std::string& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  }
  std::vector<std::pair<std::string, AttrValue>> entries_;
};

AttrValue format_value(const Item* item) {
  Any value = parse_json(std::get<ContentFormat>(item->content).json_value);
  const Id identity = is_object_like(value) ? item->parent->store->format_value_identity(item->id) : item->id;
  return {std::move(value), identity};
}
const std::string& format_key(const Item* item) { return std::get<ContentFormat>(item->content).key; }
bool is_format(const Item* item) { return std::holds_alternative<ContentFormat>(item->content); }

void update_current(AttrMap& attrs, const Item* item) {
  AttrValue value = format_value(item);
  if (value.value.kind() == Any::Kind::Null) {
    attrs.erase(format_key(item));
  } else {
    attrs.set(format_key(item), std::move(value));
  }
}

struct TextPosition {
  Item* left = nullptr;
  Item* right = nullptr;
  AttrMap attributes;

  void forward() {
    assert(right != nullptr);
    if (!right->deleted && is_format(right)) update_current(attributes, right);
    left = right;
    right = right->right;
  }
};

TextPosition find_text_position(Transaction& txn, Branch* branch, std::uint64_t index, OffsetKind kind) {
  Store& store = *branch->store;
  TextPosition pos;
  pos.right = branch->start;
  std::uint64_t count = index;
  while (pos.right != nullptr && count > 0) {
    Item* right = pos.right;
    if (!right->deleted) {
      if (is_format(right)) {
        update_current(pos.attributes, right);
      } else {
        const std::uint64_t units = right->units().in(kind);
        if (count < units) {
          const std::uint64_t cut = utf16_offset_in(right, count, kind);
          if (cut == 0) break;  // inside the first character: the position is before it
          store.get_item_clean_start(txn, {right->id.client, right->id.clock + cut});
          count = 0;
        } else {
          count -= units;
        }
      }
    }
    pos.left = right;
    pos.right = right->right;
  }
  return pos;
}

Item* insert_item(Transaction& txn, Branch* branch, TextPosition& pos, Content content) {
  Store& store = *branch->store;
  Item* item = new_local_item(store, branch, pos.left, pos.right, nullptr, std::move(content));
  store.integrate(txn, item, 0);
  pos.right = item;
  pos.forward();
  return item;
}

// A value taken from a format item keeps that item's object.
Item* insert_format(Transaction& txn, Branch* branch, TextPosition& pos, const std::string& key, const AttrValue& value) {
  Item* item = insert_item(txn, branch, pos, ContentFormat{key, value.value.to_json()});
  if (value.identity && is_object_like(value.value)) branch->store->shared_format_values[item->id] = *value.identity;
  return item;
}

const AttrValue* find_attr(const AttrList& attributes, const std::string& key) {
  for (const auto& [k, v] : attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

void set_attr(AttrList& attributes, const std::string& key, AttrValue value) {
  auto it = std::find_if(attributes.begin(), attributes.end(), [&](const auto& e) { return e.first == key; });
  if (it == attributes.end()) {
    attributes.emplace_back(key, std::move(value));
  } else {
    it->second = std::move(value);
  }
}

// Steps over deleted items and format items that already say what is wanted.
void minimize_attribute_changes(TextPosition& pos, const AttrList& attributes) {
  static const Any null_value = Any::null();
  while (pos.right != nullptr) {
    if (!pos.right->deleted) {
      if (!is_format(pos.right)) break;
      const AttrValue* wanted = find_attr(attributes, format_key(pos.right));
      if (!equal_attrs(wanted != nullptr ? wanted->value : null_value, format_value(pos.right).value)) break;
    }
    pos.forward();
  }
}

// Starts every attribute that differs from what is in force; returns what
// must be restored after the range.
AttrList insert_attributes(Transaction& txn, Branch* branch, TextPosition& pos, const AttrList& attributes) {
  AttrList negated;
  for (const auto& [key, value] : attributes) {
    const AttrValue* current = pos.attributes.get(key);
    AttrValue current_value = current != nullptr ? *current : AttrValue{Any::null(), std::nullopt};
    if (!equal_attrs(current_value.value, value.value)) {
      set_attr(negated, key, std::move(current_value));
      insert_format(txn, branch, pos, key, value);
    }
  }
  return negated;
}

void insert_negated_attributes(Transaction& txn, Branch* branch, TextPosition& pos, AttrList& negated) {
  while (pos.right != nullptr) {
    if (!pos.right->deleted) {
      if (!is_format(pos.right)) break;
      const AttrValue* want = find_attr(negated, format_key(pos.right));
      if (want == nullptr || !equal_attrs(want->value, format_value(pos.right).value)) break;
      const std::string key = format_key(pos.right);
      std::erase_if(negated, [&](const auto& e) { return e.first == key; });
    }
    pos.forward();
  }
  for (const auto& [key, value] : negated) insert_format(txn, branch, pos, key, value);
}

void insert_content(Transaction& txn, Branch* branch, TextPosition& pos, Content content, AttrList attributes) {
  // Attributes in force but not named end before the new content.
  for (const auto& [key, value] : pos.attributes.entries()) {
    if (find_attr(attributes, key) == nullptr) attributes.emplace_back(key, AttrValue{Any::null(), std::nullopt});
  }
  minimize_attribute_changes(pos, attributes);
  AttrList negated = insert_attributes(txn, branch, pos, attributes);
  insert_item(txn, branch, pos, std::move(content));
  insert_negated_attributes(txn, branch, pos, negated);
}

// After a deletion, format items left between the deleted range's ends may
// have become redundant: drop those that no longer change anything.
void cleanup_formatting_gap(Transaction& txn, Item* start, Item* current, const AttrMap& start_attributes,
                            AttrMap& current_attributes) {
  Store& store = *start->parent->store;
  Item* end = start;
  std::vector<std::pair<std::string, const Item*>> end_formats;
  while (end != nullptr && (!end->countable() || end->deleted)) {
    if (!end->deleted && is_format(end)) {
      const std::string& key = format_key(end);
      auto it = std::find_if(end_formats.begin(), end_formats.end(), [&](const auto& e) { return e.first == key; });
      if (it == end_formats.end()) {
        end_formats.emplace_back(key, end);
      } else {
        it->second = end;
      }
    }
    end = end->right;
  }
  bool reached_current = false;
  for (; start != end; start = start->right) {
    if (current == start) reached_current = true;
    if (start->deleted || !is_format(start)) continue;
    const std::string key = format_key(start);
    const AttrValue value = format_value(start);
    const AttrValue* found = start_attributes.get(key);
    const AttrValue start_value = found != nullptr ? *found : AttrValue{Any::null(), std::nullopt};
    auto end_it = std::find_if(end_formats.begin(), end_formats.end(), [&](const auto& e) { return e.first == key; });
    const bool overwritten = end_it == end_formats.end() || end_it->second != start;
    if (overwritten || strict_equal(start_value, value)) {
      store.delete_item(txn, start);
      const AttrValue* in_force = current_attributes.get(key);
      const AttrValue current_value = in_force != nullptr ? *in_force : AttrValue{Any::null(), std::nullopt};
      if (!reached_current && strict_equal(current_value, value) && !strict_equal(start_value, value)) {
        if (start_value.value.kind() == Any::Kind::Null) {
          current_attributes.erase(key);
        } else {
          current_attributes.set(key, start_value);
        }
      }
    }
    if (!reached_current && !start->deleted) update_current(current_attributes, start);
  }
}

Attributes attributes_of(const AttrMap& map) {
  Attributes out;
  for (const auto& [key, value] : map.entries()) out.emplace_back(key, value.value);
  return out;
}

}  // namespace

// Received edits can leave format items that change nothing: next to each
// other with the same key after a deletion, or anywhere in a text that
// received new format items. Peers delete those in a transaction of their own
// after the received one; doing the same keeps our bytes equal to theirs.
std::optional<FormattingCleanup> plan_formatting_cleanup(Store& store, const Transaction& txn,
                                                         const std::vector<Branch*>& changed) {
  const bool needed = std::any_of(changed.begin(), changed.end(), [](const Branch* b) {
    return (b->kind == TypeKind::Text || b->kind == TypeKind::XmlText) && b->has_formatting;
  });
  if (!needed) return std::nullopt;
  FormattingCleanup plan;
  auto add_full = [&](Branch* branch) {
    if (std::find(plan.full.begin(), plan.full.end(), branch) == plan.full.end()) plan.full.push_back(branch);
  };
  for (const auto& [client, after] : txn.after_state().clocks()) {
    const Clock before = txn.before_state().get(client);
    if (after == before) continue;
    const auto& structs = store.clients.at(client);
    for (std::size_t i = Store::find_index(structs, before); i < structs.size() && structs[i]->id.clock < after; ++i) {
      const Item* item = structs[i];
      if (!item->is_gc && !item->deleted && is_format(item)) add_full(item->parent);
    }
  }
  // The deletions in the order the transaction made them, as every peer walks them.
  for (const ClientId client : txn.delete_set().client_order()) {
    const auto& ranges = txn.delete_set().clients().at(client);
    auto found = store.clients.find(client);
    if (found == store.clients.end()) continue;
    const auto& structs = found->second;
    for (const auto& range : ranges) {
      if (range.clock >= store.get_state(client)) continue;
      for (std::size_t i = Store::find_index(structs, range.clock);
           i < structs.size() && structs[i]->id.clock < range.clock + range.length; ++i) {
        Item* item = structs[i];
        if (item->is_gc || item->parent == nullptr || !item->parent->has_formatting) continue;
        if (std::find(plan.full.begin(), plan.full.end(), item->parent) != plan.full.end()) continue;
        if (is_format(item)) {
          add_full(item->parent);
        } else {
          plan.gaps.push_back(std::max(item->id, Id{client, range.clock}, [](const Id& a, const Id& b) { return a.clock < b.clock; }));
        }
      }
    }
  }
  if (plan.full.empty() && plan.gaps.empty()) return std::nullopt;
  return plan;
}

void run_formatting_cleanup(Transaction& txn, Store& store, const FormattingCleanup& plan) {
  for (const Id& id : plan.gaps) {
    Item* item = store.get_item(id);
    // To the end of the run of deleted and uncounted items, then back over it:
    // of several format items for one key only the last one counts.
    while (item != nullptr && item->right != nullptr && (item->right->deleted || !item->right->countable())) item = item->right;
    std::vector<std::string> seen;
    while (item != nullptr && (item->deleted || !item->countable())) {
      if (!item->deleted && is_format(item)) {
        const std::string& key = format_key(item);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
          store.delete_item(txn, item);
        } else {
          seen.push_back(key);
        }
      }
      item = item->left;
    }
  }
  for (Branch* branch : plan.full) {
    Item* start = branch->start;
    AttrMap start_attributes;
    AttrMap current = start_attributes;
    for (Item* end = branch->start; end != nullptr; end = end->right) {
      if (end->deleted) continue;
      if (is_format(end)) {
        update_current(current, end);
      } else {
        cleanup_formatting_gap(txn, start, end, start_attributes, current);
        start_attributes = current;
        start = end;
      }
    }
  }
}

Any parse_json_value(const std::string& json) { return parse_json(json); }
bool equal_attr_values(const Any& a, const Any& b) { return equal_attrs(a, b); }

void Text::insert_formatted(std::uint64_t index, std::string_view utf8, const std::optional<Attributes>& attributes,
                            OffsetKind offsets) {
  if (utf8.empty()) return;
  Branch* branch = branch_;
  branch->store->transact(
      [&](Transaction& txn) {
        TextPosition pos = find_text_position(txn, branch, index, offsets);
        // Without attributes of its own the text takes the values in force.
        AttrList wanted = attributes ? from_caller(*attributes) : pos.attributes.entries();
        std::string valid = base::utf8::is_valid(utf8) ? std::string(utf8) : base::utf8::decode_lossy(utf8);
        const auto units = utf16_length(valid);
        insert_content(txn, branch, pos, ContentString{std::move(valid), units}, std::move(wanted));
      },
      std::nullopt, true);
}

EditResult Text::insert(std::uint64_t index, std::string_view utf8, const Attributes& attributes, OffsetKind offsets) {
  VARLO_TRY(check_attributes_argument(attributes));
  insert_formatted(index, utf8, attributes, offsets);
  return {};
}

EditResult Text::insert_embed(std::uint64_t index, Any value, const Attributes& attributes, OffsetKind offsets) {
  VARLO_TRY(check_value_argument("value", value, true));
  VARLO_TRY(check_attributes_argument(attributes));
  Branch* branch = branch_;
  branch->store->transact(
      [&](Transaction& txn) {
        TextPosition pos = find_text_position(txn, branch, index, offsets);
        insert_content(txn, branch, pos, ContentEmbed{value.to_json()}, from_caller(attributes));
      },
      std::nullopt, true);
  return {};
}

void Text::remove_formatted(std::uint64_t index, std::uint64_t length, OffsetKind offsets) {
  Branch* branch = branch_;
  branch->store->transact(
      [&](Transaction& txn) {
        Store& store = *branch->store;
        TextPosition pos = find_text_position(txn, branch, index, offsets);
        const AttrMap start_attributes = pos.attributes;
        Item* start = pos.right;
        std::uint64_t remaining = length;
        while (remaining > 0 && pos.right != nullptr) {
          Item* right = pos.right;
          if (!right->deleted && right->countable()) {
            const std::uint64_t units = right->units().in(offsets);
            if (remaining < units) {
              const std::uint64_t cut = utf16_offset_in(right, remaining, offsets);
              if (cut == 0) break;  // the range ends inside this item's first character
              store.get_item_clean_start(txn, {right->id.client, right->id.clock + cut});
              remaining = 0;
            } else {
              remaining -= units;
            }
            store.delete_item(txn, right);
          }
          pos.forward();
        }
        if (start != nullptr) cleanup_formatting_gap(txn, start, pos.right, start_attributes, pos.attributes);
      },
      std::nullopt, true);
}

EditResult Text::format(std::uint64_t index, std::uint64_t length, const Attributes& attributes, OffsetKind offsets) {
  VARLO_TRY(check_attributes_argument(attributes));
  if (length == 0) return {};
  Branch* branch = branch_;
  branch->store->transact(
      [&](Transaction& txn) {
        Store& store = *branch->store;
        TextPosition pos = find_text_position(txn, branch, index, offsets);
        if (pos.right == nullptr) return;
        const AttrList wanted = from_caller(attributes);
        minimize_attribute_changes(pos, wanted);
        AttrList negated = insert_attributes(txn, branch, pos, wanted);
        std::uint64_t remaining = length;
        while (pos.right != nullptr &&
               (remaining > 0 || (!negated.empty() && (pos.right->deleted || is_format(pos.right))))) {
          Item* right = pos.right;
          if (!right->deleted) {
            if (is_format(right)) {
              const std::string key = format_key(right);
              const AttrValue* want = find_attr(wanted, key);
              if (want != nullptr) {
                AttrValue value = format_value(right);
                if (equal_attrs(want->value, value.value)) {
                  std::erase_if(negated, [&](const auto& e) { return e.first == key; });
                } else {
                  if (remaining == 0) break;
                  set_attr(negated, key, std::move(value));
                }
                store.delete_item(txn, right);
              }
            } else {
              const std::uint64_t units = right->units().in(offsets);
              if (remaining < units) {
                const std::uint64_t cut = utf16_offset_in(right, remaining, offsets);
                if (cut > 0) store.get_item_clean_start(txn, {right->id.client, right->id.clock + cut});
                remaining = 0;
                if (cut == 0) break;
              } else {
                remaining -= units;
              }
            }
          }
          pos.forward();
        }
        if (remaining > 0) {
          // Past the end: the range is made up with newlines, formatted too, so
          // that the text reads the same here and on JavaScript peers.
          insert_item(txn, branch, pos, ContentString{std::string(remaining, '\n'), remaining});
        }
        insert_negated_attributes(txn, branch, pos, negated);
      },
      std::nullopt, true);
  return {};
}

std::vector<DeltaChunk> Text::to_delta() const {
  std::vector<DeltaChunk> chunks;
  AttrMap current;
  std::string pending;
  auto pack = [&] {
    if (pending.empty()) return;
    chunks.push_back({std::move(pending), attributes_of(current)});
    pending.clear();
  };
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (item->deleted) continue;
    if (const auto* text = std::get_if<ContentString>(&item->content)) {
      pending += text->utf8;
    } else if (const auto* embed = std::get_if<ContentEmbed>(&item->content)) {
      pack();
      chunks.push_back({parse_json(embed->json), attributes_of(current)});
    } else if (const auto* type = std::get_if<ContentType>(&item->content)) {
      pack();
      chunks.push_back({Shared(type->type.get()), attributes_of(current)});
    } else if (is_format(item)) {
      pack();
      update_current(current, item);
    }
  }
  pack();
  return chunks;
}

std::string XmlText::to_string() const { return xml_string(branch_); }

std::pair<std::string, std::string> format_tags(const Attributes& attributes, bool lone_halves) {
  // One tag per attribute, its entries (an object's keys, an array's or a
  // string's indices) as the tag's attributes; both sorted as JavaScript
  // sorts strings.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tags;
  for (const auto& [name, value] : attributes) {
    std::vector<std::pair<std::string, std::string>> entries;
    if (value.kind() == Any::Kind::Object) {
      for (const auto& [key, item] : js_object_entries(value)) entries.emplace_back(*key, item->to_js_string());
    } else if (value.kind() == Any::Kind::Array) {
      for (std::size_t i = 0; i < value.items().size(); ++i) entries.emplace_back(std::to_string(i), value.items()[i].to_js_string());
    } else if (value.kind() == Any::Kind::Bytes) {
      for (std::size_t i = 0; i < value.as_bytes().size(); ++i) entries.emplace_back(std::to_string(i), std::to_string(value.as_bytes()[i]));
    } else if (value.kind() == Any::Kind::String) {
      const std::string& s = value.as_string();
      for (std::uint64_t i = 0, units = utf16_length(s); i < units; ++i) entries.emplace_back(std::to_string(i), utf16_unit_at(s, i, lone_halves));
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return js_less(a.first, b.first); });
    tags.emplace_back(name, std::move(entries));
  }
  std::sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) { return js_less(a.first, b.first); });
  std::pair<std::string, std::string> out;
  for (const auto& [name, entries] : tags) {
    out.first += '<' + name;
    for (const auto& [key, value] : entries) out.first += ' ' + key + "=\"" + value + '"';
    out.first += '>';
  }
  for (auto it = tags.rbegin(); it != tags.rend(); ++it) out.second += "</" + it->first + '>';
  return out;
}

}  // namespace crdt
