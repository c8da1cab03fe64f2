/*
 * Rebuilds the find bar's merged match list from two counts alone, then refits the current
 * position to the new length.
 */
#include "native_app/find_matches.hpp"

namespace app::native_app {

void rebuild_find_matches(FindBarNavigation& navigation, std::optional<std::size_t> document_matches,
                          std::size_t table_matches) {
  auto& matches = navigation.matches;
  matches.clear();
  matches.reserve(document_matches.value_or(0) + table_matches);
  for (std::size_t index = 0; index < document_matches.value_or(0); ++index) {
    matches.push_back({FindMatchSource::Document, index});
  }
  for (std::size_t index = 0; index < table_matches; ++index) matches.push_back({FindMatchSource::Table, index});

  if (matches.empty()) {
    navigation.current.reset();
  } else if (!navigation.current) {
    navigation.current = 0;
  } else if (*navigation.current >= matches.size()) {
    // With 3 document and 2 table matches, position 4 is the table's index 1; once both table
    // matches are gone it becomes 2, the document's last.
    navigation.current = matches.size() - 1;
  }
}

}  // namespace app::native_app
