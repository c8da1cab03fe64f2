// SyncEvent: the change notification that tells the application what changed in the
// workspace, sent by the local side for changes made on this device and by the sync
// engine for changes that came from the server. Every active receiver of a change
// channel gets its own copy, so an event is a plain value: texts, numbers, lists of them
// or a whole entity record.
//
// Two renderings: debug_string() names the variant and every field with its value,
// records included (for debug logs); short_string() keeps the variant and its ids only,
// with no names, emails, titles or record bodies (for info and warning logs).
//
// Plain value type; safe to share read-only between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/sync_status.hpp"

namespace sync_lib {

namespace sync_event {

// Every payload lists its fields once, in for_each_field, for both renderings.
#define VARLO_SYNC_EVENT_PAYLOAD_(Name)            \
  static constexpr std::string_view kName = #Name; \
  friend bool operator==(const Name&, const Name&) = default

struct OrganizationCreated {
  op_schema::Organization organization;
  VARLO_SYNC_EVENT_PAYLOAD_(OrganizationCreated);
  template <class F> void for_each_field(F&& f) const { f("organization", organization); }
};
struct OrganizationUpdated {
  op_schema::Organization organization;
  VARLO_SYNC_EVENT_PAYLOAD_(OrganizationUpdated);
  template <class F> void for_each_field(F&& f) const { f("organization", organization); }
};
struct OrganizationDeleted {
  std::string id;
  VARLO_SYNC_EVENT_PAYLOAD_(OrganizationDeleted);
  template <class F> void for_each_field(F&& f) const { f("id", id); }
};
struct SpaceCreated {
  op_schema::Space space;
  VARLO_SYNC_EVENT_PAYLOAD_(SpaceCreated);
  template <class F> void for_each_field(F&& f) const { f("space", space); }
};
struct SpaceUpdated {
  op_schema::Space space;
  VARLO_SYNC_EVENT_PAYLOAD_(SpaceUpdated);
  template <class F> void for_each_field(F&& f) const { f("space", space); }
};
struct SpaceDeleted {
  std::string id;
  VARLO_SYNC_EVENT_PAYLOAD_(SpaceDeleted);
  template <class F> void for_each_field(F&& f) const { f("id", id); }
};
struct CollectionCreated {
  op_schema::Collection collection;
  VARLO_SYNC_EVENT_PAYLOAD_(CollectionCreated);
  template <class F> void for_each_field(F&& f) const { f("collection", collection); }
};
struct CollectionUpdated {
  op_schema::Collection collection;
  VARLO_SYNC_EVENT_PAYLOAD_(CollectionUpdated);
  template <class F> void for_each_field(F&& f) const { f("collection", collection); }
};
struct CollectionDeleted {
  std::string id;
  VARLO_SYNC_EVENT_PAYLOAD_(CollectionDeleted);
  template <class F> void for_each_field(F&& f) const { f("id", id); }
};
struct DocumentCreated {
  op_schema::Document document;
  VARLO_SYNC_EVENT_PAYLOAD_(DocumentCreated);
  template <class F> void for_each_field(F&& f) const { f("document", document); }
};
struct DocumentUpdated {
  op_schema::Document document;
  VARLO_SYNC_EVENT_PAYLOAD_(DocumentUpdated);
  template <class F> void for_each_field(F&& f) const { f("document", document); }
};
struct DocumentDeleted {
  std::string id;
  VARLO_SYNC_EVENT_PAYLOAD_(DocumentDeleted);
  template <class F> void for_each_field(F&& f) const { f("id", id); }
};
// The document and the slugs of all its tags after the change.
struct DocumentTagsChanged {
  std::string document_id;
  std::vector<std::string> tags;
  VARLO_SYNC_EVENT_PAYLOAD_(DocumentTagsChanged);
  template <class F> void for_each_field(F&& f) const {
    f("document_id", document_id);
    f("tags", tags);
  }
};
struct TagCreated {
  op_schema::Tag tag;
  VARLO_SYNC_EVENT_PAYLOAD_(TagCreated);
  template <class F> void for_each_field(F&& f) const { f("tag", tag); }
};
struct TagUpdated {
  op_schema::Tag tag;
  VARLO_SYNC_EVENT_PAYLOAD_(TagUpdated);
  template <class F> void for_each_field(F&& f) const { f("tag", tag); }
};
struct TagDeleted {
  std::string id;
  VARLO_SYNC_EVENT_PAYLOAD_(TagDeleted);
  template <class F> void for_each_field(F&& f) const { f("id", id); }
};
struct DocumentMarkedRead {
  std::string document_id;
  std::int64_t read_hlc = 0;
  VARLO_SYNC_EVENT_PAYLOAD_(DocumentMarkedRead);
  template <class F> void for_each_field(F&& f) const {
    f("document_id", document_id);
    f("read_hlc", read_hlc);
  }
};
struct CollectionMarkedRead {
  std::string collection_id;
  std::int64_t marked_read_hlc = 0;
  VARLO_SYNC_EVENT_PAYLOAD_(CollectionMarkedRead);
  template <class F> void for_each_field(F&& f) const {
    f("collection_id", collection_id);
    f("marked_read_hlc", marked_read_hlc);
  }
};
struct UserCreated {
  op_schema::UserProfile user;
  VARLO_SYNC_EVENT_PAYLOAD_(UserCreated);
  template <class F> void for_each_field(F&& f) const { f("user", user); }
};
struct PermissionGranted {
  std::string resource_type;
  std::string resource_id;
  std::string user_id;
  std::string role;
  VARLO_SYNC_EVENT_PAYLOAD_(PermissionGranted);
  template <class F> void for_each_field(F&& f) const {
    f("resource_type", resource_type);
    f("resource_id", resource_id);
    f("user_id", user_id);
    f("role", role);
  }
};
struct PermissionUpdated {
  std::string resource_type;
  std::string resource_id;
  std::string user_id;
  std::string new_role;
  VARLO_SYNC_EVENT_PAYLOAD_(PermissionUpdated);
  template <class F> void for_each_field(F&& f) const {
    f("resource_type", resource_type);
    f("resource_id", resource_id);
    f("user_id", user_id);
    f("new_role", new_role);
  }
};
struct PermissionRemoved {
  std::string resource_type;
  std::string resource_id;
  std::string user_id;
  VARLO_SYNC_EVENT_PAYLOAD_(PermissionRemoved);
  template <class F> void for_each_field(F&& f) const {
    f("resource_type", resource_type);
    f("resource_id", resource_id);
    f("user_id", user_id);
  }
};
struct SyncStatusChanged {
  SyncStatus status = SyncStatus::Disconnected;
  VARLO_SYNC_EVENT_PAYLOAD_(SyncStatusChanged);
  template <class F> void for_each_field(F&& f) const { f("status", status); }
};
struct TagPinned {
  std::string view_context;
  std::string tag_slug;
  std::string org_id;
  VARLO_SYNC_EVENT_PAYLOAD_(TagPinned);
  template <class F> void for_each_field(F&& f) const {
    f("view_context", view_context);
    f("tag_slug", tag_slug);
    f("org_id", org_id);
  }
};
struct TagUnpinned {
  std::string view_context;
  std::string tag_slug;
  std::string org_id;
  VARLO_SYNC_EVENT_PAYLOAD_(TagUnpinned);
  template <class F> void for_each_field(F&& f) const {
    f("view_context", view_context);
    f("tag_slug", tag_slug);
    f("org_id", org_id);
  }
};
// One pinned tag as three texts, in the order in which the sync engine fills them (its
// view context, tag slug and organisation id); carried unchanged.
using PinnedTagTriple = std::tuple<std::string, std::string, std::string>;
struct PinnedTagsBatchLoaded {
  std::vector<PinnedTagTriple> entries;
  VARLO_SYNC_EVENT_PAYLOAD_(PinnedTagsBatchLoaded);
  template <class F> void for_each_field(F&& f) const { f("entries", entries); }
};
struct SnapshotReceived {
  VARLO_SYNC_EVENT_PAYLOAD_(SnapshotReceived);
  template <class F> void for_each_field(F&&) const {}
};
struct UpdateAvailable {
  std::string version;
  VARLO_SYNC_EVENT_PAYLOAD_(UpdateAvailable);
  template <class F> void for_each_field(F&& f) const { f("version", version); }
};
struct RowDocumentForceClosed {
  std::string row_id;
  std::string document_id;
  VARLO_SYNC_EVENT_PAYLOAD_(RowDocumentForceClosed);
  template <class F> void for_each_field(F&& f) const {
    f("row_id", row_id);
    f("document_id", document_id);
  }
};
struct DatasourceChanged {
  std::string datasource_id;
  VARLO_SYNC_EVENT_PAYLOAD_(DatasourceChanged);
  template <class F> void for_each_field(F&& f) const { f("datasource_id", datasource_id); }
};
struct ColumnRbacChanged {
  std::string datasource_id;
  std::string column_id;
  VARLO_SYNC_EVENT_PAYLOAD_(ColumnRbacChanged);
  template <class F> void for_each_field(F&& f) const {
    f("datasource_id", datasource_id);
    f("column_id", column_id);
  }
};
struct EntitySyncFailed {
  std::string entity_id;
  std::string error_message;
  VARLO_SYNC_EVENT_PAYLOAD_(EntitySyncFailed);
  template <class F> void for_each_field(F&& f) const {
    f("entity_id", entity_id);
    f("error_message", error_message);
  }
};

#undef VARLO_SYNC_EVENT_PAYLOAD_

}  // namespace sync_event

struct SyncEvent {
  // The variants in declaration order; index() is the variant's position (0 to 31).
  using Payload = std::variant<
      sync_event::OrganizationCreated, sync_event::OrganizationUpdated, sync_event::OrganizationDeleted,
      sync_event::SpaceCreated, sync_event::SpaceUpdated, sync_event::SpaceDeleted,
      sync_event::CollectionCreated, sync_event::CollectionUpdated, sync_event::CollectionDeleted,
      sync_event::DocumentCreated, sync_event::DocumentUpdated, sync_event::DocumentDeleted,
      sync_event::DocumentTagsChanged, sync_event::TagCreated, sync_event::TagUpdated,
      sync_event::TagDeleted, sync_event::DocumentMarkedRead, sync_event::CollectionMarkedRead,
      sync_event::UserCreated, sync_event::PermissionGranted, sync_event::PermissionUpdated,
      sync_event::PermissionRemoved, sync_event::SyncStatusChanged, sync_event::TagPinned,
      sync_event::TagUnpinned, sync_event::PinnedTagsBatchLoaded, sync_event::SnapshotReceived,
      sync_event::UpdateAvailable, sync_event::RowDocumentForceClosed, sync_event::DatasourceChanged,
      sync_event::ColumnRbacChanged, sync_event::EntitySyncFailed>;

  Payload payload;

  // From any one variant: SyncEvent event = sync_event::SpaceDeleted{id};
  template <class Variant>
    requires(!std::is_same_v<std::remove_cvref_t<Variant>, SyncEvent> &&
             std::is_constructible_v<Payload, Variant &&>)
  SyncEvent(Variant&& variant)  // NOLINT(google-explicit-constructor): a variant is an event
      : payload(std::forward<Variant>(variant)) {}

  std::size_t index() const { return payload.index(); }
  // The variant's name, e.g. "SpaceCreated".
  std::string_view name() const;

  template <class Variant>
  const Variant* get_if() const {
    return std::get_if<Variant>(&payload);
  }

  // `SpaceCreated { space: Space { id: "s-1", org_id: "o-1", name: "Plans", … } }`:
  // the variant, then every field by name with its value; texts quoted and escaped.
  std::string debug_string() const;
  // `SpaceCreated { id: "s-1" }`: the variant, the ids it carries (a record by its id)
  // and the sync status; nothing else.
  std::string short_string() const;

  friend bool operator==(const SyncEvent&, const SyncEvent&) = default;
};

}  // namespace sync_lib
