/*
 * Installs a process-wide Qt message handler that maps the message type to a log level and the
 * category to a log target. It replaces Qt's default output, so messages the log filters out
 * appear nowhere.
 */
#include "platform/qt_log.hpp"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <string_view>

#include "base/log.hpp"

namespace app::platform {

namespace {

void forward(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A type the switch does not know stays an error.
  base::LogLevel level = base::LogLevel::Error;
  switch (type) {
    case QtDebugMsg: level = base::LogLevel::Debug; break;
    case QtInfoMsg: level = base::LogLevel::Info; break;
    case QtWarningMsg: level = base::LogLevel::Warn; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = base::LogLevel::Error; break;
  }
  // A string_view must not be built from a null pointer.
  const std::string_view category = context.category != nullptr ? context.category : "";
  // The font database's discovery of system fonts is the noisy one; its target logs errors only by default.
  const std::string_view target = category.starts_with("qt.qpa.fonts") || category.starts_with("qt.text.font")
                                      ? base::log::kFontDiscoveryTarget
                                      : std::string_view{"toolkit::qt"};
  // Tested first so that a filtered message costs no string conversion.
  if (!base::log::is_enabled(level, target)) return;
  base::log::emit(level, target, message.toStdString(), {{"category", category}});
}

}  // namespace

void route_qt_messages_to_log() { qInstallMessageHandler(forward); }

}  // namespace app::platform
