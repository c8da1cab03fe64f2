#include "state/navigation.hpp"

#include <utility>

#include "state/app_state.hpp"

namespace app::state {

void NavigationHistory::push_bounded(std::deque<NavigationLocation>& queue, NavigationLocation location) {
  queue.push_back(std::move(location));
  if (queue.size() > max_locations) queue.pop_front();
}

void AppState::record_navigation(NavigationLocation location) {
  // A step back or forward already moved the history; the view it shows is not a new step.
  if (replaying_history) {
    replaying_history = false;
    return;
  }
  if (!current_org_id) return;
  auto& history = navigation_histories[*current_org_id];
  if (history.current == location) return;
  if (history.current) NavigationHistory::push_bounded(history.back, std::move(*history.current));
  history.forward.clear();
  history.current = std::move(location);
}

}  // namespace app::state
