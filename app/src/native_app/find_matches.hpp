// The find bar's one list of matches over the open document and the table on screen: the document's matches first,
// in its search's order, then the table's cell matches in theirs. Rebuilt when the table's matches change under the
// bar (a row deleted, an undo, a redo) while it is open.
//
// Thread-safety: main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace app::native_app {

enum class FindMatchSource : std::uint8_t { Document = 0, Table = 1 };

struct FindMatch {
  FindMatchSource source = FindMatchSource::Document;
  // The match's number in its source's own list.
  std::size_t index = 0;
  friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

struct FindBarNavigation {
  // Position in `matches`.
  std::optional<std::size_t> current;
  std::vector<FindMatch> matches;
  friend bool operator==(const FindBarNavigation&, const FindBarNavigation&) = default;
};

// `document_matches`: the number of matches of the open document's search, none when no document is open or its
// editor has no search. The current position goes to the first match when there was none, to the last when it
// falls past the end, and away when nothing matches; one still in the list stays.
void rebuild_find_matches(FindBarNavigation& navigation, std::optional<std::size_t> document_matches,
                          std::size_t table_matches);

}  // namespace app::native_app
