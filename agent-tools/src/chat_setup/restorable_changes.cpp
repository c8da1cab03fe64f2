/*
 * Turns submitted operations and page edits into entries the application can name in a later
 * restore, and keeps what undoing them will need. record() gathers submissions by undo group,
 * tells writes to the active datasource from structure changes, and stores inverse operations for
 * the former; each page edit gets a new UUID as its group. The two maps are keyed by that group
 * text: the lookups read them during a restore, and forget() drops a group once it is taken back.
 */
#include "agent_tools/chat_setup/restorable_changes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <ranges>
#include <utility>
#include <variant>

#include "base/uuid.hpp"

namespace agent_tools::chat_setup {
namespace {

// The datasource an operation of the database engine belongs to; none for the others.
std::optional<std::string_view> datasource_of(const op_schema::Op& op) {
  if (!op.op) return std::nullopt;
  return std::visit(
      [](const auto& kind) -> std::optional<std::string_view> {
        // Any operation kind with a datasource_id member is picked up at compile time. The result
        // is a view into the operation and must not outlive it.
        if constexpr (requires { kind.datasource_id; }) {
          return std::string_view(kind.datasource_id);
        } else {
          return std::nullopt;
        }
      },
      *op.op);
}

// Reads eight bytes from `first` with the most significant first: 00 00 00 00 00 00 01 02 gives
// 0x0102, which is 258.
std::uint64_t half_of(const std::array<std::uint8_t, 16>& bytes, std::size_t first) {
  std::uint64_t value = 0;
  for (std::size_t i = first; i < first + 8; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

std::optional<llm_chat::RestoreEntry> restore_entry(std::string_view group_uuid,
                                                    std::optional<std::string> datasource_id) {
  const auto uuid = base::Uuid::parse(group_uuid);
  // Only the text form the application writes back names the same group byte for byte.
  if (!uuid || uuid->to_string() != group_uuid) return std::nullopt;
  return llm_chat::RestoreEntry{std::move(datasource_id), half_of(uuid->bytes(), 0), half_of(uuid->bytes(), 8)};
}

std::vector<llm_chat::RestoreEntry> RestorableChanges::record(std::span<const sync_lib::RecordedSubmission> submissions,
                                                              const sync_lib::DatabaseController* database,
                                                              std::vector<DocumentEdit> edits) {
  std::vector<llm_chat::RestoreEntry> entries;
  // Distinct groups in order of first appearance, which is also the order of their entries.
  std::vector<std::string_view> groups;
  for (const auto& submission : submissions) {
    if (std::ranges::find(groups, submission.undo_group_id) == groups.end()) groups.push_back(submission.undo_group_id);
  }
  const sync_lib::ActiveDatasource* active = database != nullptr && database->active() ? &*database->active() : nullptr;
  for (const std::string_view group : groups) {
    std::vector<const op_schema::Op*> ops;
    for (const auto& submission : submissions) {
      if (submission.undo_group_id == group) ops.push_back(&submission.op);
    }
    // A database write also renames a row's document (a structure change) in a group of its own.
    const bool is_datasource_group =
        active != nullptr && std::ranges::all_of(ops, [&](const op_schema::Op* op) {
          // An operation without a datasource compares unequal here, so a single one makes the
          // whole group a structure change.
          return datasource_of(*op) == std::string_view(active->datasource_id);
        });
    auto entry = restore_entry(group, is_datasource_group ? std::optional(active->datasource_id) : std::nullopt);
    if (!entry) continue;
    if (is_datasource_group) {
      DatasourceChange change{active->database_id, active->datasource_id, {}};
      if (const auto kept = active->undo_entries.find(std::string(group)); kept != active->undo_entries.end()) {
        change.inverse_ops = kept->second.inverse_ops;
      } else {
        // The engine keeps no inverse of operations that only add: a new row goes again.
        for (const op_schema::Op* op : ops | std::views::reverse) {
          // The dereference relies on the check above: a datasource group holds no empty
          // operation. Other kinds add nothing, and a list left empty makes the later restore
          // answer with an error.
          if (const auto* created = std::get_if<op_schema::CreateRow>(&*op->op)) {
            change.inverse_ops.push_back(op_schema::Op{op_schema::DeleteRowOp{created->datasource_id, created->id}});
          }
        }
      }
      datasource_changes_.insert_or_assign(std::string(group), std::move(change));
    }
    entries.push_back(std::move(*entry));
  }
  for (auto& edit : edits) {
    const std::string group = base::new_uuid_v4();
    // The dereference holds only while new_uuid_v4 returns the text form that restore_entry
    // accepts.
    entries.push_back(*restore_entry(group));
    document_edits_.insert_or_assign(group, std::move(edit));
  }
  return entries;
}

// The pointer leads into the map, so a caller that suspends or forgets the group must copy the
// edit first.
const DocumentEdit* RestorableChanges::document_edit(std::string_view group) const {
  const auto found = document_edits_.find(std::string(group));
  return found == document_edits_.end() ? nullptr : &found->second;
}

const DatasourceChange* RestorableChanges::datasource_change(std::string_view group) const {
  const auto found = datasource_changes_.find(std::string(group));
  return found == datasource_changes_.end() ? nullptr : &found->second;
}

void RestorableChanges::forget(std::string_view group) {
  document_edits_.erase(std::string(group));
  datasource_changes_.erase(std::string(group));
}

}  // namespace agent_tools::chat_setup
