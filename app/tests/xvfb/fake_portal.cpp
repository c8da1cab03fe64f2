// A stand-in for the desktop portal's settings on a private session bus, for the program's X checks: it owns
// org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings.Read of
// org.freedesktop.appearance color-scheme with the number written in the file it is given (1 prefer dark, 0 no
// preference; a missing or unreadable file is 0), read afresh on each call, so that a check switches the
// appearance by writing that file. Everything else is answered with an error. It prints "ready" once it owns the
// name, and runs until it is stopped.
//
//   DBUS_SESSION_BUS_ADDRESS=… app_fake_portal SCHEME_FILE
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <cstdio>

namespace {

class SettingsPortal final : public QDBusVirtualObject {
 public:
  explicit SettingsPortal(QString scheme_file) : scheme_file_(std::move(scheme_file)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const auto arguments = message.arguments();
    const bool is_read = message.interface() == QStringLiteral("org.freedesktop.portal.Settings") &&
                         message.member() == QStringLiteral("Read") && arguments.size() == 2 &&
                         arguments[0].toString() == QStringLiteral("org.freedesktop.appearance") &&
                         arguments[1].toString() == QStringLiteral("color-scheme");
    if (!is_read) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                               QStringLiteral("Requested setting not found")));
      return true;
    }
    QDBusMessage reply = message.createReply();
    reply << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme())));
    connection.send(reply);
    return true;
  }

 private:
  unsigned scheme() const {
    QFile file(scheme_file_);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().trimmed() == "1" ? 1U : 0U;
  }

  QString scheme_file_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_fake_portal SCHEME_FILE\n");
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "app_fake_portal: no session bus\n");
    return 1;
  }
  SettingsPortal portal(QString::fromLocal8Bit(argv[1]));
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "app_fake_portal: cannot own the portal's name\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return application.exec();
}
