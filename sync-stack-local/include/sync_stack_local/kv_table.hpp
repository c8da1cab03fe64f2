// The nineteen fixed tables of the key-value file. Callers always name a table by this
// enumeration; the text name is what the table is called inside the file, and both the
// numbering and the names are part of the persisted format (see KV_FORMAT.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sync_stack_local {

enum class KvTable : std::uint8_t {
  Orgs = 0,
  Spaces = 1,
  Collections = 2,
  Documents = 3,
  Tags = 4,
  DocumentTags = 5,
  DocumentContent = 6,
  Users = 7,
  DocumentReadState = 8,
  CollectionReadMarks = 9,
  DocumentSubscriptions = 10,
  OpLog = 11,
  Meta = 12,
  OrgCursors = 13,
  Databases = 14,
  Datasources = 15,
  PendingDatabaseRefs = 16,
  ColumnRbacRules = 17,
  DocumentSearchIndex = 18,
};

inline constexpr std::size_t kv_table_count = 19;

// Every table in enumeration order.
inline constexpr std::array<KvTable, kv_table_count> all_kv_tables = [] {
  std::array<KvTable, kv_table_count> tables{};
  for (std::size_t index = 0; index < kv_table_count; ++index) {
    tables[index] = static_cast<KvTable>(index);
  }
  return tables;
}();

// The table's name inside the file, e.g. "document_tags". A value outside 0..18 is a bug.
std::string_view table_name(KvTable table);

}  // namespace sync_stack_local
