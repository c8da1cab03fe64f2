// The view's sort and grouping as the table stores them: metadata of the datasource ("sort_specs", "group_spec")
// written as operations, so that they reach the other members and can be undone like any change.
//
// Stored forms, compact and in this key order: [{"column_id":"c1","direction":"desc"},…] ([] for no sort);
// {"column_id":"c1"} for a grouping and {} for none.
#include <string>
#include <utility>

#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "state/database_state.hpp"

namespace app::state {

namespace {

constexpr base::Logger kSortsLog{"app::state::database_state"};

// A column id that is not valid UTF-8 has no JSON form.
constexpr std::string_view kNotUtf8 = "column id is not valid UTF-8";

std::optional<std::string> sort_specs_json(const std::vector<sync_lib::RowSort>& sorts) {
  std::string out = "[";
  for (const auto& sort : sorts) {
    if (out.size() > 1) out += ',';
    out += R"({"column_id":)";
    if (!base::json::append_string(out, sort.column_id)) return std::nullopt;
    out += sort.descending ? R"(,"direction":"desc"})" : R"(,"direction":"asc"})";
  }
  out += ']';
  return out;
}

std::optional<std::string> group_spec_json(const std::optional<std::string>& column_id) {
  if (!column_id) return "{}";
  std::string out = R"({"column_id":)";
  if (!base::json::append_string(out, *column_id)) return std::nullopt;
  out += '}';
  return out;
}

}  // namespace

bool DatabaseState::set_sort_specs() {
  const auto value = sort_specs_json(sort_specs);
  if (!value) {
    kSortsLog.error("Failed to serialize sort specs: {}", kNotUtf8);
    return false;
  }
  if (!controller) return false;
  auto stored = controller->set_datasource_meta("sort_specs", *value);
  if (!stored) {
    kSortsLog.error("Failed to persist sort specs: {}", stored.error());
    return false;
  }
  push_undo_entry(std::move(*stored));
  return true;
}

void DatabaseState::set_group_spec(std::string_view column_id) {
  if (group_column_id == column_id) {
    group_column_id.reset();
  } else {
    group_column_id = std::string(column_id);
    collapsed_groups.clear();
  }
  if (const auto value = group_spec_json(group_column_id); !value) {
    kSortsLog.error("Failed to serialize group spec: {}", kNotUtf8);
  } else if (controller) {
    if (auto stored = controller->set_datasource_meta("group_spec", *value)) {
      push_undo_entry(std::move(*stored));
    } else {
      kSortsLog.error("Failed to persist group spec: {}", stored.error());
    }
  }
  regroup();
}

}  // namespace app::state
