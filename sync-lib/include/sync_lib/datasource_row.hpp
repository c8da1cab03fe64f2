// One live row of a datasource as read from its file for a view: the row's own fields and
// its cells, primary column first, then in column order.
// Plain value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sync_lib {

struct RowCell {
  std::string column_id;
  // The cell's value as CellValue JSON; absent when the file holds no text for it.
  std::optional<std::string> value_json;

  friend bool operator==(const RowCell&, const RowCell&) = default;
};

struct DatasourceRow {
  std::string id;
  double order_key = 0;
  std::string document_id;
  std::int64_t created_at = 0;
  std::int64_t modified_at = 0;
  std::string created_by;
  std::vector<RowCell> cells;

  friend bool operator==(const DatasourceRow&, const DatasourceRow&) = default;
};

}  // namespace sync_lib
