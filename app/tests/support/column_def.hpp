// A column definition as the database view's tests build their tables from.
#pragma once

#include <string>
#include <utility>

#include "op_schema/records.hpp"

namespace app_test {

inline op_schema::ColumnDef column_def(std::string id, std::string name, std::string type, double order_key,
                                       std::string config = "{}", bool is_primary = false) {
  op_schema::ColumnDef column;
  column.id = std::move(id);
  column.name = std::move(name);
  column.column_type = std::move(type);
  column.config_json = std::move(config);
  column.order_key = order_key;
  column.is_primary = is_primary;
  return column;
}

}  // namespace app_test
