// The version-history panel's fetches as the dispatch starts them: each runs on the application runtime and comes
// back as AppMessage::VersionHistory naming the document (and version) it was asked for. Build them on the main
// thread inside the runtime's context.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/task.hpp"

namespace app::native_app {

// Yields VersionsLoaded.
toolkit::Task version_list_task(std::string api_base, std::string document_id, std::string access_token);
// Yields DiffLoaded with the whole response.
toolkit::Task version_diff_task(std::string api_base, std::string document_id, std::int32_t version_number,
                                std::string access_token);
// Yields SnapshotTextLoaded with the version's own text.
toolkit::Task version_text_task(std::string api_base, std::string document_id, std::int32_t version_number,
                                std::string access_token);

}  // namespace app::native_app
