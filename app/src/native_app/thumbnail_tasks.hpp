// The two tasks that load a document thumbnail for the image cache: a download (the disk copy serves when the
// network fails) and a read of the disk copy alone. Each ends in one message: ImageLoaded with the bytes, or
// ImageFailed with the key.
//
// Thread-safety: task bodies; they run on the application runtime and touch no application state.
#pragma once

#include <filesystem>
#include <string>

#include "http/client.hpp"
#include "native_app/app_message.hpp"
#include "runtime/task.hpp"

namespace app::native_app {

// The access token travels only to `api_base`'s origin: a stored address may name any host.
runtime::Task<AppMessage> thumbnail_download_task(std::string key, std::string address, std::filesystem::path disk_path,
                                                  http::Client client, std::string token, std::string api_base);

// Reads the file on the runtime's blocking pool.
runtime::Task<AppMessage> thumbnail_read_task(std::string key, std::filesystem::path disk_path);

}  // namespace app::native_app
