/*
 * Turns a stored JSON list of sorts into the sorts of a row query. Parsing is all or nothing: one
 * bad element rejects the list, and persisted_sort_query then falls back to a query without stored
 * sorts.
 */
#include "sync_lib/sort_specs.hpp"

#include <array>

#include "base/json_reader.hpp"
#include "sync_lib/datasource_store.hpp"

namespace sync_lib::datasource_store {

std::optional<std::vector<RowSort>> parse_sort_specs(std::string_view json) {
  namespace json_reader = base::json;
  const auto document = json_reader::Document::parse(json);
  // An empty array passes and gives an empty list, which differs from the none returned for bad
  // input.
  if (!document || document->root().kind() != json_reader::Kind::Array) return std::nullopt;
  static constexpr std::array<json_reader::Field, 2> kFields = {json_reader::Field{"column_id"},
                                                                json_reader::Field{"direction"}};
  std::vector<RowSort> sorts;
  for (const auto element : document->root().elements()) {
    if (element.kind() != json_reader::Kind::Object && element.kind() != json_reader::Kind::Array) return std::nullopt;
    const auto fields = json_reader::read_record(element, "struct SortSpecJson", kFields);
    if (!fields || !(*fields)[0] || !(*fields)[1]) return std::nullopt;
    const auto column_id = json_reader::read_string(*(*fields)[0]);
    const auto direction = json_reader::read_string(*(*fields)[1]);
    if (!column_id || !direction) return std::nullopt;
    // Only the exact text "desc" sets the flag; "asc", "DESC" or an unknown word leaves it false.
    sorts.push_back(RowSort{std::string(*column_id), *direction == "desc"});
  }
  return sorts;
}

RowQuery persisted_sort_query(SqlConnection& connection) {
  RowQuery query;
  const auto stored = get_meta(connection, "sort_specs");
  // A failed read and a missing entry are treated alike, so the caller sees no error.
  if (!stored || !*stored) return query;
  if (auto sorts = parse_sort_specs(**stored)) query.sorts = std::move(*sorts);
  return query;
}

}  // namespace sync_lib::datasource_store
