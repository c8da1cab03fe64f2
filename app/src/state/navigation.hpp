// Places the user can return to with back and forward: one history per workspace, written by
// AppState::record_navigation and by the back and forward messages. Value types.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "state/selected_view.hpp"

namespace app::state {

namespace location {
// An open document; the lists are the views of selected_view.hpp.
struct Document {
  std::string document_id;
  friend bool operator==(const Document&, const Document&) = default;
};
}  // namespace location

using NavigationLocation = std::variant<view::Collection, location::Document, view::MyDocuments, view::SharedWithMe,
                                        view::Trash, view::Inbox, view::Tag>;

struct NavigationHistory {
  // Each queue keeps the newest locations at its back and drops the oldest beyond this many.
  static constexpr std::size_t max_locations = 50;

  std::deque<NavigationLocation> back;
  std::deque<NavigationLocation> forward;
  std::optional<NavigationLocation> current;

  // Appends to a queue, dropping its oldest location when it then holds too many.
  static void push_bounded(std::deque<NavigationLocation>& queue, NavigationLocation location);
};

}  // namespace app::state
