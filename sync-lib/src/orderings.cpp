/*
 * Sort orders for lists: select options by lowercased label, datasources by order key and trashed
 * documents by descending trash time.
 */
#include "sync_lib/orderings.hpp"

#include "base/unicode.hpp"

namespace sync_lib::orderings {

std::string case_insensitive_key(std::string_view text) { return base::unicode::to_lower(text); }

// Labels that differ only in case are equivalent: neither is less than the other.
bool case_insensitive_less(std::string_view a, std::string_view b) {
  return case_insensitive_key(a) < case_insensitive_key(b);
}

void sort_options_by_label(std::vector<SelectOption>& options) {
  stable_sort_by_key(options, [](const SelectOption& option) { return case_insensitive_key(option.label); },
                     std::less<>{});
}

void sort_datasources(std::vector<op_schema::DatasourceEntity>& datasources) {
  std::ranges::stable_sort(datasources, number_less, &op_schema::DatasourceEntity::order_key);
}

// The stable sort keeps documents with equal trashed_at in their incoming order.
void sort_trash(std::vector<op_schema::Document>& documents) {
  std::ranges::stable_sort(documents, std::greater<>{}, &op_schema::Document::trashed_at);
}

}  // namespace sync_lib::orderings
