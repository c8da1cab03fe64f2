// Internal layout of a document: items linked per parent in document order,
// and per client in clock order for lookup by id.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <map>
#include <unordered_set>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"
#include "base/expected.hpp"
#include "base/utf8.hpp"
#include "chunk_arena.hpp"

namespace crdt {

// A length or position counted three ways: UTF-16 code units (the wire),
// UTF-8 bytes and code points (what callers may count in).
struct Units {
  std::uint64_t utf16 = 0;
  std::uint64_t utf8 = 0;
  std::uint64_t code_points = 0;
  Units& operator+=(const Units& o) {
    utf16 += o.utf16;
    utf8 += o.utf8;
    code_points += o.code_points;
    return *this;
  }
  Units& operator-=(const Units& o) {
    utf16 -= o.utf16;
    utf8 -= o.utf8;
    code_points -= o.code_points;
    return *this;
  }
  std::uint64_t in(OffsetKind kind) const {
    return kind == OffsetKind::Utf16 ? utf16 : kind == OffsetKind::Utf8 ? utf8 : code_points;
  }
};

inline std::uint64_t count_code_points(std::string_view utf8) { return base::utf8::count_code_points(utf8); }

struct Item {
  Id id;
  std::uint64_t length = 0;
  Item* left = nullptr;
  Item* right = nullptr;
  std::optional<Id> origin;
  std::optional<Id> right_origin;
  Branch* parent = nullptr;
  const std::string* parent_sub = nullptr;  // interned key of a map entry
  bool deleted = false;
  bool is_gc = false;  // a garbage-collected range: only its clocks remain
  bool keep = false;
  // Where an undo manager re-inserted this content after its deletion.
  std::optional<Id> redone;
  Content content;

  Id last_id() const { return {id.client, id.clock + length - 1}; }
  bool countable() const { return content_is_countable(content); }
  bool visible_countable() const { return !deleted && countable(); }
  // Units of the content; only strings differ between the three counts.
  Units units() const {
    if (const auto* text = std::get_if<ContentString>(&content)) {
      if (text->utf16_length == text->utf8.size()) return {length, length, length};
      return {text->utf16_length, text->utf8.size(), count_code_points(text->utf8)};
    }
    return {length, length, length};
  }
};

struct Branch {
  Store* store = nullptr;
  Item* item = nullptr;  // the item holding this type; null for a root
  std::string name;      // root types only
  TypeKind kind = TypeKind::Unknown;
  std::string node_name;
  Item* start = nullptr;
  std::unordered_map<const std::string*, Item*> map;  // rightmost item per key
  Units length;  // of the visible countable content
  // Position cache: `marker` has `marker_index` visible units before it.
  Item* marker = nullptr;
  Units marker_index;
  std::vector<std::pair<std::uint64_t, ObserveCallback>> observers;
  std::vector<std::pair<std::uint64_t, DeepObserveCallback>> deep_observers;
  // Set once a format item lands here: from then on positions are found by
  // walking from the start, collecting the formatting in force.
  bool has_formatting = false;
  // Set once the type's own item was garbage-collected: the type is empty for
  // good, and what is still inserted through a handle arrives deleted.
  std::optional<Id> removed_id;
  // See Shared::revision.
  std::uint64_t revision = 0;
};

ClientId random_client_id();

// Parent fields of a received struct that names its parent: always a root's
// name or a type's id, and the map key when one is written.
struct StructParent {
  std::optional<std::string> name;
  std::optional<Id> id;
  std::optional<std::string> sub;
};
// A received struct, read into an item of the document before integration.
// Until then the item holds the origins as written.
struct DecodedStruct {
  Item* item = nullptr;
  std::uint32_t parent = 0;  // 1 + index into DecodedStructs::parents; 0 when none is written
  Block::Kind kind = Block::Kind::Item;
  bool has_parent_sub_flag = false;
  bool integrated = false;  // the item now belongs to the document
};
struct DecodedStructs {
  // Large updates would otherwise take fresh memory for these on every read;
  // the buffers come from and go back to a spare kept per thread.
  DecodedStructs();
  ~DecodedStructs();
  DecodedStructs(DecodedStructs&&) = default;
  DecodedStructs& operator=(DecodedStructs&&) = default;

  std::vector<DecodedStruct> structs;  // every client's, in wire order
  // [begin, end) in `structs` of each client's structs, in wire order.
  std::vector<std::pair<std::size_t, std::size_t>> clients;
  std::vector<StructParent> parents;
  DeleteSet delete_set;
  const StructParent* parent_of(const DecodedStruct& decoded) const {
    return decoded.parent == 0 ? nullptr : &parents[decoded.parent - 1];
  }
};

struct PendingStructs {
  StateVector missing;
  std::vector<std::uint8_t> update;
};

// Helpers shared by the shared types' implementations (doc.cpp, text.cpp, xml.cpp).
Item* new_local_item(Store& store, Branch* parent, Item* left, Item* right, const std::string* parent_sub, Content content);
Content type_content(Store& store, TypeKind kind, std::string_view node_name = {});
void insert_contents(Transaction& txn, Branch* branch, std::uint64_t index, std::vector<Content> contents);
std::uint64_t utf16_offset_in(const Item* item, std::uint64_t offset, OffsetKind kind);
Value value_at(const Item* item, std::uint64_t index);
std::uint64_t add_observer(Branch* branch, ObserveCallback callback);
void remove_observer(Branch* branch, std::uint64_t id);
Branch* typed_root(Store& store, std::string_view name, TypeKind kind);
// Checks of a local edit's arguments before anything changes: peers read
// strings strictly as UTF-8 and values only as deep as `max_any_depth`, and
// a JSON text (embeds, formatting) must parse, which undefined does not.
// The error names `argument`.
EditResult check_text_argument(std::string_view argument, std::string_view utf8);
EditResult check_value_argument(std::string_view argument, const Any& value, bool as_json);
EditResult check_attributes_argument(const Attributes& attributes);
// The change of `branch` in `txn`, for observers (before deleted content is dropped).
Event make_event(const Transaction& txn, Branch* branch, const std::set<std::string>& keys_changed, bool children_changed);
void call_observers(Transaction& txn);
Any parse_json_value(const std::string& json);  // null when it does not parse
bool equal_attr_values(const Any& a, const Any& b);
// String forms as JavaScript peers print them, walked without recursion.
// With `lone_halves`, a half of a surrogate pair that a tag's attribute
// splits off (see format_tags) is written as the three bytes UTF-8 would give
// the lone code unit, for `json_quote` to escape as JavaScript does; without,
// it is U+FFFD, which is what the string becomes as UTF-8.
std::string xml_string(const Branch* branch, bool lone_halves = false);
// Writes a form of nested types with a stack of its own (a peer decides how
// deep types nest): `expand` gives the pieces standing for one type, text or
// types still to expand, in order.
using FormPiece = std::variant<std::string, const Branch*>;
std::string write_form(const Branch* root, const std::function<void(const Branch*, std::vector<FormPiece>&)>& expand);
// Opening and closing tags for a formatted run of an XML text.
std::pair<std::string, std::string> format_tags(const Attributes& attributes, bool lone_halves = false);
// The UTF-16 unit at `index` of a string as text; half of a surrogate pair
// reads as U+FFFD, which UTF-8 holds where a lone half cannot be, or with
// `lone_halves` as the half's own three-byte form (see xml_string).
std::string utf16_unit_at(std::string_view utf8, std::uint64_t index, bool lone_halves = false);

struct FormattingCleanup {
  std::vector<Branch*> full;  // texts to tidy as a whole
  std::vector<Id> gaps;       // deleted content whose surrounding format items to tidy
};
std::optional<FormattingCleanup> plan_formatting_cleanup(Store& store, const Transaction& txn,
                                                         const std::vector<Branch*>& changed);
void run_formatting_cleanup(Transaction& txn, Store& store, const FormattingCleanup& plan);

struct IdHash {
  std::size_t operator()(const Id& id) const { return std::hash<ClientId>()(id.client) * 31 + std::hash<Clock>()(id.clock); }
};

struct Store {
  Doc* doc = nullptr;
  ClientId client_id = 0;
  bool gc = true;
  std::unordered_map<ClientId, std::vector<Item*>> clients;
  // Declared before the items: the items' types live in it.
  ChunkArena<Branch> branches;
  ChunkArena<Item> items;
  std::unordered_set<std::string> keys;
  std::map<std::string, std::unique_ptr<Branch>, std::less<>> roots;
  std::vector<std::unique_ptr<Branch, BranchDeleter>> dead_branches;
  std::optional<PendingStructs> pending_structs;
  std::optional<std::vector<std::uint8_t>> pending_delete_set;
  Transaction* current = nullptr;
  // Who runs a transaction now: other threads may only try to open one.
  std::atomic<bool> busy{false};
  std::atomic<std::thread::id> owner{};
  // Run at commit after the observers, before deleted content is dropped.
  std::vector<std::pair<std::uint64_t, std::function<void(Transaction&)>>> after_transaction;
  std::uint64_t next_subscription = 1;
  std::vector<std::pair<std::uint64_t, UpdateCallback>> update_callbacks;
  // The last revision handed out (Shared::revision); the high bits name the store.
  std::uint64_t last_revision = first_revision_of_store();
  static std::uint64_t first_revision_of_store();
  // Changes stamp their ancestors with one revision until somebody reads a revision; a
  // walk stops at the first ancestor that already holds it, so a change
  // deep in a tree does not cost its depth again and again.
  std::uint64_t stamped_revision = 0;
  std::atomic<bool> revision_observed{false};
  // Peers compare object formatting values by identity when they tidy format
  // items, and a format item they make from another one's value (a negation,
  // a redo) holds that very object. Such items made here map to the item
  // that first held the value; all others hold a value of their own.
  std::unordered_map<Id, Id, IdHash> shared_format_values;
  Id format_value_identity(Id id) const {
    if (shared_format_values.empty()) return id;
    auto it = shared_format_values.find(id);
    return it == shared_format_values.end() ? id : it->second;
  }

  Item* new_item();
  // A nested type's state, released through its ContentType.
  Branch* new_branch();
  void free_item(Item* item);
  const std::string* intern(std::string_view key);
  // The interned key, or null when no entry ever used it (lookups do not grow the pool).
  const std::string* find_key(std::string_view key) const;
  Branch* root(std::string_view name);

  Clock get_state(ClientId client) const;
  StateVector state_vector() const;
  static std::size_t find_index(const std::vector<Item*>& structs, Clock clock);
  Item* get_item(Id id);
  Item* split_item(Transaction& txn, Item* left, std::uint64_t diff);
  std::size_t find_index_clean_start(Transaction& txn, std::vector<Item*>& structs, Clock clock);
  Item* get_item_clean_start(Transaction& txn, Id id);
  Item* get_item_clean_end(Transaction& txn, Id id);
  void add_struct(Item* item);

  void integrate(Transaction& txn, Item* item, std::uint64_t offset);
  void delete_item(Transaction& txn, Item* item);
  void gc_item(Item* item, bool parent_gced);
  void mark_changed(Transaction& txn, Branch* parent, const std::string* parent_sub);
  bool try_merge_with_left(Item* left, Item* right);
  std::size_t try_to_merge_with_lefts(std::vector<Item*>& structs, std::size_t pos);

  // Runs `body` as the one thread working on this store: on this thread when
  // it works on it already. Another thread doing so is a caller's bug.
  template <typename Body>
  void exclusive(Body&& body) {
    if (owner.load() == std::this_thread::get_id()) {
      body();
      return;
    }
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true)) {
      std::fputs("crdt: a transaction was opened while another thread runs one\n", stderr);
      std::abort();
    }
    owner.store(std::this_thread::get_id());
    body();
    release();
  }
  // Runs `body` in the open transaction, or in a new one committed after it.
  template <typename Body>
  void transact(Body&& body, const Origin& origin, bool local) {
    exclusive([&] {
      if (current != nullptr) {
        body(*current);
      } else {
        run_transaction(std::forward<Body>(body), origin, local);
      }
    });
  }
  // As transact, but gives up (false) when any transaction is running.
  template <typename Body>
  bool try_transact(Body&& body, const Origin& origin, bool local) {
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true)) return false;
    owner.store(std::this_thread::get_id());
    run_transaction(std::forward<Body>(body), origin, local);
    release();
    return true;
  }
  template <typename Body>
  void run_transaction(Body&& body, const Origin& origin, bool local) {
    Transaction txn;
    begin(txn, origin, local);
    body(txn);
    current = nullptr;
    cleanup(txn);
  }
  void release() {
    owner.store(std::thread::id{});
    busy.store(false);
  }
  void begin(Transaction& txn, const Origin& origin, bool local);
  void cleanup(Transaction& txn);

  // Reads an update into items of this store (released again on an error).
  std::expected<DecodedStructs, DecodeError> decode_structs(std::span<const std::uint8_t> update);
  void release_unintegrated(DecodedStructs& decoded);
  Block struct_as_block(const DecodedStructs& decoded, const DecodedStruct& decoded_struct) const;
  void apply_update(Transaction& txn, DecodedStructs decoded);
  std::optional<PendingStructs> integrate_structs(Transaction& txn, DecodedStructs& decoded);
  std::optional<std::vector<std::uint8_t>> apply_delete_set(Transaction& txn, const DeleteSet& deletes);

  void write_item(Encoder& encoder, const Item* item, std::uint64_t offset) const;
  void write_structs(Encoder& encoder, const StateVector& known) const;
  DeleteSet delete_set_from_store() const;
};

}  // namespace crdt
