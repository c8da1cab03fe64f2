/*
 * Turns log entries into the stored records of an organisation: spaces, collections, documents,
 * databases and datasources. apply_entry hands the operation of one entry to an Applier, whose
 * matching overload reads, edits, writes or erases records through State. Undo and Redo instead
 * mark a group of entries and then, for most groups, have recompute_org clear the records and
 * replay the entries that still count, in timestamp order, through the same apply_entry. The
 * replay leaves undo and redo entries out, so it does not start another replay.
 */
#include "materialise.hpp"

#include "op_routing.hpp"

#include <base/expected.hpp>
#include <op_schema/codec.hpp>
#include <op_schema/stamp_rules.hpp>

#include <algorithm>
#include <limits>
#include <tuple>
#include <type_traits>
#include <variant>

namespace devserver {
namespace {

using namespace op_schema;

// Ties the record type to its storage kind at compile time, so get, put, erase and has cannot look
// under one kind and decode another. A new record type needs its own line here.
template <class Record>
constexpr EntityKind kind_of() {
  if constexpr (std::is_same_v<Record, Space>) return EntityKind::Space;
  if constexpr (std::is_same_v<Record, Collection>) return EntityKind::Collection;
  if constexpr (std::is_same_v<Record, Document>) return EntityKind::Document;
  if constexpr (std::is_same_v<Record, DatabaseEntity>) return EntityKind::Database;
  if constexpr (std::is_same_v<Record, DatasourceEntity>) return EntityKind::Datasource;
}

// Who made the entry: its user, or its client when it carries no user.
const std::string& actor_of(const LogEntry& entry) { return entry.user_id.empty() ? entry.client_id : entry.user_id; }


// Both levels may be empty, so each is tested before the variant is read; an entry without an
// operation counts as neither.
bool is_undo_or_redo(const LogEntry& entry) {
  return entry.op && entry.op->op &&
         (std::holds_alternative<Undo>(*entry.op->op) || std::holds_alternative<Redo>(*entry.op->op));
}

// Built for one entry and used at once: it holds references and views into the caller's data and
// must not outlive them. The first four members are given in this order by apply_entry; stamp and
// actor are derived from them, so they have to stay declared after them.
struct Applier {
  State& state;
  std::string_view org_id;
  const LogEntry& entry;
  std::string_view author_id;
  // The entry's own time, not the time of applying it, so a replay writes the same stamps as the
  // first run.
  const std::int64_t stamp = static_cast<std::int64_t>(entry.timestamp_hlc);
  // The signed-in user who pushed the entry, whatever user the entry names.
  const std::string actor = author_id.empty() ? actor_of(entry) : std::string(author_id);

  // Three outcomes: a missing record is an empty optional, a readable one is returned, and one
  // that does not decode is an error, never treated as missing.
  template <class Record>
  sqlite::Result<std::optional<Record>> get(std::string_view id) const {
    auto bytes = VARLO_TRY(state.get_record(org_id, kind_of<Record>(), id));
    if (!bytes) return std::optional<Record>();
    auto record = decode<Record>(*bytes);
    // Written by this server alone: a record that does not decode is a damaged file.
    if (!record) return std::unexpected(sqlite::Error{"stored " + std::string(Record::kMessageName) + " " + std::string(id) + " does not decode"});
    return std::optional<Record>(std::move(*record));
  }
  template <class Record>
  sqlite::Result<void> put(const Record& record) const {
    // The store gets author_id as it came, even when empty; the fallback in actor is used only for
    // the fields inside a record.
    return state.put_record(org_id, kind_of<Record>(), record.id, author_id, encode(record));
  }
  template <class Record>
  sqlite::Result<void> erase(std::string_view id) const {
    return state.erase_record(org_id, kind_of<Record>(), id);
  }
  // Reads the record, lets `change` edit it and writes it back when `change` says so; an
  // absent record is no error.
  template <class Record, class Change>
  sqlite::Result<void> change(std::string_view id, Change&& change_record) const {
    auto record = VARLO_TRY(get<Record>(id));
    if (!record) return {};
    // Decided at compile time from the callback's return type: one that returns bool can answer
    // false to skip the write, one that returns nothing is always written back.
    if constexpr (std::is_same_v<decltype(change_record(*record)), bool>) {
      if (!change_record(*record)) return {};
    } else {
      change_record(*record);
    }
    return put(*record);
  }
  template <class Record>
  sqlite::Result<bool> has(std::string_view id) const {
    // Looks only for the stored bytes and does not decode them, so a damaged record still counts
    // as present and a create will not overwrite it.
    return VARLO_TRY(state.get_record(org_id, kind_of<Record>(), id)).has_value();
  }

  sqlite::Result<void> operator()(const CreateSpace& op) const {
    // The first create wins. A second one with the same id changes nothing, so it cannot undo a
    // rename applied in between; the other creates below keep the same rule.
    if (VARLO_TRY(has<Space>(op.id))) return {};
    Space space;
    space.id = op.id;
    space.org_id = op.org_id;
    space.name = op.name;
    space.slug = op.slug;
    space.display_order = op.display_order;
    stamp_rules::stamp_created(space, stamp);
    return put(space);
  }
  sqlite::Result<void> operator()(const RenameSpace& op) const {
    return change<Space>(op.id, [&](Space& s) { return stamp_rules::rename(s, stamp, op); });
  }
  sqlite::Result<void> operator()(const DeleteSpace& op) const { return erase<Space>(op.id); }
  sqlite::Result<void> operator()(const CreateCollection& op) const {
    if (VARLO_TRY(has<Collection>(op.id))) return {};
    Collection collection;
    collection.id = op.id;
    collection.org_id = op.org_id;
    collection.space_id = op.space_id;
    collection.name = op.name;
    collection.slug = op.slug;
    collection.display_order = op.display_order;
    collection.space_name = op.space_name;
    stamp_rules::stamp_created(collection, stamp);
    return put(collection);
  }
  sqlite::Result<void> operator()(const RenameCollection& op) const {
    return change<Collection>(op.id, [&](Collection& c) { return stamp_rules::rename(c, stamp, op); });
  }
  sqlite::Result<void> operator()(const DeleteCollection& op) const { return erase<Collection>(op.id); }
  sqlite::Result<void> operator()(const MoveCollection& op) const {
    return change<Collection>(op.id, [&](Collection& c) { return stamp_rules::move(c, stamp, op); });
  }
  sqlite::Result<void> operator()(const CreateDoc& op) const {
    if (VARLO_TRY(has<Document>(op.id))) return {};
    // Picks up the link left by a CreateDatabase that was applied before its document existed. If
    // database b1 named document d1 first, b1 is found here and ends up in the new document's
    // database_id.
    auto database_id = VARLO_TRY(state.take_pending_database_ref(org_id, op.id));
    Document document;
    document.id = op.id;
    document.collection_id = op.collection_id;
    document.title = op.title;
    document.org_id = op.org_id;
    document.doc_kind = op.doc_kind;
    document.created = stamp;
    document.modified = stamp;
    document.created_by = actor;
    document.modified_by = actor;
    stamp_rules::stamp_created(document, stamp);
    document.database_id = database_id.value_or("");
    return put(document);
  }
  sqlite::Result<void> operator()(const RenameDoc& op) const {
    return change<Document>(op.id, [&](Document& d) { return stamp_rules::rename(d, stamp, actor, op); });
  }
  sqlite::Result<void> operator()(const MoveDoc& op) const {
    return change<Document>(op.id, [&](Document& d) { return stamp_rules::move(d, stamp, actor, op); });
  }
  sqlite::Result<void> operator()(const UpdateDocThumbnail& op) const {
    return change<Document>(op.id, [&](Document& d) {
      // Compared with the operation's own modified time, not the entry's stamp. With 50 stored, an
      // operation carrying 50 or less is dropped and 51 is taken. The document's modified and
      // modified_by stay as they are.
      if (op.modified <= d.thumbnail_modified) return false;
      d.thumbnail_url = op.thumbnail_url;
      d.thumbnail_dark_url = op.thumbnail_dark_url;
      d.thumbnail_modified = op.modified;
      return true;
    });
  }
  sqlite::Result<void> operator()(const TrashDoc& op) const {
    return change<Document>(op.id, [&](Document& d) { return stamp_rules::trash(d, stamp, actor); });
  }
  sqlite::Result<void> operator()(const RestoreDoc& op) const {
    return change<Document>(op.id, [&](Document& d) { return stamp_rules::restore(d, stamp); });
  }
  sqlite::Result<void> operator()(const SetDocHasContent& op) const {
    return change<Document>(op.id, [&](Document& d) {
      // An unchanged flag skips the write.
      if (d.has_body_content == op.has_content) return false;
      d.has_body_content = op.has_content;
      return true;
    });
  }
  // Only from the trash, which the push checks (a delete that meets a restore made
  // meanwhile is refused there); once taken, a delete stands whatever it crossed.
  sqlite::Result<void> operator()(const DeleteDoc& op) const { return erase<Document>(op.id); }
  sqlite::Result<void> operator()(const CreateDatabase& op) const {
    if (VARLO_TRY(has<DatabaseEntity>(op.id))) return {};
    DatabaseEntity database;
    database.id = op.id;
    database.org_id = op.org_id;
    database.collection_id = op.collection_id;
    database.name = op.name;
    database.document_id = op.document_id;
    database.created = stamp;
    database.modified = stamp;
    database.created_by = actor;
    VARLO_TRY(put(database));
    if (op.document_id.empty()) return {};
    auto document = VARLO_TRY(get<Document>(op.document_id));
    // The document is not there yet, so the link is kept aside for CreateDoc to collect; the
    // database record itself is already stored.
    if (!document) return state.put_pending_database_ref(org_id, op.document_id, op.id);
    document->database_id = op.id;
    return put(*document);
  }
  sqlite::Result<void> operator()(const RenameDatabase& op) const {
    return change<DatabaseEntity>(op.id, [&](DatabaseEntity& d) {
      d.name = op.name;
      d.modified = stamp;
    });
  }
  sqlite::Result<void> operator()(const DeleteDatabase& op) const {
    // Read before anything is erased, because only the stored record tells which document links to
    // the database.
    auto database = VARLO_TRY(get<DatabaseEntity>(op.id));
    if (database && !database->document_id.empty()) {
      VARLO_TRY(change<Document>(database->document_id, [](Document& d) { d.database_id.clear(); }));
    }
    // Datasources naming the id go even when the database itself never arrived.
    std::vector<std::string> datasources;
    // The walk's callback returns nothing, so a decoding error is carried out through this
    // variable; once it is set, the remaining rows are passed over.
    std::optional<sqlite::Error> broken;
    VARLO_TRY(state.for_each_record(org_id, [&](const RecordRow& row) {
      if (row.kind != EntityKind::Datasource || broken) return;
      auto datasource = decode<DatasourceEntity>(row.record);
      if (!datasource) {
        broken = sqlite::Error{"stored DatasourceEntity " + row.id + " does not decode"};
      } else if (datasource->database_id == op.id) {
        datasources.push_back(row.id);
      }
    }));
    if (broken) return std::unexpected(std::move(*broken));
    // Erased after the walk, so records are not removed while they are being read. The datasource
    // count is not lowered, as the database record that holds it goes next.
    for (const auto& id : datasources) VARLO_TRY(erase<DatasourceEntity>(id));
    return erase<DatabaseEntity>(op.id);
  }
  sqlite::Result<void> operator()(const CreateDatasource& op) const {
    if (VARLO_TRY(has<DatasourceEntity>(op.id))) return {};
    DatasourceEntity datasource;
    datasource.id = op.id;
    datasource.database_id = op.database_id;
    datasource.name = op.name;
    datasource.order_key = op.order_key;
    VARLO_TRY(put(datasource));
    // Reached only for a newly stored datasource, so a repeated create is not counted twice.
    return change_datasource_count(op.database_id, +1);
  }
  sqlite::Result<void> operator()(const RenameDatasource& op) const {
    return change<DatasourceEntity>(op.id, [&](DatasourceEntity& d) { d.name = op.name; });
  }
  sqlite::Result<void> operator()(const DeleteDatasource& op) const {
    auto datasource = VARLO_TRY(get<DatasourceEntity>(op.id));
    // Ends here for an unknown id, so a repeated delete does not lower the count again.
    if (!datasource) return {};
    // The operation names only the datasource; its database comes from the stored record, which
    // therefore has to be read before the erase.
    VARLO_TRY(change_datasource_count(datasource->database_id, -1));
    return erase<DatasourceEntity>(op.id);
  }
  sqlite::Result<void> operator()(const AddColumn& op) const {
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      // A column id already in the list keeps its first definition.
      if (std::ranges::any_of(columns, [&](const ColumnDef& c) { return c.id == op.id; })) return false;
      columns.push_back(ColumnDef{op.id, op.name, op.column_type, op.config_json, op.order_key, op.is_primary,
                                  op.visibility_role, op.edit_role});
      return true;
    });
  }
  sqlite::Result<void> operator()(const UpdateColumn& op) const {
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      const auto column = std::ranges::find(columns, op.id, &ColumnDef::id);
      // A column that is not in the list is not created, and nothing is written. The column's
      // order_key is left alone here; ReorderColumn sets it.
      if (column == columns.end()) return false;
      column->name = op.name;
      column->column_type = op.column_type;
      column->config_json = op.config_json;
      column->visibility_role = op.visibility_role;
      column->edit_role = op.edit_role;
      return true;
    });
  }
  sqlite::Result<void> operator()(const RemoveColumn& op) const {
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      std::erase_if(columns, [&](const ColumnDef& c) { return c.id == op.id; });
      return true;
    });
  }
  sqlite::Result<void> operator()(const ReorderColumn& op) const {
    return change_columns(op.datasource_id, [&](std::vector<ColumnDef>& columns) {
      const auto column = std::ranges::find(columns, op.id, &ColumnDef::id);
      if (column == columns.end()) return false;
      // Only the key changes; the column keeps its position in the vector.
      column->order_key = op.order_key;
      return true;
    });
  }
  sqlite::Result<void> operator()(const Undo& op) const { return mark(op.target_group_id, true); }
  sqlite::Result<void> operator()(const Redo& op) const { return mark(op.target_group_id, false); }

  // Organisations live in their own table (the push renames them there); tags have no id
  // the server could share with the devices; the rest leaves no record.
  template <class Kind>
  sqlite::Result<void> operator()(const Kind&) const {
    // Overloads written for one operation type win over this template. An operation type added
    // without its own overload therefore compiles, lands here and succeeds without touching a
    // record.
    return {};
  }

  template <class Change>
  sqlite::Result<void> change_columns(const std::string& datasource_id, Change&& change_list) const {
    // The callback's bool is passed on to change, so a false from it leaves the datasource
    // unwritten.
    return change<DatasourceEntity>(datasource_id, [&](DatasourceEntity& d) { return change_list(d.columns); });
  }
  // Never below zero, nor past what the record can hold.
  sqlite::Result<void> change_datasource_count(const std::string& database_id, int step) const {
    return change<DatabaseEntity>(database_id, [&](DatabaseEntity& d) {
      // Added in 64 bits, so the step cannot overflow before the clamp: 0 - 1 gives -1 and is
      // stored as 0, and 2147483647 + 1 is stored as 2147483647.
      const std::int64_t moved = std::int64_t{d.datasource_count} + step;
      d.datasource_count =
          static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, std::numeric_limits<std::int32_t>::max()));
    });
  }
  sqlite::Result<void> mark(const std::string& group_id, bool undone) const {
    // The empty group would reach every entry pushed without one.
    if (group_id.empty()) return {};
    // Has to come before the recompute, which reads these marks to decide which entries to leave
    // out.
    VARLO_TRY(state.mark_group(org_id, group_id, undone));
    // Groups with this prefix are only marked; the records are not rebuilt for them.
    if (group_id.starts_with("ds:")) return {};
    return recompute_org(state, org_id);
  }
};

}  // namespace

// An entry without an operation succeeds and changes nothing. Personal entries and undone marks
// are not looked at here; recompute_org filters them before it calls this.
sqlite::Result<void> apply_entry(State& state, std::string_view org_id, const LogEntry& entry,
                                 std::string_view author_id) {
  if (!entry.op || !entry.op->op) return {};
  return std::visit(Applier{state, org_id, entry, author_id}, *entry.op->op);
}

// Rebuilds the records from the log, since an operation keeps no earlier value to go back to. Take
// a create named "Draft" and a rename to "Plan": with the rename undone, only the create is
// replayed and the name is "Draft" again.
sqlite::Result<void> recompute_org(State& state, std::string_view org_id) {
  // Keeps the author beside the entry, because apply_entry needs both and the author comes from
  // the log row.
  struct Logged {
    LogEntry entry;
    std::string author_id;
  };
  const auto undone = VARLO_TRY(state.undone_cursors(org_id));
  std::vector<Logged> entries;
  std::optional<sqlite::Error> broken;
  VARLO_TRY(state.for_each_op(org_id, 0, [&](const LogRow& row) {
    if (broken || row.is_personal || undone.contains(row.cursor)) return;
    auto entry = LogEntry::decode(row.entry);
    if (!entry) {
      broken = sqlite::Error{"entry at cursor " + std::to_string(row.cursor) + " of " + std::string(org_id) +
                             " does not decode"};
      return;
    }
    // Their effect is already in the undone set. Applying one here would mark its group again and
    // call recompute_org from within itself.
    if (is_undo_or_redo(*entry)) return;
    entries.push_back({std::move(*entry), row.author_id});
  }));
  // Checked before the records are cleared, so an entry that does not decode leaves them as they
  // were.
  if (broken) return std::unexpected(std::move(*broken));
  // Entries with the same timestamp keep the order in which the log gave them: 5, 3, 5 becomes 3,
  // 5, 5 with the first 5 still ahead of the second.
  std::ranges::stable_sort(entries, {}, [](const Logged& logged) { return logged.entry.timestamp_hlc; });
  // Needed because creates skip ids that exist: over the old records, a replayed create would
  // change nothing and the undone edits would remain.
  VARLO_TRY(state.clear_records(org_id));
  for (const auto& logged : entries) VARLO_TRY(apply_entry(state, org_id, logged.entry, logged.author_id));
  return {};
}

}  // namespace devserver
