// Three devices (two of Alice's, one of Bob's), each a SyncClient on its own store file and
// its own runtime, against the devserver: random structural changes on random devices, with
// offline stretches, delivery delays of a few milliseconds and devices killed and reopened
// on their files. Once nothing moves any more, every device must hold what the server holds,
// as a newly set-up device of its user receives it, and what a rebuild from its own
// operation log gives. Only the structural fields are compared: spaces (name, slug),
// collections (name, slug, space), documents (title, collection, in the trash or not, tags)
// and tags (name, slug); roles, counts, owner names, read state and stamps may differ.
//
// VARLO_CONVERGENCE_SEEDS sets how many seeds run (20 by default), VARLO_CONVERGENCE_FIRST_SEED
// the first of them (1 by default); given alone, it replays that one seed. A seed that fails
// prints its steps and the first records that differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <base/uuid.hpp>
#include <op_schema/codec.hpp>
#include <runtime/runtime.hpp>
#include <sync_lib/document_lists.hpp>
#include <sync_lib/entity_reads.hpp>
#include <sync_lib/op_log.hpp>
#include <sync_lib/sync_client.hpp>
#include <sync_lib/sync_engine.hpp>
#include <sync_stack_local/file_kv_store.hpp>
#include <sync_stack_local/memory_kv_store.hpp>

#include "sync_client_connect.hpp"
#include "sync_peer.hpp"

namespace convergence_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace seed_data = devserver::testing;
using sync_lib::SyncStatus;

constexpr int kRandomSteps = 36;

std::string short_id(std::string_view id) { return std::string(id.substr(0, 8)); }

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stoull(value) : fallback;
}

// ---- What a store holds ----

// The structural fields of a store's spaces, collections, documents and tags: one line per
// record, keyed by its kind and (short) id, so that two readings compare as maps.
using Tables = std::map<std::string, std::string>;

Tables read_tables(const sync_lib::LocalStore& store) {
  namespace reads = sync_lib::local_store;
  Tables tables;
  auto failed = [&](std::string_view what, const auto& error) {
    tables["! " + std::string(what)] = "cannot be read: " + error.to_string();
  };
  if (auto spaces = reads::list_spaces(store, seed_data::kOrgA); !spaces) {
    failed("spaces", spaces.error());
  } else {
    for (const auto& space : *spaces) {
      tables["space " + short_id(space.id)] = "name=" + in_quotes(space.name) + " slug=" + in_quotes(space.slug);
    }
  }
  if (auto collections = reads::list_collections(store); !collections) {
    failed("collections", collections.error());
  } else {
    for (const auto& collection : *collections) {
      tables["collection " + short_id(collection.id)] = "name=" + in_quotes(collection.name) +
                                                        " slug=" + in_quotes(collection.slug) +
                                                        " space=" + short_id(collection.space_id);
    }
  }
  std::vector<op_schema::Document> documents;
  if (auto visited = reads::visit_documents(store, [&](const op_schema::Document& d) { documents.push_back(d); });
      !visited) {
    failed("documents", visited.error());
  }
  for (const auto& document : documents) {
    std::string tags;
    if (auto tag_ids = reads::document_tag_ids(store, document.id); !tag_ids) {
      tags = "unreadable";
    } else {
      for (const auto& tag_id : *tag_ids) tags += (tags.empty() ? "" : ",") + short_id(tag_id);
    }
    tables["document " + short_id(document.id)] =
        "title=" + in_quotes(document.title) + " collection=" + short_id(document.collection_id) +
        (document.trashed_at != 0 ? " trashed" : "") + " tags=[" + tags + "]";
  }
  if (auto tags = store.kv().scan_all(sync_stack_local::KvTable::Tags); !tags) {
    tables["! tags"] = "cannot be read: " + tags.error().display();
  } else {
    for (const auto& [key, value] : *tags) {
      auto tag = op_schema::decode<op_schema::Tag>(value);
      if (!tag) {
        tables["! tag"] = "does not decode";
        continue;
      }
      tables["tag " + short_id(tag->id)] = "name=" + in_quotes(tag->name) + " slug=" + in_quotes(tag->slug);
    }
  }
  return tables;
}

// The records in which two readings differ, at most `limit`, one line each.
std::vector<std::string> differences(const Tables& left, const Tables& right, std::size_t limit = 8) {
  std::vector<std::string> found;
  auto add = [&](const std::string& key, std::string_view left_value, std::string_view right_value) {
    if (found.size() < limit) {
      found.push_back(key + ": " + (left_value.empty() ? "(absent)" : std::string(left_value)) + "  |  " +
                      (right_value.empty() ? "(absent)" : std::string(right_value)));
    } else if (found.size() == limit) {
      found.push_back("…");
    }
  };
  for (const auto& [key, value] : left) {
    const auto other = right.find(key);
    if (other == right.end()) {
      add(key, value, "");
    } else if (other->second != value) {
      add(key, value, other->second);
    }
  }
  for (const auto& [key, value] : right) {
    if (!left.contains(key)) add(key, "", value);
  }
  return found;
}

// ---- A device ----

// A SyncClient of one user on its own runtime, over a store file (a device that can be
// killed and reopened) or, for the newly set-up devices that read the server's state, over
// a store in memory. Its engine's waits are shortened so that a seed takes about a second.
class Device {
 public:
  Device(std::string name, std::string user_id, std::string token, std::string url,
         std::optional<fs::path> store_file)
      : name_(std::move(name)),
        user_id_(std::move(user_id)),
        token_(std::move(token)),
        url_(std::move(url)),
        store_file_(std::move(store_file)) {
    open();
  }
  ~Device() {
    if (is_online_) runtime_->block_on(client_->engine()->stop());
    runtime_->shutdown();
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return name_; }
  const std::string& user_id() const { return user_id_; }
  sync_lib::SyncClient& client() { return *client_; }
  const sync_lib::LocalStore& store() const { return *client_->local_store(); }
  bool is_online() const { return is_online_; }

  // Starts the engine and waits at most `wait` for its connection.
  void go_online(std::chrono::milliseconds wait = 0ms) {
    is_online_ = true;
    runtime_->block_on(integration_testing::connect_client(*client_, token_, url_, wait));
  }
  // Stops the engine, as the application does when it goes offline.
  void go_offline() {
    is_online_ = false;
    runtime_->block_on(client_->engine()->stop());
  }
  // Ends the runtime with every task where it stands (no stop, no close), drops the client
  // and opens a new one on the same file, back online when it was.
  void kill_and_reopen() {
    runtime_->shutdown();
    client_.reset();
    runtime_.reset();
    open();
    if (is_online_) go_online();
  }

  SyncStatus status() { return runtime_->block_on(client_->engine()->status()); }
  std::uint64_t cursor() const {
    auto cursors = sync_lib::local_store::load_org_cursors(store());
    if (!cursors) return 0;
    const auto found = cursors->find(seed_data::kOrgA);
    return found == cursors->end() ? 0 : found->second;
  }
  // Entries waiting to be pushed; an unreadable log counts as one.
  std::size_t unsynced() const {
    auto entries = sync_lib::op_log_reader::read_unsynced_entries(store());
    return entries ? entries->size() : 1;
  }

 private:
  void open() {
    std::shared_ptr<sync_stack_local::KvStore> kv;
    if (store_file_) {
      auto file = sync_stack_local::FileKvStore::open(*store_file_);
      if (!file) throw std::runtime_error(name_ + ": the store file does not open again: " + file.error().display());
      kv = std::make_shared<sync_stack_local::FileKvStore>(std::move(*file));
    } else {
      kv = std::make_shared<sync_stack_local::MemoryKvStore>();
    }
    sync_lib::SyncClientOptions options;
    options.engine_timings.receive_window = 20ms;
    options.engine_timings.backoff_step = 10ms;
    options.engine_timings.first_answer_limit = 5s;
    options.engine_timings.stop_wait = 2s;
    auto client = sync_lib::SyncClient::open(std::move(kv), std::move(options));
    if (!client) throw std::runtime_error(name_ + ": the client does not open: " + client.error().to_string());
    client_ = std::move(*client);
    runtime_ = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{.worker_threads = 1});
  }

  std::string name_;
  std::string user_id_;
  std::string token_;
  std::string url_;
  std::optional<fs::path> store_file_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<sync_lib::SyncClient> client_;
  bool is_online_ = false;
};

// What a device shows its user: the choices of the next step come from here.
struct View {
  std::vector<op_schema::Space> spaces;
  std::vector<op_schema::Collection> collections;
  std::vector<op_schema::Document> documents;  // the trashed ones too
  std::vector<op_schema::Tag> tags;

  explicit View(const sync_lib::LocalStore& store) {
    namespace reads = sync_lib::local_store;
    spaces = reads::list_spaces(store, seed_data::kOrgA).value_or(std::vector<op_schema::Space>{});
    collections = reads::list_collections(store).value_or(std::vector<op_schema::Collection>{});
    (void)reads::visit_documents(store, [&](const op_schema::Document& d) { documents.push_back(d); });
    if (auto pairs = store.kv().scan_all(sync_stack_local::KvTable::Tags)) {
      for (const auto& [key, value] : *pairs) {
        if (auto tag = op_schema::decode<op_schema::Tag>(value)) tags.push_back(std::move(*tag));
      }
    }
  }
};

// ---- One seed ----

enum class Kind : std::uint8_t {
  CreateSpace, RenameSpace, DeleteSpace,
  CreateCollection, RenameCollection, MoveCollection, DeleteCollection,
  CreateDocument, RenameDocument, MoveDocument, TrashDocument, RestoreDocument, DeleteDocument,
  CreateTag, AddTag, RemoveTag,
};

// How often each kind is drawn, in Kind's order: documents most, deletions least.
constexpr std::array<double, 16> kWeights = {2, 3, 1, 3, 4, 4, 1, 4, 7, 6, 4, 4, 2, 2, 4, 3};

constexpr std::array<std::string_view, 3> kTagSlugs = {"red", "blue", "urgent"};

// One seed: a devserver, three devices on store files in a fresh folder, the steps they
// take and what went wrong. The choices follow the seed; the targets come from what each
// device holds at that moment, which depends on delivery, so a replay takes the same kinds
// of steps but may land them on other records.
class SeedRun {
 public:
  explicit SeedRun(std::uint64_t seed) : random_(static_cast<std::mt19937::result_type>(seed)) {
    const auto add = [&](std::string name, const char* user_id) {
      devices_.push_back(std::make_unique<Device>(name, user_id, server_.token_for(user_id), server_.sync_url(),
                                                  folder_.path() / (name + ".db")));
    };
    add("alice-1", seed_data::kAlice);
    add("alice-2", seed_data::kAlice);
    add("bob", seed_data::kBob);
  }

  // The shared start, the random steps, quiescence, then the comparisons. What went wrong.
  std::vector<std::string> run() {
    for (auto& device : devices_) device->go_online(10s);
    lay_out_start();
    if (auto unsettled = settle(all_devices())) {
      problems_.push_back("before the random steps: " + *unsettled);
      return problems_;
    }
    for (int number = 1; number <= kRandomSteps; ++number) {
      random_step(number);
      // Meanwhile the devices' runtimes deliver what is in flight, or part of it.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random_)));
    }
    for (auto& device : devices_) {
      if (device->is_online()) continue;
      device->go_online();
      record(*device, "back online");
    }
    compare();
    return problems_;
  }

  std::string steps_text() const {
    std::string text;
    for (const auto& step : steps_) text += "  " + step + "\n";
    return text;
  }

 private:
  std::vector<Device*> all_devices() const {
    std::vector<Device*> all;
    for (const auto& device : devices_) all.push_back(device.get());
    return all;
  }

  void record(const Device& device, std::string what) {
    steps_.push_back(std::to_string(steps_.size() + 1) + " " + device.name() + (device.is_online() ? " " : " [offline] ") +
                     std::move(what));
  }

  // Records the step and, when the builder failed, the library's error.
  template <class T>
  void record(const Device& device, std::string what, const sync_lib::SyncResult<T>& result) {
    if (!result) {
      what += "  -> error: " + result.error().to_string();
      problems_.push_back(device.name() + ": " + what);
    }
    record(device, std::move(what));
  }

  // Two spaces, three collections, four documents and a workspace tag, made by the first
  // device and delivered everywhere before the random steps begin.
  void lay_out_start() {
    Device& device = *devices_.front();
    auto& client = device.client();
    std::vector<std::string> spaces, collections;
    for (int i = 0; i < 2; ++i) {
      const auto name = next_name("S");
      auto id = client.create_space(seed_data::kOrgA, name, lower(name));
      record(device, "create space " + short_id(id.value_or("")) + " " + in_quotes(name), id);
      spaces.push_back(id.value_or(""));
    }
    for (int i = 0; i < 3; ++i) {
      const auto name = next_name("C");
      auto id = client.create_collection(seed_data::kOrgA, spaces[i / 2], name, lower(name));
      record(device, "create collection " + short_id(id.value_or("")) + " " + in_quotes(name) + " in space " +
                         short_id(spaces[i / 2]), id);
      collections.push_back(id.value_or(""));
    }
    for (int i = 0; i < 4; ++i) {
      const auto title = next_name("T");
      auto id = client.create_document(collections[i % 3], title);
      record(device, "create document " + short_id(id.value_or("")) + " " + in_quotes(title) + " in collection " +
                         short_id(collections[i % 3]), id);
    }
    record(device, "create tag red (workspace)", client.create_tag("", "Red", "red", "#f00", seed_data::kOrgA));
    tag_scope_ = {{"red", ""}, {"blue", collections[0]}, {"urgent", collections[1]}};
  }

  void random_step(int number) {
    for (auto& device : devices_) {
      const auto back = back_online_at_.find(device.get());
      if (!device->is_online() && back != back_online_at_.end() && back->second <= number) {
        device->go_online();
        record(*device, "back online");
      }
    }
    Device& device = *devices_[std::uniform_int_distribution<std::size_t>(0, devices_.size() - 1)(random_)];
    const double roll = std::uniform_real_distribution<double>(0, 1)(random_);
    if (roll < 0.08) {
      if (device.is_online()) {
        record(device, "goes offline");
        device.go_offline();
        back_online_at_[&device] = number + std::uniform_int_distribution<int>(3, 10)(random_);
      } else {
        device.go_online();
        record(device, "back online");
      }
      return;
    }
    if (roll < 0.12) {
      record(device, "killed and reopened");
      device.kill_and_reopen();
      return;
    }
    const View view(device.store());
    std::discrete_distribution<int> kinds(kWeights.begin(), kWeights.end());
    // A kind without a target in this view is drawn again.
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (perform(device, static_cast<Kind>(kinds(random_)), view)) return;
    }
  }

  // Picks one of the records that pass `is_usable`: more often than not one that another
  // device touched lately, which is where concurrent changes meet; otherwise any.
  template <class Record, class Usable>
  const Record* choose(const Device& device, const std::vector<Record>& records, Usable&& is_usable) {
    std::vector<const Record*> usable;
    for (const auto& record : records) {
      if (is_usable(record)) usable.push_back(&record);
    }
    if (usable.empty()) return nullptr;
    if (std::bernoulli_distribution(0.6)(random_)) {
      for (const auto& [toucher, id] : recent_) {
        if (toucher == &device) continue;
        const auto found = std::ranges::find_if(usable, [&](const Record* record) { return record->id == id; });
        if (found != usable.end()) return *found;
      }
    }
    return usable[std::uniform_int_distribution<std::size_t>(0, usable.size() - 1)(random_)];
  }
  template <class Record>
  const Record* choose(const Device& device, const std::vector<Record>& records) {
    return choose(device, records, [](const Record&) { return true; });
  }

  void touched(const Device& device, const std::string& id) {
    recent_.emplace_front(&device, id);
    if (recent_.size() > 8) recent_.pop_back();
  }

  std::string next_name(std::string_view prefix) { return std::string(prefix) + std::to_string(++names_); }
  static std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }

  // One structural step of `kind` on a target from `view`; false when the view offers none.
  bool perform(Device& device, Kind kind, const View& view) {
    auto& client = device.client();
    const auto untrashed = [](const op_schema::Document& d) { return d.trashed_at == 0; };
    const auto trashed = [](const op_schema::Document& d) { return d.trashed_at != 0; };
    switch (kind) {
      case Kind::CreateSpace: {
        const auto name = next_name("S");
        auto id = client.create_space(seed_data::kOrgA, name, lower(name));
        record(device, "create space " + short_id(id.value_or("")) + " " + in_quotes(name), id);
        if (id) touched(device, *id);
        return true;
      }
      case Kind::RenameSpace: {
        const auto* space = choose(device, view.spaces);
        if (space == nullptr) return false;
        const auto name = next_name("S");
        record(device, "rename space " + short_id(space->id) + " to " + in_quotes(name),
               client.rename_space(space->id, name, lower(name)));
        touched(device, space->id);
        return true;
      }
      case Kind::DeleteSpace: {
        const auto* space = choose(device, view.spaces);
        if (space == nullptr) return false;
        record(device, "delete space " + short_id(space->id), client.delete_space(space->id));
        touched(device, space->id);
        return true;
      }
      case Kind::CreateCollection: {
        const auto* space = choose(device, view.spaces);
        if (space == nullptr) return false;
        const auto name = next_name("C");
        auto id = client.create_collection(seed_data::kOrgA, space->id, name, lower(name));
        record(device, "create collection " + short_id(id.value_or("")) + " " + in_quotes(name) + " in space " +
                           short_id(space->id), id);
        if (id) touched(device, *id);
        return true;
      }
      case Kind::RenameCollection: {
        const auto* collection = choose(device, view.collections);
        if (collection == nullptr) return false;
        const auto name = next_name("C");
        record(device, "rename collection " + short_id(collection->id) + " to " + in_quotes(name),
               client.rename_collection(collection->id, name, lower(name)));
        touched(device, collection->id);
        return true;
      }
      case Kind::MoveCollection: {
        const auto* collection = choose(device, view.collections);
        if (collection == nullptr) return false;
        const auto* space =
            choose(device, view.spaces, [&](const op_schema::Space& s) { return s.id != collection->space_id; });
        if (space == nullptr) return false;
        record(device, "move collection " + short_id(collection->id) + " to space " + short_id(space->id),
               client.local_store()->submit_op(op_schema::Op{op_schema::MoveCollection{collection->id, space->id}},
                                               base::new_uuid_v4()));
        touched(device, collection->id);
        return true;
      }
      case Kind::DeleteCollection: {
        const auto* collection = choose(device, view.collections);
        if (collection == nullptr) return false;
        record(device, "delete collection " + short_id(collection->id), client.delete_collection(collection->id));
        touched(device, collection->id);
        return true;
      }
      case Kind::CreateDocument: {
        const auto title = next_name("T");
        const auto* collection = std::bernoulli_distribution(0.8)(random_) ? choose(device, view.collections) : nullptr;
        auto id = collection != nullptr ? client.create_document(collection->id, title)
                                        : client.create_standalone_document(title, seed_data::kOrgA);
        record(device, "create document " + short_id(id.value_or("")) + " " + in_quotes(title) +
                           (collection != nullptr ? " in collection " + short_id(collection->id) : " standalone"),
               id);
        if (id) touched(device, *id);
        return true;
      }
      case Kind::RenameDocument: {
        const auto* document = choose(device, view.documents, untrashed);
        if (document == nullptr) return false;
        const auto title = next_name("T");
        record(device, "rename document " + short_id(document->id) + " to " + in_quotes(title),
               client.rename_document(document->id, title));
        touched(device, document->id);
        return true;
      }
      case Kind::MoveDocument: {
        const auto* document = choose(device, view.documents, untrashed);
        if (document == nullptr) return false;
        const auto* collection = choose(device, view.collections, [&](const op_schema::Collection& c) {
          return c.id != document->collection_id;
        });
        if (collection == nullptr) return false;
        record(device, "move document " + short_id(document->id) + " to collection " + short_id(collection->id),
               client.local_store()->submit_op(op_schema::Op{op_schema::MoveDoc{document->id, collection->id}},
                                               base::new_uuid_v4()));
        touched(device, document->id);
        return true;
      }
      case Kind::TrashDocument: {
        const auto* document = choose(device, view.documents, untrashed);
        if (document == nullptr) return false;
        record(device, "trash document " + short_id(document->id), client.trash_document(document->id));
        touched(device, document->id);
        return true;
      }
      case Kind::RestoreDocument: {
        const auto* document = choose(device, view.documents, trashed);
        if (document == nullptr) return false;
        record(device, "restore document " + short_id(document->id), client.restore_document(document->id));
        touched(device, document->id);
        return true;
      }
      case Kind::DeleteDocument: {
        const auto* document = choose(device, view.documents, trashed);
        if (document == nullptr) return false;
        record(device, "delete document " + short_id(document->id) + " from the trash",
               client.delete_document(document->id));
        touched(device, document->id);
        return true;
      }
      case Kind::CreateTag: {
        const std::string slug(kTagSlugs[std::uniform_int_distribution<std::size_t>(0, kTagSlugs.size() - 1)(random_)]);
        // Now and then two people name the same tag differently.
        std::string name = static_cast<char>(std::toupper(slug[0])) + slug.substr(1);
        if (std::bernoulli_distribution(0.3)(random_)) name += " (" + device.name() + ")";
        const std::string& collection_id = tag_scope_.at(slug);
        record(device, "create tag " + slug + " " + in_quotes(name) +
                           (!collection_id.empty() ? " in collection " + short_id(collection_id) : " (workspace)"),
               client.create_tag(collection_id, name, slug, "#888", seed_data::kOrgA));
        return true;
      }
      case Kind::AddTag: {
        const auto* document = choose(device, view.documents, untrashed);
        if (document == nullptr) return false;
        const auto linked = sync_lib::local_store::document_tag_slugs(device.store(), document->id)
                                .value_or(std::vector<std::string>{});
        // The tags a user is offered for the document: its collection's, or the workspace's
        // for a document in none.
        std::vector<std::string> offered;
        for (const auto& tag : view.tags) {
          if (tag.collection_id.value_or("") == document->collection_id && std::ranges::find(linked, tag.slug) == linked.end()) {
            offered.push_back(tag.slug);
          }
        }
        if (offered.empty()) return false;
        const auto& slug = offered[std::uniform_int_distribution<std::size_t>(0, offered.size() - 1)(random_)];
        record(device, "tag document " + short_id(document->id) + " with " + slug,
               client.add_tag_to_document(document->id, slug));
        touched(device, document->id);
        return true;
      }
      case Kind::RemoveTag: {
        const auto has_tags = [&](const op_schema::Document& d) {
          auto slugs = sync_lib::local_store::document_tag_slugs(device.store(), d.id);
          return d.trashed_at == 0 && slugs && !slugs->empty();
        };
        const auto* document = choose(device, view.documents, has_tags);
        if (document == nullptr) return false;
        const auto linked = sync_lib::local_store::document_tag_slugs(device.store(), document->id)
                                .value_or(std::vector<std::string>{});
        if (linked.empty()) return false;
        const auto& slug = linked[std::uniform_int_distribution<std::size_t>(0, linked.size() - 1)(random_)];
        record(device, "untag document " + short_id(document->id) + " from " + slug,
               client.remove_tag_from_document(document->id, slug));
        touched(device, document->id);
        return true;
      }
    }
    return false;
  }

  // Waits (at most 10 s) until every one of `devices` is connected, has nothing to push and
  // stands at the same cursor of the workspace, three looks in a row 20 ms apart. What was
  // last seen when that never happens.
  static std::optional<std::string> settle(const std::vector<Device*>& devices) {
    std::string seen;
    std::optional<std::uint64_t> calm_cursor;
    int calm_looks = 0;
    for (auto waited = 0ms; waited < 10s; waited += 20ms) {
      seen.clear();
      bool is_calm = true;
      std::optional<std::uint64_t> cursor;
      for (Device* device : devices) {
        const auto status = device->status();
        const auto unsynced = device->unsynced();
        const auto at = device->cursor();
        seen += device->name() + ": " + std::string(sync_lib::sync_status_name(status)) + ", " +
                std::to_string(unsynced) + " to push, cursor " + std::to_string(at) + "; ";
        is_calm = is_calm && status == SyncStatus::Connected && unsynced == 0 && (!cursor || *cursor == at);
        cursor = at;
      }
      calm_looks = is_calm && calm_cursor == cursor ? calm_looks + 1 : (is_calm ? 1 : 0);
      calm_cursor = cursor;
      if (calm_looks >= 3) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return "no quiescence within 10 s: " + seen;
  }

  void differ(std::string_view what, const Tables& left, const Tables& right) {
    const auto found = differences(left, right);
    if (found.empty()) return;
    std::string text = std::string(what) + ":";
    for (const auto& line : found) text += "\n    " + line;
    problems_.push_back(std::move(text));
  }

  // Every device against a newly set-up device of its user (the server's records as that
  // user receives them), Bob's new device against Alice's (Bob's membership shows him the
  // whole workspace), then every device, stopped, against a rebuild from its own log.
  void compare() {
    Device alice("new device of alice", seed_data::kAlice, server_.token_for(seed_data::kAlice), server_.sync_url(),
                 std::nullopt);
    Device bob("new device of bob", seed_data::kBob, server_.token_for(seed_data::kBob), server_.sync_url(),
               std::nullopt);
    alice.go_online();
    bob.go_online();
    auto everyone = all_devices();
    everyone.push_back(&alice);
    everyone.push_back(&bob);
    if (auto unsettled = settle(everyone)) {
      problems_.push_back("at the end: " + *unsettled);
      return;
    }
    const Tables alice_server = read_tables(alice.store());
    const Tables bob_server = read_tables(bob.store());
    for (const auto& device : devices_) {
      const bool is_bobs = device->user_id() == seed_data::kBob;
      differ(device->name() + " (left) against the server as " + (is_bobs ? "Bob" : "Alice") + " receives it",
             read_tables(device->store()), is_bobs ? bob_server : alice_server);
    }
    differ("the server as Bob receives it (left) against the server as Alice receives it", bob_server, alice_server);

    for (const auto& device : devices_) {
      device->go_offline();
      const Tables before = read_tables(device->store());
      if (auto rebuilt = sync_lib::local_store::rebuild_tables_from_op_log(device->store()); !rebuilt) {
        problems_.push_back(device->name() + ": the rebuild fails: " + rebuilt.error().to_string());
        continue;
      }
      differ(device->name() + " (left) against a rebuild from its own log", before, read_tables(device->store()));
    }
  }

  std::mt19937 random_;
  seed_data::SeededServer server_;
  seed_data::TempDir folder_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::map<const Device*, int> back_online_at_;
  std::deque<std::pair<const Device*, std::string>> recent_;
  int names_ = 0;
  // The collection of each tag slug's tags ("" for the workspace). An addition or removal
  // names its tag by slug, and where tags of one slug live in two scopes the document's
  // collection when the change is applied picks between them, so each slug keeps to one
  // scope here.
  std::map<std::string, std::string, std::less<>> tag_scope_;
  std::vector<std::string> steps_;
  std::vector<std::string> problems_;
};

TEST(Convergence, EveryDeviceEndsWithTheServersRecordsAndWhatItsOwnLogRebuilds) {
  const bool replays_one =
      std::getenv("VARLO_CONVERGENCE_FIRST_SEED") != nullptr && std::getenv("VARLO_CONVERGENCE_SEEDS") == nullptr;
  const std::uint64_t first = from_environment("VARLO_CONVERGENCE_FIRST_SEED", 1);
  const std::uint64_t count = replays_one ? 1 : from_environment("VARLO_CONVERGENCE_SEEDS", 20);
  std::uint64_t diverged = 0;
  std::chrono::milliseconds total{0}, longest{0};
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> problems;
    std::string steps;
    try {
      SeedRun run(seed);
      try {
        problems = run.run();
      } catch (const std::exception& error) {
        problems.push_back(std::string("the run broke off: ") + error.what());
      }
      steps = run.steps_text();
    } catch (const std::exception& error) {
      problems.push_back(std::string("the seed could not start: ") + error.what());
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    total += took;
    longest = std::max(longest, took);
    std::cout << "[ convergence ] seed " << seed << ": " << took.count() << " ms"
              << (problems.empty() ? "" : ", diverged") << std::endl;
    if (problems.empty()) continue;
    ++diverged;
    std::string text;
    for (const auto& problem : problems) text += "  " + problem + "\n";
    ADD_FAILURE() << "seed " << seed << " (VARLO_CONVERGENCE_FIRST_SEED=" << seed << " replays it)\n"
                  << text << "steps:\n" << steps;
  }
  std::cout << "[ convergence ] " << diverged << " of " << count << " seeds diverged; " << total.count() / count
            << " ms a seed on average, " << longest.count() << " ms at most" << std::endl;
}

}  // namespace convergence_test
