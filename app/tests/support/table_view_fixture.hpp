// Tables and draw-call readers the database table view's tests share: an open table built from column
// definitions, rows of text cells, the texts a frame draws (where they are drawn: support/draw_calls.hpp), and the
// database messages among those published.
#pragma once

#include <any>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "state/database_state.hpp"
#include "support/draw_calls.hpp"
#include "ui/database_view/database_message.hpp"

namespace app_test {

inline sync_lib::DatasourceRow row_of(std::string id, std::vector<sync_lib::RowCell> cells) {
  sync_lib::DatasourceRow row;
  row.id = std::move(id);
  row.document_id = "doc-" + row.id;
  row.cells = std::move(cells);
  return row;
}

inline std::string text_json(std::string_view text) {
  return fmt::format(R"({{"type":"Text","value":"{}"}})", text);
}

// An open table with id "t1" and the columns given, and `rows` rows "r0", "r1", … whose "name" cell is "Row <n>".
inline app::state::DatabaseState open_table(std::vector<op_schema::ColumnDef> columns, std::size_t rows = 0) {
  app::state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  state.columns = std::move(columns);
  for (std::size_t i = 0; i < rows; ++i) {
    state.rows.push_back(row_of(fmt::format("r{}", i), {{"name", text_json(fmt::format("Row {}", i))}}));
  }
  return state;
}

inline std::vector<std::string> texts_drawn(const std::vector<std::string>& calls) {
  std::vector<std::string> texts;
  for (const auto& call : calls) {
    if (!call.starts_with("text \"")) continue;
    texts.push_back(call.substr(6, call.find('"', 6) - 6));
  }
  return texts;
}

inline std::vector<app::ui::database_view::DatabaseMessage> database_messages(std::vector<std::any> messages) {
  std::vector<app::ui::database_view::DatabaseMessage> found;
  for (auto& message : messages) {
    if (const auto* database = std::any_cast<app::ui::database_view::DatabaseMessage>(&message)) {
      found.push_back(*database);
    }
  }
  return found;
}

}  // namespace app_test
