/*
 * Turns each request into Qt strings on the calling thread, then queues a closure that opens the
 * dialog on the main thread and hands the converted result to `done`. Both operations therefore
 * return before the user has chosen.
 */
#include "platform/file_dialogs.hpp"

#include <utility>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <QtWidgets/QFileDialog>

namespace app::platform {

namespace {

ChosenPath path_of(const QString& chosen) {
  // Qt reports a cancelled dialog as an empty string.
  if (chosen.isEmpty()) return std::nullopt;
  // The file system's own bytes: a name that is no valid UTF-8 still names the file.
  const QByteArray encoded = QFile::encodeName(chosen);
  return std::filesystem::path(std::string(encoded.constData(), static_cast<std::size_t>(encoded.size())));
}

// Runs `show` on the main thread's queue; without an application object nothing can be shown.
void on_main_queue(std::function<void()> show, const std::function<void(ChosenPath)>& done) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    done(std::nullopt);
    return;
  }
  // Queued even when the caller is already on the main thread, so the dialog's nested event loop
  // never runs inside the caller.
  QMetaObject::invokeMethod(application, std::move(show), Qt::QueuedConnection);
}

class QtFileDialogs final : public FileDialogs {
 public:
  void open_file(FileFilter filter, std::function<void(ChosenPath)> done) override {
    const QString name_filter = QString::fromStdString(qt_name_filter(filter));
    // `done` is copied into the closure, not moved, because on_main_queue still needs it to report
    // a cancel when there is no application object.
    on_main_queue(
        [name_filter, done] { done(path_of(QFileDialog::getOpenFileName(nullptr, QString(), QString(), name_filter))); },
        done);
  }
  void save_file(std::string suggested_name, std::function<void(ChosenPath)> done) override {
    const QString suggested = QString::fromStdString(suggested_name);
    on_main_queue([suggested, done] { done(path_of(QFileDialog::getSaveFileName(nullptr, QString(), suggested))); },
                  done);
  }
};

}  // namespace

std::shared_ptr<FileDialogs> qt_file_dialogs() { return std::make_shared<QtFileDialogs>(); }

std::string qt_name_filter(const FileFilter& filter) {
  std::string text = filter.name + " (";
  // The space goes before each pattern but the first; an empty list gives "Images ()".
  for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
    if (i > 0) text += ' ';
    text += "*." + filter.extensions[i];
  }
  return text + ")";
}

}  // namespace app::platform
