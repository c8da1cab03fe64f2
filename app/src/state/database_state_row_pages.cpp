// The rows whose page has content, and the people the person cells and the person editor show.
#include <algorithm>
#include <utility>

#include "base/unicode.hpp"
#include "state/database_state.hpp"

namespace app::state {

// Maintains which row pages have content and the cached people, merged by user id and filtered by
// name. An empty document id, or one not among the row documents, changes nothing.
void DatabaseState::set_row_document_has_content(std::string_view document_id, bool has_content) {
  if (document_id.empty() || !row_document_ids.contains(document_id)) return;
  if (has_content) {
    row_documents_with_content.emplace(document_id);
  } else {
    row_documents_with_content.erase(std::string(document_id));
  }
}

void DatabaseState::merge_people(std::span<const PersonEntry> people) {
  for (const auto& person : people) {
    const auto cached = std::ranges::find(people_cache, person.user_id, &PersonEntry::user_id);
    if (cached == people_cache.end()) {
      people_cache.push_back(person);
      continue;
    }
    // The name is overwritten each time, but an entry without an avatar keeps the cached one.
    cached->name = person.name;
    if (person.avatar) cached->avatar = person.avatar;
  }
}

namespace database_state {

std::vector<PersonEntry> people_matching(std::span<const PersonEntry> people_cache, std::string_view lower_query) {
  std::vector<PersonEntry> matching;
  for (const auto& person : people_cache) {
    // Only the name is lowered here, so the query must arrive in lower case: "an" finds Anna, "An"
    // does not.
    if (lower_query.empty() || base::unicode::to_lower(person.name).find(lower_query) != std::string::npos) {
      matching.push_back(person);
    }
  }
  return matching;
}

}  // namespace database_state

}  // namespace app::state
