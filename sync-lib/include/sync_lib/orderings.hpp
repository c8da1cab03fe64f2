// The fixed orders of the lists that the database engine and the application sort after
// reading them: the case-insensitive text order, select options by label, datasources by
// order key, the trash by time trashed. Every sort is stable: equal elements keep the
// order in which they were read, which callers rely on for ties.
//
// Thread-safety: pure functions, safe from any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "sync_lib/column_config.hpp"

namespace sync_lib::orderings {

// The key of the case-insensitive text order: the text with full Unicode lower-casing
// (one character may become several, as İ does), compared byte by byte as UTF-8, so a
// text sorts before a longer one that begins with it.
std::string case_insensitive_key(std::string_view text);
bool case_insensitive_less(std::string_view a, std::string_view b);

// Doubles in numeric order with NaN after every number (and equal to another NaN), so
// that the order stays a strict weak order that a sort may rely on.
inline bool number_less(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

// Sorts `items` stably by a key computed once per element.
template <class T, class KeyOf, class Less>
void stable_sort_by_key(std::vector<T>& items, KeyOf&& key_of, Less&& less) {
  if (items.size() < 2) return;
  using Key = std::decay_t<decltype(key_of(items.front()))>;
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(key_of(item));
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return less(keys[a], keys[b]); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto index : order) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

// By label in the case-insensitive order; equal labels keep the configured order.
void sort_options_by_label(std::vector<SelectOption>& options);

// By order_key ascending (a NaN key after all others).
void sort_datasources(std::vector<op_schema::DatasourceEntity>& datasources);

// Most recently trashed first.
void sort_trash(std::vector<op_schema::Document>& documents);

}  // namespace sync_lib::orderings
