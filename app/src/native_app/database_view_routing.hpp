// The table view's messages (AppMessage::View, view kind 11) as native_app::update handles them in place. Main
// thread only.
#pragma once

#include "native_app/database_view_message.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

struct NativeApp;

toolkit::Task handle_database_view_message(NativeApp& app, DatabaseViewMessage message);

}  // namespace app::native_app
