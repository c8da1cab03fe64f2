#include "ui/document_list/document_list.hpp"

#include <algorithm>
#include <string_view>

#include "base/unicode.hpp"

namespace app::ui::document_list {

namespace {

// `tag` is `selected` or lies below it in the tag hierarchy; both lower-cased.
bool covers(std::string_view selected, std::string_view tag) {
  return tag.starts_with(selected) && (tag.size() == selected.size() || tag[selected.size()] == '/');
}

}  // namespace

std::vector<const DocumentListItem*> filtered_documents(const state::AppState& state) {
  const std::string title_filter = base::unicode::to_lower(state.document_filter);
  std::vector<std::string> selected_tags;
  selected_tags.reserve(state.selected_tags.size());
  for (const auto& tag : state.selected_tags) selected_tags.push_back(base::unicode::to_lower(tag));

  std::vector<const DocumentListItem*> listed;
  listed.reserve(state.documents.size());
  std::vector<std::string> document_tags;
  for (const auto& entry : state.documents) {
    if (!title_filter.empty() && base::unicode::to_lower(entry.title).find(title_filter) == std::string::npos) {
      continue;
    }
    if (!selected_tags.empty()) {
      document_tags.clear();
      for (const auto& tag : entry.tags) document_tags.push_back(base::unicode::to_lower(tag));
      const bool carries_all = std::ranges::all_of(selected_tags, [&](const std::string& selected) {
        return std::ranges::any_of(document_tags, [&](const std::string& tag) { return covers(selected, tag); });
      });
      if (!carries_all) continue;
    }
    listed.push_back(&entry);
  }
  std::ranges::stable_sort(listed, [](const DocumentListItem* a, const DocumentListItem* b) {
    return a->last_update > b->last_update;
  });
  return listed;
}

bool is_unread(const DocumentListItem& entry, const std::map<std::string, std::uint64_t>& read_states,
               const std::map<std::string, std::uint64_t>& collection_read_marks) {
  // The maps hold stamps unsigned; a stamp of 0 or below is at or under max(read, mark, 0) whatever they hold.
  if (entry.modified_hlc <= 0) return false;
  const auto modified = static_cast<std::uint64_t>(entry.modified_hlc);
  if (const auto read = read_states.find(entry.id); read != read_states.end() && read->second >= modified) {
    return false;
  }
  if (entry.collection_id.empty()) return true;
  const auto mark = collection_read_marks.find(entry.collection_id);
  return mark == collection_read_marks.end() || mark->second < modified;
}

}  // namespace app::ui::document_list
