/*
 * Builds a message box on the stack with the main window as parent and runs it in its own event
 * loop until it closes.
 */
#include "platform/about_box.hpp"

#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>

#include "toolkit/main_window.hpp"

namespace app::platform {

void show_about_box(std::string_view title, std::string_view text) {
  // The sizes are passed because a string_view need not end in a NUL.
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                  QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), QMessageBox::Ok,
                  toolkit::main_window());
  box.setInformativeText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  box.exec();
}

}  // namespace app::platform
