/*
 * Builds the table view's background work as toolkit tasks for the dispatch to return. The two
 * pauses and the member request are coroutines handed to the application runtime, each paired with
 * a mapper that wraps its answer in an AppMessage, so results re-enter through the ordinary
 * message path instead of touching state. Scrolling takes another route: an operation walks the
 * widget tree, remembers the scrollable, then measures the row against it. That walk depends on
 * the scrollable being visited before the row.
 */
#include "native_app/database_view_tasks.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "native_app/app_message.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/widget.hpp"

namespace app::native_app {

namespace {

namespace dv = database_view_message;

AppMessage table_task_message(DatabaseViewMessage::Value message) {
  return app_message::View{ViewMessage{DatabaseViewMessage{std::move(message)}}};
}

// The runtime handle is looked up here, at the call, and not when the work runs, so the caller
// must be where a runtime is current. `mapper` turns the finished Answer into the AppMessage.
template <class Answer, class Mapper>
toolkit::Task table_task_on_runtime(const char* what, runtime::Task<Answer> work, Mapper mapper) {
  return toolkit::perform(platform::rt::current_handle(what), std::move(work), std::move(mapper));
}

// The generation passes through unchanged, so the handler can compare it with the current one when
// the pause ends.
runtime::Task<std::uint64_t> settle_edit_after(std::uint64_t generation) {
  co_await platform::rt::sleep(kEditSettleDelay);
  co_return generation;
}

runtime::Task<std::string> person_search_pause(std::string text) {
  co_await platform::rt::sleep(kPersonSearchDelay);
  co_return text;
}

// Both arguments are taken by value, so the coroutine frame keeps them alive across the await,
// after the caller has returned.
runtime::Task<std::optional<dv::MembersLoaded>> member_list_answer(state::SharedSyncManager sync_manager, std::string workspace_id) {
  auto answer = co_await sync_manager->get_members_data(std::move(workspace_id));
  // The error is dropped here; an empty optional is all the mapper sees of a failed request.
  if (!answer) co_return std::nullopt;
  dv::MembersLoaded loaded{std::move(answer->members), std::move(answer->roles), std::move(answer->caller_role_slug)};
  co_return loaded;
}

// Finds the table's scrollable, then the row inside it, and moves the scrollable once the row's place is known.
class ScrollToRowOperation final : public toolkit::Operation {
 public:
  explicit ScrollToRowOperation(ScrollRequest request) : request_(std::move(request)) {}

  void container(const toolkit::Id* id, const toolkit::Rectangle& bounds,
                 const std::function<void(toolkit::Operation&)>& children) override {
    // The container itself may be the row, so it is checked before its children; once the row is
    // found the walk goes no deeper.
    check(id, bounds);
    if (!done_) children(*this);
  }
  void scrollable(const toolkit::Id* id, const toolkit::Rectangle&, const toolkit::Rectangle& content_bounds,
                  toolkit::Vector, toolkit::Scrollable& state) override {
    // The first scrollable with the wanted id wins; later ones are ignored.
    if (done_ || scrollable_ != nullptr || id == nullptr || id->str() != request_.scrollable_id) return;
    scrollable_ = &state;
    content_top_ = content_bounds.y;
  }
  void focusable(const toolkit::Id* id, const toolkit::Rectangle& bounds, toolkit::Focusable&) override {
    check(id, bounds);
  }
  void text_input(const toolkit::Id* id, const toolkit::Rectangle& bounds, toolkit::TextInput&) override {
    check(id, bounds);
  }
  void text(const toolkit::Id* id, const toolkit::Rectangle& bounds, const std::string&) override { check(id, bounds); }
  void custom(const toolkit::Id* id, const toolkit::Rectangle& bounds, std::any&) override { check(id, bounds); }

 private:
  void check(const toolkit::Id* id, const toolkit::Rectangle& bounds) {
    // A row met before the scrollable is passed over, because without content_top_ its place in
    // the content can't be worked out.
    if (done_ || scrollable_ == nullptr || id == nullptr || id->str() != request_.row_widget_id) return;
    done_ = true;
    // Subtracting the content's top turns the row's layout position into a distance within the
    // content: content at y 100 and a row at y 700 give a row_top of 600.
    const float offset = scroll_to_row_offset(bounds.y - content_top_, request_.viewport_height, request_.centre);
    scrollable_->scroll_to(toolkit::Vector{0, offset});
  }

  ScrollRequest request_;
  // Borrowed from the widget tree during the walk, not owned; null until the scrollable has been
  // met.
  toolkit::Scrollable* scrollable_ = nullptr;
  float content_top_ = 0;
  bool done_ = false;
};

}  // namespace

toolkit::Task edit_settle_timer(std::uint64_t generation) {
  return table_task_on_runtime("edit_settle_timer", settle_edit_after(generation),
                    [](std::uint64_t settled) { return table_task_message(dv::EditSettled{settled}); });
}

toolkit::Task person_search_debounce(std::string text) {
  return table_task_on_runtime("person_search_debounce", person_search_pause(std::move(text)),
                    [](std::string settled) { return table_task_message(dv::PersonSearchSettled{std::move(settled)}); });
}

float scroll_to_row_offset(float row_top, float viewport_height, bool centre) {
  constexpr float kCentreNudge = 20;
  constexpr float kRoomAbove = 80;
  // With row_top 600 and a 400 px viewport, centring gives 600 - 200 + 20 = 420, so the row's top
  // shows 180 px down, slightly above the middle; otherwise 600 - 80 = 520. A row_top of 50
  // without centring gives -30, raised to 0. There is no upper limit here.
  return std::max(centre ? row_top - viewport_height / 2 + kCentreNudge : row_top - kRoomAbove, 0.0F);
}

toolkit::Task scroll_to_row(ScrollRequest request) {
  return toolkit::Task::operate(std::make_shared<ScrollToRowOperation>(std::move(request)));
}

toolkit::Task member_list_task(state::SharedSyncManager sync_manager, std::string workspace_id) {
  return table_task_on_runtime("member_list_task", member_list_answer(std::move(sync_manager), std::move(workspace_id)),
                    [](std::optional<dv::MembersLoaded> loaded) -> AppMessage {
                      // The two returns have different types, which is why the lambda spells out
                      // AppMessage as its result.
                      if (!loaded) return app_message::Noop{};
                      return table_task_message(std::move(*loaded));
                    });
}

}  // namespace app::native_app
