// Qt's own messages (warnings of its platform plugins, font database and the like) as events of the process's
// logging, so that the logging filter decides what is shown. Call once, before Qt starts.
#pragma once

namespace app::platform {

void route_qt_messages_to_log();

}  // namespace app::platform
