/*
 * Tracks a search in the editor: the query, its matches as document positions and the index of the
 * current match. init starts from an empty state, and apply derives the next one from a
 * transaction, reading its meta keys first and its steps only when none of them is set.
 * find_matches walks the whole tree for a query, while map_matches merely shifts known matches
 * through the steps. A state is not changed in place: apply builds a new one or hands back the
 * value it was given.
 */
#include <editor_core/model/search.hpp>

#include <editor_core/model/editor_state.hpp>

#include <base/text_search.hpp>
#include <base/unicode.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace editor_core::model::search {

namespace {

const SearchState& state_of(const PluginValue& value) {
  const SearchState* state = value.get<SearchState>();
  if (state == nullptr) {
    // Only this plugin's init and apply produce its values.
    std::fputs("Invalid plugin state\n", stderr);
    std::abort();
  }
  return *state;
}

// An unsigned decimal with an optional leading "+"; nothing for anything else or overflow.
std::optional<std::size_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The hits as document positions: byte ranges of the text counted in characters from the node's start.
void search_text(std::string_view text, std::string_view lowered_query, std::size_t start, std::vector<Match>& out) {
  std::size_t counted_bytes = 0;
  std::size_t counted_scalars = 0;
  // Counts on from the last byte asked for instead of from the text's start, so the bytes must
  // come in ascending order.
  const auto position_of = [&](std::size_t byte) {
    counted_scalars += count_scalars(text.substr(counted_bytes, byte - counted_bytes));
    counted_bytes = byte;
    return start + counted_scalars;
  };
  for (const auto& range : base::text_search::find_lowered(text, lowered_query)) {
    // Taken in a statement of its own: two arguments of one call may be evaluated in either order,
    // and the running count needs the start first. In "éab" at position 5 the hit "b" is bytes
    // 3..4 and becomes 7..8.
    const std::size_t from = position_of(range.start);
    out.emplace_back(from, position_of(range.end));
  }
}

// Moves pos by one for a container's opening boundary, by one for its closing boundary, and by the
// size of a text. In a document holding one paragraph "ab" the text starts at 2, so "b" is found
// at 3..4. Texts are searched one at a time, so a match lies within a single text node.
void walk(const Node& node, std::string_view lowered_query, std::size_t& pos, std::vector<Match>& out) {
  if (node.is_text()) {
    search_text(node.text_view(), lowered_query, pos, out);
    pos += node.node_size();
    return;
  }
  ++pos;
  for (const Node& child : node.content()) walk(child, lowered_query, pos, out);
  ++pos;
}

}  // namespace

std::vector<Match> find_matches(const Node& doc, std::string_view query) {
  std::vector<Match> out;
  if (query.empty()) return out;
  std::string lowered_query = base::unicode::to_lower(query);
  std::size_t pos = 0;
  walk(doc, lowered_query, pos, out);
  return out;
}

// Keeps the number and order of the matches, so a current index stays valid. A match whose text is
// deleted remains as an empty range: 5..8 becomes 4..4 after deleting 4..10.
std::vector<Match> map_matches(const std::vector<Match>& matches, const Transaction& tr) {
  std::vector<Match> mapped;
  mapped.reserve(matches.size());
  for (const auto& [from, to] : matches) {
    mapped.emplace_back(StepMap::map_through(tr.maps(), from), StepMap::map_through(tr.maps(), to));
  }
  return mapped;
}

PluginValue SearchPlugin::init(const EditorState&) const { return PluginValue::make(SearchState{}); }

PluginValue SearchPlugin::apply(const Transaction& tr, const EditorState& old_state, const EditorState&,
                                const PluginValue& value) const {
  const SearchState& previous = state_of(value);
  if (const std::string* query = tr.get_meta("setSearchQuery")) {
    SearchState next;
    next.query = *query;
    if (!query->empty()) {
      next.matches = find_matches(old_state.doc(), *query);
      if (!next.matches.empty()) next.current_index = 0;
    }
    return PluginValue::make(std::move(next));
  }
  bool is_next = tr.get_meta("nextMatch") != nullptr;
  if (is_next || tr.get_meta("prevMatch") != nullptr) {
    if (!previous.current_index || previous.matches.empty()) return value;
    SearchState next = previous;
    std::size_t count = previous.matches.size();
    std::size_t current = *previous.current_index;
    // Wraps at both ends: with 3 matches, next from 2 gives 0 and previous from 0 gives 2.
    next.current_index = is_next ? (current + 1) % count : (current == 0 ? count - 1 : current - 1);
    return PluginValue::make(std::move(next));
  }
  if (const std::string* index_text = tr.get_meta("setCurrentIndex")) {
    std::optional<std::size_t> index = parse_index(*index_text);
    if (!index || *index >= previous.matches.size()) return value;
    SearchState next = previous;
    next.current_index = *index;
    return PluginValue::make(std::move(next));
  }
  if (tr.get_meta("clearCurrentIndex") != nullptr) {
    SearchState next = previous;
    next.current_index.reset();
    return PluginValue::make(std::move(next));
  }
  if (tr.get_meta("clearSearch") != nullptr) return PluginValue::make(SearchState{});
  if (tr.steps().empty()) return value;
  SearchState next;
  next.query = previous.query;
  next.current_index = previous.current_index;
  if (tr.has_replaced_document() && !previous.query.empty()) {
    // Mapping would pile every match onto the document's start: search the new one.
    next.matches = find_matches(tr.doc(), previous.query);
    // The index survives the new search while it is in range; otherwise it falls back to the first
    // match, or to none if there are no matches. An unset index stays unset.
    if (next.current_index && *next.current_index >= next.matches.size()) {
      next.current_index = next.matches.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    return PluginValue::make(std::move(next));
  }
  next.matches = map_matches(previous.matches, tr);
  return PluginValue::make(std::move(next));
}

}  // namespace editor_core::model::search
