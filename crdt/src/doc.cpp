/*
 * Implements reading and editing of texts, arrays and maps, and the document around them, on top
 * of a Store of linked items. An edit opens a transaction, finds its place in the branch's list,
 * cuts the item that straddles it, and then integrates new items or deletes existing ones. List
 * edits leave a marker, an item with the count of visible units before it, from which the next
 * search starts. Map entries hang off interned keys instead. Doc hands out typed roots, applies
 * updates from peers and encodes its state together with updates that still wait.
 */
#include "crdt/doc.hpp"

#include <algorithm>
#include <cassert>

#include "base/utf8.hpp"
#include "store.hpp"
#include "utf8_walk.hpp"

namespace crdt {
namespace {

Store& store_of(Branch* branch) { return *branch->store; }


template <typename Body>
void transact(Branch* branch, Body&& body) {
  // Edits made through the handles carry no origin. The last argument is true here as in
  // Doc::transact, while apply_update passes false.
  store_of(branch).transact(std::forward<Body>(body), std::nullopt, true);
}

// Where an insertion or deletion at a position happens: between `left` and
// `right`, with `index` visible units before `right`.
struct Position {
  Item* left = nullptr;
  Item* right = nullptr;
  // Kept in each kind of unit at once, so that a marker saved from it serves a later edit that
  // counts in another kind.
  Units index;
};

}  // namespace

Branch* typed_root(Store& store, std::string_view name, TypeKind kind) {
  // Edits of the root write its name: it must be one that peers read.
  Branch* branch = base::utf8::is_valid(name) ? store.root(name) : store.root(base::utf8::decode_lossy(name));
  // A root of unknown kind takes the kind of the first caller that asks for it. Asking for another
  // kind later trips the assertion where assertions are enabled.
  if (branch->kind == TypeKind::Unknown) branch->kind = kind;
  assert(branch->kind == kind && "a root type is read with the kind it was created with");
  return branch;
}

EditResult check_text_argument(std::string_view argument, std::string_view utf8) {
  if (base::utf8::is_valid(utf8)) return {};
  return std::unexpected(EditError{std::string(argument) + " is not valid UTF-8"});
}

// Callers run this before they open a transaction, so a refused value leaves the document as it
// was. Undefined is refused at the top for JSON alone; inside a container it passes.
EditResult check_value_argument(std::string_view argument, const Any& value, bool as_json) {
  if (as_json && value.kind() == Any::Kind::Undefined) {
    return std::unexpected(EditError{std::string(argument) + " is undefined"});
  }
  // Walked with a stack of our own: a caller's value may nest deeply. Each
  // entry is a value and the number of non-empty containers around it, the
  // count a reader limits.
  std::vector<std::pair<const Any*, std::size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    // Copied, not referenced: the pop, and the pushes further down, would leave a reference into
    // the vector dangling.
    const auto [at, depth] = todo.back();
    todo.pop_back();
    if (at->kind() == Any::Kind::String && !base::utf8::is_valid(at->as_string())) {
      return std::unexpected(EditError{std::string(argument) + " holds a string that is not valid UTF-8"});
    }
    // Scalars and empty containers stop here, so an empty container does not count towards the
    // depth.
    if (at->items().empty()) continue;
    // Only the binary form limits nesting: JSON texts are read without one.
    if (!as_json && depth + 1 >= static_cast<std::size_t>(max_any_depth)) {
      return std::unexpected(EditError{std::string(argument) + " nests deeper than peers read"});
    }
    for (const auto& key : at->keys()) {
      if (!base::utf8::is_valid(key)) {
        return std::unexpected(EditError{std::string(argument) + " holds a key that is not valid UTF-8"});
      }
    }
    for (const auto& item : at->items()) todo.emplace_back(&item, depth + 1);
  }
  return {};
}

EditResult check_attributes_argument(const Attributes& attributes) {
  for (const auto& [key, value] : attributes) {
    if (!base::utf8::is_valid(key)) return std::unexpected(EditError{"attributes hold a key that is not valid UTF-8"});
    // Attribute values are checked as JSON: undefined is refused and depth is not limited.
    if (auto checked = check_value_argument("attributes", value, true); !checked) return checked;
  }
  return {};
}

// UTF-16 offset inside a string item of `offset` units counted as `kind`;
// an offset inside a character rounds down to its start.
std::uint64_t utf16_offset_in(const Item* item, std::uint64_t offset, OffsetKind kind) {
  const auto* text = std::get_if<ContentString>(&item->content);
  // Nothing to convert for content that is not a string, for offsets already in UTF-16, or for
  // text in which each character is one byte.
  if (text == nullptr || kind == OffsetKind::Utf16 || text->utf16_length == text->utf8.size()) return offset;
  std::size_t byte = 0;
  std::uint64_t seen = 0;
  while (byte < text->utf8.size()) {
    const std::size_t width = utf8_width(static_cast<unsigned char>(text->utf8[byte]));
    const std::uint64_t step = kind == OffsetKind::Utf8 ? width : 1;
    // For "é" followed by U+1F600 and a UTF-8 offset of 3, the first character takes 2 bytes and
    // the second would reach 6, so the walk stops after "é" and the result is 1.
    if (seen + step > offset) break;
    seen += step;
    byte += width;
  }
  return utf16_length(std::string_view(text->utf8).substr(0, byte));
}

namespace {

// Starts at the cached position nearest before `index` and walks forward,
// cutting the item that straddles `index`. Positions count `kind` units.
Position find_position(Transaction& txn, Branch* branch, std::uint64_t index, OffsetKind kind) {
  Store& store = store_of(branch);
  Item* p = branch->start;
  Units p_index;
  // Position 0 begins at the start of the list, where there is nothing to walk, so the marker is
  // not consulted.
  if (branch->marker != nullptr && index > 0) {
    p = branch->marker;
    p_index = branch->marker_index;
    // The marker may lie beyond `index`. Walking left takes the units of each visible item off the
    // count, so `p_index` keeps telling how many visible units come before `p`.
    while (p != nullptr && p_index.in(kind) > index) {
      p = p->left;
      assert(p != nullptr);
      if (p->visible_countable()) p_index -= p->units();
    }
  }
  Position pos{p != nullptr ? p->left : nullptr, p, p_index};
  std::uint64_t count = index - p_index.in(kind);
  // Stops as soon as the count is used up, so deleted items at the position stay to its right. An
  // index beyond the end stops at the end of the list, with `right` null.
  while (pos.right != nullptr && count > 0) {
    Item* right = pos.right;
    if (right->visible_countable()) {
      Units units = right->units();
      if (count < units.in(kind)) {
        const std::uint64_t cut = utf16_offset_in(right, count, kind);
        if (cut == 0) break;  // inside the first character: the position is before it
        store.get_item_clean_start(txn, {right->id.client, right->id.clock + cut});
        // The cut leaves `right` with its first part, so its units must be read again. For index 3
        // in "hello", `right` becomes "hel", the position moves 3 units, and the next item is
        // "lo".
        units = right->units();
        count = 0;
      } else {
        count -= units.in(kind);
      }
      pos.index += units;
    }
    pos.left = right;
    pos.right = right->right;
  }
  return pos;
}

}  // namespace

// Builds an item without making it part of the document; the caller must pass it to
// store.integrate. Its clock is the store's present state for this client, so one item has to be
// integrated before the next is made, or both would get the same id. `parent_sub` is null for list
// items and the interned key for map entries.
Item* new_local_item(Store& store, Branch* parent, Item* left, Item* right, const std::string* parent_sub,
                     Content content) {
  Item* item = store.new_item();
  item->id = {store.client_id, store.get_state(store.client_id)};
  item->left = left;
  // The origin names the last unit of `left`, not its first, because an item can hold many units.
  // The right origin names the first unit of `right`. Peers use the two ids to place the item.
  item->origin = left != nullptr ? std::optional<Id>(left->last_id()) : std::nullopt;
  item->right = right;
  item->right_origin = right != nullptr ? std::optional<Id>(right->id) : std::nullopt;
  item->parent = parent;
  item->parent_sub = parent_sub;
  item->content = std::move(content);
  item->length = content_length(item->content);
  return item;
}

namespace {
Content content_of(Any value) {
  // Bytes become an item of their own kind; other values are packed as a list of one.
  if (value.kind() == Any::Kind::Bytes) return ContentBinary{value.as_bytes()};
  ContentAny content;
  content.values.push_back(std::move(value));
  return content;
}
}  // namespace

// The kind and name are set twice, on the content and on the branch it owns. Moving the content
// moves the pointer and not the branch, so callers may take the raw Branch pointer first and use
// it after the move.
Content type_content(Store& store, TypeKind kind, std::string_view node_name) {
  ContentType content;
  content.kind = kind;
  content.node_name = std::string(node_name);
  content.type.reset(store.new_branch());
  content.type->kind = kind;
  content.type->node_name = std::string(node_name);
  return content;
}

// Reads one element of an item. `index` must be below the item's length, which is not checked
// here; kinds of length one ignore it. Deleted and format content give a default Any.
Value value_at(const Item* item, std::uint64_t index) {
  switch (item->content.index()) {
    case 1: return Any::string(std::get<ContentJson>(item->content).values[index]);
    // A string in a list counts, and reads, one UTF-16 unit per element.
    case 3: return Any::string(utf16_unit_at(std::get<ContentString>(item->content).utf8, index));
    case 2: return Any::bytes(std::get<ContentBinary>(item->content).bytes);
    case 4: return Any::string(std::get<ContentEmbed>(item->content).json);
    case 6: return Shared(std::get<ContentType>(item->content).type.get());
    case 7: return std::get<ContentAny>(item->content).values[index];
    case 8: return Any::string(std::get<ContentDoc>(item->content).guid);
    default: return Any{};
  }
}

TypeKind Shared::kind() const { return branch_->kind; }
std::uint64_t Shared::revision() const {
  // The next change must show as a new number to whoever has just read this one.
  branch_->store->revision_observed.store(true, std::memory_order_relaxed);
  return branch_->revision;
}

std::string Shared::to_json() const {
  // Nested types can be as deep as a peer makes them: the walk keeps a stack
  // of pieces still to write instead of recursing.
  using Piece = FormPiece;
  // JSON of one element of a list or map; none for undefined.
  auto value_piece = [](const Item* item, std::uint64_t index) -> std::optional<Piece> {
    // A nested document is written as an empty object, whereas value_at would give its guid.
    if (std::holds_alternative<ContentDoc>(item->content)) return Piece{std::string("{}")};
    Value value = value_at(item, index);
    // A nested type goes back as a branch to expand later, which is what keeps this walk from
    // recursing.
    if (const auto* shared = std::get_if<Shared>(&value)) return Piece{static_cast<const Branch*>(shared->branch())};
    const Any& any = std::get<Any>(value);
    if (any.kind() == Any::Kind::Undefined) return std::nullopt;
    return Piece{any.to_json()};
  };
  return write_form(branch_, [&](const Branch* branch, std::vector<Piece>& expanded) {
    switch (branch->kind) {
      case TypeKind::Text: expanded.emplace_back(json_quote(Text(const_cast<Branch*>(branch)).to_string())); break;
      case TypeKind::XmlText:
      case TypeKind::XmlElement:
      // A tag's attributes may split a character outside the BMP into its
      // halves: JSON gives each as JavaScript's JSON.stringify escapes it.
      case TypeKind::XmlFragment: expanded.emplace_back(json_quote(xml_string(branch, true))); break;
      case TypeKind::Array: {
        expanded.emplace_back(std::string("["));
        bool first = true;
        for (const Item* item = branch->start; item != nullptr; item = item->right) {
          if (!item->visible_countable()) continue;
          for (std::uint64_t i = 0; i < item->length; ++i) {
            if (!first) expanded.emplace_back(std::string(","));
            first = false;
            // Undefined has no JSON form. In an array it is written as null, so that later
            // elements keep their index; in a map the entry is left out along with its key.
            expanded.push_back(value_piece(item, i).value_or(Piece{std::string("null")}));
          }
        }
        expanded.emplace_back(std::string("]"));
        break;
      }
      case TypeKind::Map:
      case TypeKind::XmlHook: {
        std::vector<std::pair<const std::string*, const Item*>> entries;
        for (const auto& [key, item] : branch->map) {
          if (!item->deleted) entries.emplace_back(key, item);
        }
        // The map is keyed by interned pointers, so its own order says nothing about the text of
        // the keys. Sorting gives the same output for the same entries.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return js_property_less(*a.first, *b.first); });
        expanded.emplace_back(std::string("{"));
        bool first = true;
        for (const auto& [key, item] : entries) {
          auto value = value_piece(item, item->length - 1);
          if (!value) continue;
          // The comma depends on what has been written and not on the loop count, since entries
          // without a JSON form are skipped.
          expanded.emplace_back((first ? "" : ",") + json_quote(*key) + ":");
          first = false;
          expanded.push_back(std::move(*value));
        }
        expanded.emplace_back(std::string("}"));
        break;
      }
      default: expanded.emplace_back(std::string("null")); break;
    }
  });
}

// ---- Text ----

void Text::insert(std::uint64_t index, std::string_view utf8, OffsetKind offsets) {
  if (utf8.empty()) return;
  if (branch_->has_formatting) {
    insert_formatted(index, utf8, std::nullopt, offsets);
    return;
  }
  Branch* branch = branch_;
  transact(branch, [&](Transaction& txn) {
    Store& store = store_of(branch);
    Position pos = find_position(txn, branch, index, offsets);
    // Step over deleted items so that the new text sits where JavaScript
    // peers would put it (the origins decide the order of concurrent edits).
    while (pos.right != nullptr && (pos.right->deleted || (std::holds_alternative<ContentFormat>(pos.right->content) &&
                                                           std::get<ContentFormat>(pos.right->content).json_value == "null"))) {
      pos.left = pos.right;
      pos.right = pos.right->right;
    }
    std::string valid = base::utf8::is_valid(utf8) ? std::string(utf8) : base::utf8::decode_lossy(utf8);
    // Counted on the repaired text, because replacing invalid bytes can change the number of
    // units.
    const auto units = utf16_length(valid);
    ContentString content{std::move(valid), units};
    Item* item = new_local_item(store, branch, pos.left, pos.right, nullptr, std::move(content));
    store.integrate(txn, item, 0);
    branch->marker = item;
    // Still correct after the steps over deleted and format items above, as these add no visible
    // units: the new item starts at exactly this count.
    branch->marker_index = pos.index;
  });
}

void Text::remove(std::uint64_t index, std::uint64_t length, OffsetKind offsets) {
  if (length == 0) return;
  if (branch_->has_formatting) {
    remove_formatted(index, length, offsets);
    return;
  }
  Branch* branch = branch_;
  // Removing 4 units at 3 from the items "hello" and "world" first cuts "hello" into "hel" and
  // "lo". It deletes "lo", then cuts "world" and deletes "wo". Deleted items on the way are passed
  // without counting, and a range that runs past the end stops there.
  transact(branch, [&](Transaction& txn) {
    Store& store = store_of(branch);
    Position pos = find_position(txn, branch, index, offsets);
    Item* first = pos.right;
    const Units start = pos.index;
    std::uint64_t remaining = length;
    while (remaining > 0 && pos.right != nullptr) {
      Item* right = pos.right;
      if (right->visible_countable()) {
        Units units = right->units();
        if (remaining < units.in(offsets)) {
          const std::uint64_t cut = utf16_offset_in(right, remaining, offsets);
          // The last character is kept whole when the range covers just a part of it.
          if (cut == 0) break;  // the range ends inside this item's first character
          store.get_item_clean_start(txn, {right->id.client, right->id.clock + cut});
          // After the cut, `right` is exactly the part to delete.
          units = right->units();
          remaining = 0;
        } else {
          remaining -= units.in(offsets);
        }
        store.delete_item(txn, right);
      }
      pos.left = right;
      pos.right = right->right;
    }
    if (first != nullptr) {
      // The first item of the range stays in the list even when deleted, and nothing before it has
      // changed, so it still has `start` units ahead of it.
      branch->marker = first;
      branch->marker_index = start;
    }
  });
}

std::string Text::to_string() const {
  std::string out;
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (item->deleted) continue;
    // An embed is countable but leaves nothing here, so an offset into this string can differ from
    // a position in the text.
    if (const auto* text = std::get_if<ContentString>(&item->content)) out += text->utf8;
  }
  return out;
}

std::uint64_t Text::length(OffsetKind offsets) const { return branch_->length.in(offsets); }

std::uint64_t add_observer(Branch* branch, ObserveCallback callback) {
  // Ids come from one counter per document, shared with Doc::on_update, so two subscriptions of a
  // document do not get the same id.
  const std::uint64_t id = branch->store->next_subscription++;
  branch->observers.emplace_back(id, std::move(callback));
  return id;
}
void remove_observer(Branch* branch, std::uint64_t id) {
  // An id that is not found changes nothing.
  std::erase_if(branch->observers, [id](const auto& entry) { return entry.first == id; });
}

namespace {

// The visible item that ends exactly at `index` (cut if needed), or null
// for the very start.
Item* list_item_before(Transaction& txn, Branch* branch, std::uint64_t index) {
  if (index == 0) return nullptr;
  Store& store = store_of(branch);
  Item* n = branch->start;
  std::uint64_t n_index = 0;
  if (branch->marker != nullptr) {
    n = branch->marker;
    n_index = branch->marker_index.utf16;
    // Uses >= because the wanted item ends at `index` and so must start before it. With the marker
    // at 5 and `index` 5, the walk goes back one visible item, which leaves `remaining` at 1 or
    // more.
    while (n_index >= index) {
      n = n->left;
      assert(n != nullptr);
      if (n->visible_countable()) n_index -= n->length;
    }
  }
  std::uint64_t remaining = index - n_index;
  for (; n != nullptr; n = n->right) {
    if (!n->visible_countable()) continue;
    if (remaining <= n->length) {
      // The cut shortens `n` to end at `index`; the rest becomes a new item to its right.
      if (remaining < n->length) store.get_item_clean_start(txn, {n->id.client, n->id.clock + remaining});
      return n;
    }
    remaining -= n->length;
  }
  assert(false && "index within the list");
  return nullptr;
}

}  // namespace

// Links the contents in order between the neighbours of `index`, which callers have already
// limited to the length of the list.
void insert_contents(Transaction& txn, Branch* branch, std::uint64_t index, std::vector<Content> contents) {
  Store& store = store_of(branch);
  Item* left = list_item_before(txn, branch, index);
  Item* right = left != nullptr ? left->right : branch->start;
  Item* first = nullptr;
  for (auto& content : contents) {
    Item* item = new_local_item(store, branch, left, right, nullptr, std::move(content));
    // Must come before the next new_local_item, which takes its clock from the state that this
    // call advances.
    store.integrate(txn, item, 0);
    if (first == nullptr) first = item;
    left = item;
  }
  if (first != nullptr) {
    branch->marker = first;
    // A list element counts as one in each kind of unit, so the three numbers are equal.
    branch->marker_index = Units{index, index, index};
  }
}

std::uint64_t Text::observe(ObserveCallback callback) { return add_observer(branch_, std::move(callback)); }
void Text::unobserve(std::uint64_t subscription) { remove_observer(branch_, subscription); }

// ---- Array ----

EditResult Array::insert(std::uint64_t index, std::vector<Any> values) {
  // All values are checked before the first change, so a refusal leaves the array untouched.
  for (const auto& value : values) VARLO_TRY(check_value_argument("values", value, false));
  if (values.empty()) return {};
  Branch* branch = branch_;
  transact(branch, [&](Transaction& txn) {
    assert(index <= branch->length.utf16);
    // Plain values travel packed in one item; byte arrays get their own.
    std::vector<Content> contents;
    ContentAny packed;
    for (auto& value : values) {
      if (value.kind() == Any::Kind::Bytes) {
        // The run so far must go in ahead of the bytes to keep the order: 1, 2, bytes, 3 become
        // the items {1, 2}, bytes and {3}. The fresh ContentAny after it is needed because a
        // moved-from one has no defined content.
        if (!packed.values.empty()) contents.emplace_back(std::move(packed));
        packed = ContentAny{};
        contents.push_back(ContentBinary{value.as_bytes()});
      } else {
        packed.values.push_back(std::move(value));
      }
    }
    if (!packed.values.empty()) contents.emplace_back(std::move(packed));
    // Where assertions are disabled, an index past the end appends.
    insert_contents(txn, branch, std::min(index, branch->length.utf16), std::move(contents));
  });
  return {};
}

EditResult Array::push(std::vector<Any> values) { return insert(branch_->length.utf16, std::move(values)); }

Shared Array::insert_type(std::uint64_t index, TypeKind kind) {
  Branch* branch = branch_;
  Branch* created = nullptr;
  transact(branch, [&](Transaction& txn) {
    assert(index <= branch->length.utf16);
    std::vector<Content> contents;
    contents.push_back(type_content(store_of(branch), kind));
    // Taken before the contents are moved away. The branch itself stays put, so the handle
    // returned below points at the type now in the list.
    created = std::get<ContentType>(contents.front()).type.get();
    insert_contents(txn, branch, std::min(index, branch->length.utf16), std::move(contents));
  });
  return Shared(created);
}

void Array::remove(std::uint64_t index, std::uint64_t length) {
  if (length == 0) return;
  Branch* branch = branch_;
  transact(branch, [&](Transaction& txn) {
    Store& store = store_of(branch);
    assert(index + length <= branch->length.utf16);
    Item* n = branch->start;
    std::uint64_t n_index = 0;
    if (branch->marker != nullptr) {
      n = branch->marker;
      n_index = branch->marker_index.utf16;
      // Uses > and not >= as in list_item_before, since here the search is for the item that
      // starts at `index`.
      while (n_index > index) {
        n = n->left;
        if (n->visible_countable()) n_index -= n->length;
      }
    }
    std::uint64_t skip = index - n_index;
    for (; n != nullptr && skip > 0; n = n->right) {
      if (!n->visible_countable()) continue;
      // With 5 elements and a skip of 2, the cut leaves `n` with 2, the skip drops to 0, and the
      // loop moves on to the remaining 3, which start at `index`.
      if (skip < n->length) store.get_item_clean_start(txn, {n->id.client, n->id.clock + skip});
      skip -= std::min(skip, n->length);
    }
    Item* first = n;
    std::uint64_t remaining = length;
    for (; remaining > 0 && n != nullptr; n = n->right) {
      if (n->deleted) continue;
      // Cuts the last item so that elements after the range survive; `n` then holds exactly
      // `remaining` elements.
      if (remaining < n->length) store.get_item_clean_start(txn, {n->id.client, n->id.clock + remaining});
      if (n->countable()) remaining -= n->length;
      store.delete_item(txn, n);
    }
    if (first != nullptr) {
      // Deleted items stay linked, so `first` can serve as the marker with the same count before
      // it.
      branch->marker = first;
      branch->marker_index = Units{index, index, index};
    }
  });
}

std::uint64_t Array::length() const { return branch_->length.utf16; }

// Walks from the start and takes off the length of each visible item. With items of 3 and 2
// elements, index 4 becomes index 1 of the second. An index past the end gives nullopt.
std::optional<Value> Array::get(std::uint64_t index) const {
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    if (index < item->length) return value_at(item, index);
    index -= item->length;
  }
  return std::nullopt;
}

std::vector<Value> Array::to_vector() const {
  std::vector<Value> values;
  for (const Item* item = branch_->start; item != nullptr; item = item->right) {
    if (!item->visible_countable()) continue;
    for (std::uint64_t i = 0; i < item->length; ++i) values.push_back(value_at(item, i));
  }
  return values;
}

std::uint64_t Array::observe(ObserveCallback callback) { return add_observer(branch_, std::move(callback)); }
void Array::unobserve(std::uint64_t subscription) { remove_observer(branch_, subscription); }

// ---- Map ----

namespace {
void map_set(Branch* branch, std::string_view key, Content content) {
  transact(branch, [&](Transaction& txn) {
    Store& store = store_of(branch);
    // Entries are found by pointer, so the key's text must first be turned into the store's own
    // copy.
    const std::string* interned = store.intern(key);
    auto it = branch->map.find(interned);
    // The present entry, deleted or not, becomes the left neighbour and thereby the origin of the
    // new item. This chain is how competing writes to one key get an order.
    Item* left = it == branch->map.end() ? nullptr : it->second;
    Item* item = new_local_item(store, branch, left, nullptr, interned, std::move(content));
    store.integrate(txn, item, 0);
  });
}
}  // namespace

EditResult Map::set(std::string_view key, Any value) {
  VARLO_TRY(check_text_argument("key", key));
  VARLO_TRY(check_value_argument("value", value, false));
  map_set(branch_, key, content_of(std::move(value)));
  return {};
}

std::expected<Shared, EditError> Map::set_type(std::string_view key, TypeKind kind) {
  VARLO_TRY(check_text_argument("key", key));
  Content content = type_content(store_of(branch_), kind);
  // Read before the content is moved into the map; the branch does not move with it.
  Branch* created = std::get<ContentType>(content).type.get();
  map_set(branch_, key, std::move(content));
  return Shared(created);
}

void Map::remove(std::string_view key) {
  Branch* branch = branch_;
  transact(branch, [&](Transaction& txn) {
    Store& store = store_of(branch);
    auto it = branch->map.find(store.find_key(key));
    if (it != branch->map.end()) store.delete_item(txn, it->second);
  });
}

std::optional<Value> Map::get(std::string_view key) const {
  auto it = branch_->map.find(branch_->store->find_key(key));
  // A removed key keeps its entry in the map, so finding one is not enough: the item must also be
  // live.
  if (it == branch_->map.end() || it->second->deleted) return std::nullopt;
  // An item may hold several values, of which the last is the current one; to_json reads entries
  // the same way.
  return value_at(it->second, it->second->length - 1);
}

bool Map::contains(std::string_view key) const {
  auto it = branch_->map.find(branch_->store->find_key(key));
  return it != branch_->map.end() && !it->second->deleted;
}

std::vector<std::string> Map::keys() const {
  std::vector<std::string> result;
  for (const auto& [key, item] : branch_->map) {
    if (!item->deleted) result.push_back(*key);
  }
  std::sort(result.begin(), result.end(), js_property_less);
  return result;
}

// Builds and sorts the whole key list to count it, since the map also holds deleted entries. Avoid
// calling it in a loop.
std::uint64_t Map::size() const { return keys().size(); }
std::uint64_t Map::observe(ObserveCallback callback) { return add_observer(branch_, std::move(callback)); }
void Map::unobserve(std::uint64_t subscription) { remove_observer(branch_, subscription); }

// ---- Doc ----

Doc::Doc(DocOptions options) : store_(std::make_unique<Store>()) {
  store_->doc = this;
  // Item ids are made of client id and clock, so two writers with the same client id would produce
  // clashing items. A caller that sets one has to keep it unique.
  store_->client_id = options.client_id.value_or(random_client_id());
  store_->gc = options.gc;
}

// Defined here, where Store is a complete type, as deleting it through the unique_ptr requires.
Doc::~Doc() = default;

ClientId Doc::client_id() const { return store_->client_id; }
Text Doc::get_text(std::string_view name) { return Text(typed_root(*store_, name, TypeKind::Text)); }
Array Doc::get_array(std::string_view name) { return Array(typed_root(*store_, name, TypeKind::Array)); }
Map Doc::get_map(std::string_view name) { return Map(typed_root(*store_, name, TypeKind::Map)); }
XmlFragment Doc::get_xml_fragment(std::string_view name) {
  return XmlFragment(typed_root(*store_, name, TypeKind::XmlFragment));
}

void Doc::transact(const std::function<void(Transaction&)>& body, Origin origin) {
  store_->transact(body, origin, true);
}

bool Doc::try_transact(const std::function<void(Transaction&)>& body, Origin origin) {
  return store_->try_transact(body, origin, true);
}

std::expected<void, DecodeError> Doc::apply_update(std::span<const std::uint8_t> update, Origin origin) {
  std::expected<void, DecodeError> result;
  // Reading allocates the document's items, so it excludes other threads'
  // transactions too; a refused update opens none.
  store_->exclusive([&] {
    // Reading and applying share one exclusive section, so the store cannot change between the
    // two.
    auto decoded = store_->decode_structs(update);
    if (!decoded) {
      result = std::unexpected(decoded.error());
      return;
    }
    store_->transact([&](Transaction& txn) { store_->apply_update(txn, std::move(*decoded)); }, origin, false);
  });
  return result;
}

// Encodes what a peer with the given state vector lacks; an empty span asks for everything. The
// delete set is written whole, not narrowed to the peer's state. Updates that still wait for
// missing parts are merged in, so that they travel on to the peer.
std::vector<std::uint8_t> Doc::encode_state_as_update(std::span<const std::uint8_t> state_vector) const {
  StateVector target;
  // The encoded form of a state vector with no entries, needed because diff_update takes encoded
  // bytes and not a StateVector.
  const std::vector<std::uint8_t> empty_vector{0};
  if (!state_vector.empty()) {
    auto decoded = StateVector::decode(state_vector);
    if (decoded) target = std::move(*decoded);
  } else {
    state_vector = empty_vector;
  }
  Encoder encoder;
  store_->write_structs(encoder, target);
  store_->delete_set_from_store().encode(encoder);
  // With nothing waiting, the store's own encoding is the full answer and the merge is skipped.
  if (!store_->pending_delete_set && !store_->pending_structs) return encoder.take();
  std::vector<std::vector<std::uint8_t>> updates;
  // The document's own state has to stay first, since the fallback below returns the front.
  updates.push_back(encoder.take());
  if (store_->pending_delete_set) updates.push_back(*store_->pending_delete_set);
  if (store_->pending_structs) {
    auto diff = diff_update(store_->pending_structs->update, state_vector);
    assert(diff.has_value() && "pending structs were read from a valid update");
    if (diff) updates.push_back(std::move(*diff));
  }
  // The spans point into `updates`, which must not change until the merge is done.
  std::vector<std::span<const std::uint8_t>> spans(updates.begin(), updates.end());
  auto merged = merge_updates(spans);
  if (!merged) {
    // Every part was checked on its way in (received updates when read, local
    // edits' arguments before they changed anything), so this is a bug. The
    // document's own state is still whole; `pending()` keeps the rest.
    assert(false && "the document's state and its pending updates merge");
    return std::move(updates.front());
  }
  return std::move(*merged);
}

std::vector<std::uint8_t> Doc::encode_state_vector() const { return store_->state_vector().encode(); }
StateVector Doc::state_vector() const { return store_->state_vector(); }

// Returns copies of what waits to be applied, or nullopt when nothing does. Either part can be
// present alone, in which case the fields of the other keep their defaults.
std::optional<PendingState> Doc::pending() const {
  if (!store_->pending_structs && !store_->pending_delete_set) return std::nullopt;
  PendingState state;
  if (store_->pending_structs) {
    state.missing = store_->pending_structs->missing;
    state.structs_update = store_->pending_structs->update;
  }
  if (store_->pending_delete_set) state.delete_set_update = *store_->pending_delete_set;
  return state;
}

std::uint64_t Doc::on_update(UpdateCallback callback) {
  const std::uint64_t id = store_->next_subscription++;
  store_->update_callbacks.emplace_back(id, std::move(callback));
  return id;
}

void Doc::off_update(std::uint64_t subscription) {
  // As with observers, an unknown id is ignored.
  std::erase_if(store_->update_callbacks, [subscription](const auto& entry) { return entry.first == subscription; });
}

}  // namespace crdt
