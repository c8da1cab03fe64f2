// Find-in-document as an editor plugin: the search text, every place it occurs and which
// occurrence is current. Driven by transaction meta entries ("setSearchQuery",
// "nextMatch", "prevMatch", "setCurrentIndex", "clearCurrentIndex", "clearSearch");
// read by the view with EditorState::plugin_state_by_type<SearchState>(). Runs on the
// thread that applies the editor's transactions.
#pragma once

#include <editor_core/model/node.hpp>
#include <editor_core/model/plugin.hpp>
#include <editor_core/model/transaction.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor_core::model::search {

// A match's document positions: the first character and the position after the last.
using Match = std::pair<std::size_t, std::size_t>;

struct SearchState {
  std::optional<std::size_t> current_index;
  std::string query;
  std::vector<Match> matches;

  friend bool operator==(const SearchState&, const SearchState&) = default;
};

class SearchPlugin : public EditorPlugin {
 public:
  PluginValue init(const EditorState& state) const override;
  PluginValue apply(const Transaction& tr, const EditorState& old_state, const EditorState& state,
                    const PluginValue& value) const override;
};

// Every case-insensitive occurrence of `query` in the text nodes of `doc`, in document
// order, without overlaps. Matches never cross a text node.
std::vector<Match> find_matches(const Node& doc, std::string_view query);
// The matches mapped through the transaction's steps, left-biased; none is dropped.
std::vector<Match> map_matches(const std::vector<Match>& matches, const Transaction& tr);

}  // namespace editor_core::model::search
