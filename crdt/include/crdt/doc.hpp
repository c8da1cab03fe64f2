// A Yjs-compatible document: shared Text (with formatting and embeds), Array,
// Map and XML types whose changes travel as version-1 updates that JavaScript
// peers read and write.
//
// Thread-safety: a Doc and every handle into it belong to one thread at a
// time; callers that share a Doc hold a lock around every call. The one
// exception is `try_transact` (and UndoManager::try_undo/try_redo), which may
// be called without the lock: it gives up when a transaction runs anywhere
// (nothing else may read the Doc while it runs).
// Opening a transaction with `transact` while another thread runs one aborts.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "crdt/any.hpp"
#include "crdt/content.hpp"
#include "crdt/id.hpp"

namespace crdt {

struct Store;
class Doc;
class Text;
class Array;
class Map;
class XmlFragment;
class XmlElement;
class XmlText;

// Who made a transaction, as opaque bytes; received updates carry none unless
// the caller gives one.
using Origin = std::optional<std::string>;

// How a caller counts text positions. The wire counts UTF-16 code units.
enum class OffsetKind : std::uint8_t { Utf16, Utf8, CodePoints };

struct Event;
using DeepObserveCallback = std::function<void(const std::vector<Event>&, const class Transaction&)>;

// A shared type of any kind; Text, Array and Map are views of it.
class Shared {
 public:
  Shared() = default;
  explicit Shared(Branch* branch) : branch_(branch) {}
  Branch* branch() const { return branch_; }
  TypeKind kind() const;
  bool is_valid() const { return branch_ != nullptr; }
  // Changes whenever the content or attributes of this type, or of any type below it,
  // change (received or local, at the time of the change); never repeats within the
  // process, so a (type, revision) pair names one state of one type.
  std::uint64_t revision() const;
  // JSON text of the content; map keys sorted so that peers compare equal.
  std::string to_json() const;
  bool operator==(const Shared&) const = default;
  // Called once per transaction with the events of this type and of every
  // type below it, outermost first.
  std::uint64_t observe_deep(DeepObserveCallback callback);
  void unobserve_deep(std::uint64_t subscription);

 protected:
  Branch* branch_ = nullptr;
};

// A value read from an Array or a Map: a plain value or a nested shared type.
using Value = std::variant<Any, Shared>;

// Formatting attributes of a text range, in the order they were set. A null
// value removes the attribute.
using Attributes = std::vector<std::pair<std::string, Any>>;

// One step of a sequence's change: keep, remove or add content. Lengths count
// UTF-16 code units in texts and elements in lists. A text insertion holds a
// string in `text`, or an embed or nested type as the single entry of
// `values`; a list insertion holds its elements in `values`. In texts,
// `attributes` are the formatting of an insertion, or what a retained range's
// formatting changed to (null: removed).
struct DeltaOp {
  enum class Kind : std::uint8_t { Insert, Retain, Delete };
  Kind kind = Kind::Retain;
  std::uint64_t length = 0;
  std::string text;
  std::vector<Value> values;
  Attributes attributes;
};

struct KeyChange {
  enum class Action : std::uint8_t { Add, Update, Delete };
  Action action = Action::Add;
  std::optional<Value> old_value;  // absent for Add
};

// A step from an observed type down to a changed one: a map key or a list index.
using PathStep = std::variant<std::string, std::uint64_t>;

// What changed in one shared type during one transaction.
struct Event {
  Shared target;
  bool children_changed = false;  // sequence content (text, array elements)
  std::set<std::string> keys_changed;
  std::vector<DeltaOp> delta;                 // when children_changed
  std::map<std::string, KeyChange> keys;      // map entries and XML attributes
  std::vector<PathStep> path;                 // deep observers: from the observed type to target
};

class Transaction {
 public:
  const Origin& origin() const { return origin_; }
  bool is_local() const { return is_local_; }
  const StateVector& before_state() const { return before_state_; }
  const StateVector& after_state() const { return after_state_; }
  const DeleteSet& delete_set() const { return delete_set_; }
  Doc& doc() const { return *doc_; }

 private:
  friend struct Store;
  friend class Doc;
  friend class UndoManager;
  friend void call_observers(Transaction& txn);
  Doc* doc_ = nullptr;
  Origin origin_;
  bool is_local_ = true;
  StateVector before_state_;
  StateVector after_state_;
  DeleteSet delete_set_;
  std::vector<Id> merge_structs_;
  // Types changed so far, in the order of their first change: the keys that
  // changed, and whether the sequence content did. A dropped entry (its type
  // was deleted) keeps its place with a null type. The index finds entries
  // when a transaction touches many types (deleting a deep tree does).
  struct ChangedType {
    Branch* type = nullptr;
    std::set<std::string> keys;
    bool children = false;
  };
  std::vector<ChangedType> changed_;
  std::unordered_map<const Branch*, std::size_t> changed_index_;
};

// A local edit refused before it changed anything: one of its arguments
// would have made an update that no peer (this library included) can read.
// The message names the argument.
struct EditError {
  std::string message;
  std::string to_string() const { return message; }
};
using EditResult = std::expected<void, EditError>;

using UpdateCallback = std::function<void(std::span<const std::uint8_t> update, const Transaction&)>;
using ObserveCallback = std::function<void(const Event&, const Transaction&)>;

// One run of a text's content with the formatting in force over it: a
// string, an embedded value, or a shared type placed inside the text.
struct DeltaChunk {
  std::variant<std::string, Any, Shared> insert;
  Attributes attributes;
  bool operator==(const DeltaChunk&) const = default;
};

class Text : public Shared {
 public:
  using Shared::Shared;
  // Malformed UTF-8 in `utf8` is stored with U+FFFD in its place. The text
  // takes the formatting in force at `index`.
  void insert(std::uint64_t index, std::string_view utf8, OffsetKind offsets = OffsetKind::Utf16);
  // Inserts with exactly `attributes` (attributes in force at `index` that are
  // not named end before the new text). Attribute keys and values must be
  // valid UTF-8 and no value undefined, or nothing changes.
  EditResult insert(std::uint64_t index, std::string_view utf8, const Attributes& attributes,
                    OffsetKind offsets = OffsetKind::Utf16);
  // An embedded value counts one position; it may not be undefined.
  EditResult insert_embed(std::uint64_t index, Any value, const Attributes& attributes = {},
                          OffsetKind offsets = OffsetKind::Utf16);
  void remove(std::uint64_t index, std::uint64_t length, OffsetKind offsets = OffsetKind::Utf16);
  // Sets (or, with null values, clears) `attributes` over a range. A range
  // that runs past the end appends a newline per missing position, formatted
  // too, as JavaScript peers do (editors keep a final newline).
  EditResult format(std::uint64_t index, std::uint64_t length, const Attributes& attributes,
                    OffsetKind offsets = OffsetKind::Utf16);
  std::vector<DeltaChunk> to_delta() const;
  // The characters only, without embeds or formatting.
  std::string to_string() const;
  std::uint64_t length(OffsetKind offsets = OffsetKind::Utf16) const;
  std::uint64_t observe(ObserveCallback callback);
  void unobserve(std::uint64_t subscription);

 private:
  void insert_formatted(std::uint64_t index, std::string_view utf8, const std::optional<Attributes>& attributes,
                        OffsetKind offsets);
  void remove_formatted(std::uint64_t index, std::uint64_t length, OffsetKind offsets);
};

class Array : public Shared {
 public:
  using Shared::Shared;
  // Strings in `values` must be valid UTF-8, or nothing changes.
  EditResult insert(std::uint64_t index, std::vector<Any> values);
  EditResult push(std::vector<Any> values);
  // Inserts a new empty shared type and returns it.
  Shared insert_type(std::uint64_t index, TypeKind kind);
  void remove(std::uint64_t index, std::uint64_t length);
  std::uint64_t length() const;
  std::optional<Value> get(std::uint64_t index) const;
  std::vector<Value> to_vector() const;
  std::uint64_t observe(ObserveCallback callback);
  void unobserve(std::uint64_t subscription);
};

class Map : public Shared {
 public:
  using Shared::Shared;
  // `key` and the strings in `value` must be valid UTF-8, or nothing changes.
  EditResult set(std::string_view key, Any value);
  std::expected<Shared, EditError> set_type(std::string_view key, TypeKind kind);
  void remove(std::string_view key);
  std::optional<Value> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  std::vector<std::string> keys() const;  // sorted
  std::uint64_t size() const;
  std::uint64_t observe(ObserveCallback callback);
  void unobserve(std::uint64_t subscription);
};

// A text inside an XML tree. Its string form wraps formatted runs in tags
// named after their attributes, as JavaScript peers render it.
class XmlText : public Text {
 public:
  using Text::Text;
  std::string to_string() const;
};

// An ordered list of XML elements and texts.
class XmlFragment : public Shared {
 public:
  using Shared::Shared;
  // `node_name` must be valid UTF-8, or nothing changes.
  std::expected<XmlElement, EditError> insert_element(std::uint64_t index, std::string_view node_name);
  XmlText insert_text(std::uint64_t index);
  void remove(std::uint64_t index, std::uint64_t length);
  std::uint64_t length() const;
  // An XmlElement or XmlText (other kinds only when a peer wrote them).
  std::optional<Shared> get(std::uint64_t index) const;
  std::vector<Shared> children() const;
  // The children's string forms, concatenated.
  std::string to_string() const;
  std::uint64_t observe(ObserveCallback callback);
  void unobserve(std::uint64_t subscription);
};

// An XML element: a tag name, string attributes and children.
class XmlElement : public XmlFragment {
 public:
  using XmlFragment::XmlFragment;
  const std::string& node_name() const;
  // `key` and `value` must be valid UTF-8, or nothing changes.
  EditResult set_attribute(std::string_view key, std::string_view value);
  void remove_attribute(std::string_view key);
  // Values a peer stored as something other than a string come in their
  // JavaScript string form.
  std::optional<std::string> get_attribute(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> attributes() const;  // sorted by key
  // <name key="value" …>children</name>, keys sorted, the name in lower case.
  std::string to_string() const;
};

struct DocOptions {
  std::optional<ClientId> client_id;  // random 32-bit id when absent
  bool gc = true;                     // drop deleted content at commit
};

// Updates that could not be applied yet because structs they build on are
// missing; `missing` gives, per client, the first clock that is needed.
struct PendingState {
  StateVector missing;
  std::vector<std::uint8_t> structs_update;
  std::vector<std::uint8_t> delete_set_update;
};

class Doc {
 public:
  explicit Doc(DocOptions options = {});
  ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  ClientId client_id() const;
  // A root's name that is not valid UTF-8 names the root whose name has
  // U+FFFD in place of the malformed bytes (peers read names strictly).
  Text get_text(std::string_view name);
  Array get_array(std::string_view name);
  Map get_map(std::string_view name);
  XmlFragment get_xml_fragment(std::string_view name);

  // Runs `body` in one transaction; nested calls join the open one. Observers
  // and update callbacks run once the outermost transaction commits.
  void transact(const std::function<void(Transaction&)>& body, Origin origin = {});
  // Runs `body` in a transaction of its own, or gives up and returns false
  // when a transaction is running already (here or on another thread).
  bool try_transact(const std::function<void(Transaction&)>& body, Origin origin = {});

  // An update that does not decode is refused as a whole and changes nothing.
  std::expected<void, DecodeError> apply_update(std::span<const std::uint8_t> update, Origin origin = {});
  // The whole state, or what a peer with `state_vector` lacks (a state vector
  // that does not decode counts as empty). Updates still waiting for missing
  // structs are included, so saving and reloading loses nothing.
  std::vector<std::uint8_t> encode_state_as_update(std::span<const std::uint8_t> state_vector = {}) const;
  std::vector<std::uint8_t> encode_state_vector() const;
  StateVector state_vector() const;
  std::optional<PendingState> pending() const;

  std::uint64_t on_update(UpdateCallback callback);
  void off_update(std::uint64_t subscription);


 private:
  friend class UndoManager;
  std::unique_ptr<Store> store_;
};

}  // namespace crdt
