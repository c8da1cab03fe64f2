/*
 * Defines AppMessage's copying, moving and destruction once, so that files including the header
 * need not generate them.
 */
#include "native_app/app_message.hpp"

namespace app::native_app {

AppMessage::AppMessage(const AppMessage&) = default;
AppMessage::AppMessage(AppMessage&&) noexcept = default;
AppMessage& AppMessage::operator=(const AppMessage&) = default;
AppMessage& AppMessage::operator=(AppMessage&&) noexcept = default;
AppMessage::~AppMessage() = default;

}  // namespace app::native_app
