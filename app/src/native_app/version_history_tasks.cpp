#include "native_app/version_history_tasks.hpp"

#include <string_view>
#include <utility>

#include "native_app/app_message.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "state/version_history_fetch.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

namespace {

namespace fetch = state::version_history_state;

template <class Answer>
toolkit::Task on_runtime(std::string_view what, runtime::Task<Answer> work) {
  return toolkit::perform(platform::rt::current_handle(what), std::move(work), [](Answer answer) {
    return AppMessage{app_message::VersionHistory{VersionHistoryMessage{std::move(answer)}}};
  });
}

}  // namespace

toolkit::Task version_list_task(std::string api_base, std::string document_id, std::string access_token) {
  return on_runtime("version_list_task",
                    fetch::version_list_task(std::move(api_base), std::move(document_id), std::move(access_token)));
}

toolkit::Task version_diff_task(std::string api_base, std::string document_id, std::int32_t version_number,
                                std::string access_token) {
  return on_runtime("version_diff_task", fetch::version_diff_task(std::move(api_base), std::move(document_id),
                                                                  version_number, std::move(access_token)));
}

toolkit::Task version_text_task(std::string api_base, std::string document_id, std::int32_t version_number,
                                std::string access_token) {
  return on_runtime("version_text_task", fetch::version_text_task(std::move(api_base), std::move(document_id),
                                                                  version_number, std::move(access_token)));
}

}  // namespace app::native_app
