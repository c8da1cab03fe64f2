// The assistant's local model, which is gone: its download and its update fail at once, so that the chat panel's
// two buttons report the change instead of waiting for a model that will never come.
//
// Thread-safety: a task of the application runtime; it touches nothing shared.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/task.hpp"

namespace app::chat_setup {

inline constexpr std::string_view kLocalInferenceRemoved = "Local inference removed — configure a remote provider";

// Fails with kLocalInferenceRemoved.
runtime::Task<std::expected<void, std::string>> local_inference_stub();

}  // namespace app::chat_setup
