#include <string_view>

#include "base/unicode.hpp"
#include "state/database_state.hpp"

namespace app::state {

void DatabaseState::recompute_search_matches() {
  search_matches.clear();
  current_match_index = 0;
  // A single character would match nearly every cell and is not worth highlighting.
  const auto query = base::unicode::to_lower(base::unicode::trim_white_space(search_query));
  if (query.size() <= 1) return;
  // Cells are matched by the in-table search, which builds on this entry point; until then nothing matches.
}

}  // namespace app::state
