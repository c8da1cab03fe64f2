// The editor providers of a session without a window: no images are loaded, the clipboard
// reads nothing and keeps nothing, links are not opened. The providers hold no state and
// are safe to share between threads and sessions.
#pragma once

#include <editor_core/core/editor_core.hpp>

namespace agent_tools::document_manager {

// Image provider, clipboard provider and URL opener, in that order.
editor_core::core::EditorProviders stub_providers();

}  // namespace agent_tools::document_manager
