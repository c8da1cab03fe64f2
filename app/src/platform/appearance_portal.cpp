#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <cstdlib>

#include "platform/appearance.hpp"

namespace app::platform {

namespace {

// org.freedesktop.appearance color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr unsigned kPreferDark = 1;

// The answer is a variant, in older portals a variant inside a variant.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

class PortalAppearance final : public AppearanceSource {
 public:
  explicit PortalAppearance(std::chrono::milliseconds limit) : limit_(limit) {}

  bool is_dark() const override {
    // Without an address the bus library would try to start a bus of its own; nothing to ask then.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(limit_.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    bool ok = false;
    const unsigned scheme = unwrap(reply.arguments().front()).toUInt(&ok);
    return ok && scheme == kPreferDark;
  }

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace

std::shared_ptr<AppearanceSource> portal_appearance(std::chrono::milliseconds limit) {
  return std::make_shared<PortalAppearance>(limit);
}

}  // namespace app::platform
