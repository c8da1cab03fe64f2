/*
 * Builds the main window's menu bar and keeps its edit items enabled or disabled. Most items send
 * their MenuAction through menu::send_action, while full screen acts on the window directly, from
 * its item or from an event filter on the application. build() looks up the window and fills the
 * table of edit items. States may be set before or after it, because the last ones are remembered
 * and build() applies them again. The QAction pointers kept here are plain ones: Qt's parent
 * objects own the items.
 */
#include "platform/qt_menu_bar.hpp"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <string_view>
#include <utility>

#include "menu/menu_events.hpp"
#include "toolkit/main_window.hpp"

namespace app::platform {

namespace {

using menu::MenuAction;

// F11 toggles full screen wherever the keyboard focus is, before any widget sees the key.
class FullScreenKey final : public QObject {
 public:
  // Keeps a plain pointer, so the window has to stay alive while the filter is installed.
  explicit FullScreenKey(QMainWindow* window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // The modifiers must match exactly: Shift+F11, for instance, goes on to the widgets.
      if (key->key() == Qt::Key_F11 && key->modifiers() == Qt::NoModifier) {
        // A held key repeats its press; toggling on each repeat would make the window flip back
        // and forth. The repeats are still swallowed.
        if (!key->isAutoRepeat()) toggle_full_screen(*window_);
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QMainWindow* window_;
};

// An item's text with its shortcut after a tab: the menu shows it in the shortcut column without registering it.
QString item_text(std::string_view title, std::string_view keys) {
  // "Undo" with "Ctrl+Z" becomes "Undo", a tab, "Ctrl+Z"; with empty keys the title stands alone.
  QString text = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  if (!keys.empty()) text += QLatin1Char('\t') + QString::fromUtf8(keys.data(), static_cast<qsizetype>(keys.size()));
  return text;
}

QAction* add_item(QMenu* menu, std::string_view title, std::string_view keys, MenuAction action) {
  QAction* item = menu->addAction(item_text(title, keys));
  // The item is also the connection's context, so the connection ends with it; the action is
  // captured by value.
  QObject::connect(item, &QAction::triggered, item, [action] { menu::send_action(action); });
  return item;
}

}  // namespace

// The exclusive or flips the full-screen bit alone, so a maximized window is maximized again after
// leaving full screen.
void toggle_full_screen(QMainWindow& window) { window.setWindowState(window.windowState() ^ Qt::WindowFullScreen); }

// An empty function is replaced by the toolkit's lookup. Either one is called in build(), not
// here, so the window need not exist yet.
QtMenuBar::QtMenuBar(menu::ActionSlot slot, std::function<QMainWindow*()> main_window)
    : slot_(std::move(slot)), main_window_(main_window ? std::move(main_window) : [] { return toolkit::main_window(); }) {}

QtMenuBar::~QtMenuBar() {
  // The filter is missing when build() never found a window, and the application object may
  // already be gone at exit.
  if (full_screen_key_ && QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(full_screen_key_.get());
  }
}

void QtMenuBar::build() {
  QMainWindow* window = main_window_();
  // Without a window (the test harness) there is no bar to show; the states are still kept.
  if (window == nullptr) return;
  window_ = window;
  auto* bar = new QMenuBar(window);
  // In the window: a desktop's global menu would take the items away from the keys that trigger them here.
  bar->setNativeMenuBar(false);

  QMenu* application = bar->addMenu(QStringLiteral("Varlo"));
  add_item(application, "About Varlo", "", MenuAction::About);
  application->addSeparator();
  add_item(application, "Hide Varlo", "Ctrl+H", MenuAction::Hide);
  application->addSeparator();
  add_item(application, "Quit Varlo", "Ctrl+Q", MenuAction::Quit);

  QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
  // Kept by EditItem index so that apply() can reach the items later.
  edit_items_[Undo] = add_item(edit, "Undo", "Ctrl+Z", MenuAction::Undo);
  edit_items_[Redo] = add_item(edit, "Redo", "Ctrl+Shift+Z", MenuAction::Redo);
  edit->addSeparator();
  edit_items_[Cut] = add_item(edit, "Cut", "Ctrl+X", MenuAction::Cut);
  edit_items_[Copy] = add_item(edit, "Copy", "Ctrl+C", MenuAction::Copy);
  edit_items_[Paste] = add_item(edit, "Paste", "Ctrl+V", MenuAction::Paste);
  edit->addSeparator();
  edit_items_[SelectAll] = add_item(edit, "Select All", "Ctrl+A", MenuAction::SelectAll);

  QMenu* view = bar->addMenu(QStringLiteral("View"));
  add_item(view, "Toggle Sidebar", "", MenuAction::ToggleSidebar);
  view->addSeparator();
  QAction* full_screen = view->addAction(item_text("Enter Full Screen", "F11"));
  QObject::connect(full_screen, &QAction::triggered, full_screen, [window] { toggle_full_screen(*window); });
  view->addSeparator();
  add_item(view, "Find", "Ctrl+F", MenuAction::Find);
  add_item(view, "Find in Workspace", "Ctrl+P", MenuAction::FindInWorkspace);

  QMenu* window_menu = bar->addMenu(QStringLiteral("Window"));
  add_item(window_menu, "Minimize", "Ctrl+M", MenuAction::Minimize);
  add_item(window_menu, "Zoom", "", MenuAction::Zoom);

  // The edit items start in the state last applied (all off until the dispatch says otherwise).
  apply(applied_);
  // The window takes ownership of the bar and, with it, of the menus and items.
  window->setMenuBar(bar);

  // However often build() runs, one filter is installed.
  if (!full_screen_key_) {
    full_screen_key_ = std::make_unique<FullScreenKey>(window);
    QCoreApplication::instance()->installEventFilter(full_screen_key_.get());
  }
}

void QtMenuBar::set_item_states(MenuItemStates states) {
  if (states == applied_) return;
  apply(states);
}

void QtMenuBar::apply(MenuItemStates states) {
  const bool document = states.has_document;
  // Same order as EditItem. Cut and Copy share can_copy, and without a document all six are off,
  // even when can_undo is true.
  const bool enabled[kEditItems] = {states.can_undo && document, states.can_redo && document,
                                    states.can_copy && document, states.can_copy && document,
                                    document, document};
  for (int item = 0; item < kEditItems; ++item) {
    // Entries are null until build() has run; the states are recorded below all the same.
    if (edit_items_[item] != nullptr) edit_items_[item]->setEnabled(enabled[item]);
  }
  applied_ = states;
}

std::optional<toolkit::Subscription> QtMenuBar::subscription() const { return menu::menu_events(slot_); }

// Null before build(). kEditItems is the count, not an item, and must not be passed.
const QAction* QtMenuBar::edit_item(EditItem item) const { return edit_items_[item]; }

// Walks one level down from the top menus and skips separators, which gives 15 items for the bar
// as built: 3, 6, 4 and 2. Empty without a window.
std::vector<QAction*> QtMenuBar::items() const {
  std::vector<QAction*> all;
  if (window_ == nullptr || window_->menuBar() == nullptr) return all;
  for (QAction* top : window_->menuBar()->actions()) {
    if (top->menu() == nullptr) continue;
    for (QAction* item : top->menu()->actions()) {
      if (!item->isSeparator()) all.push_back(item);
    }
  }
  return all;
}

}  // namespace app::platform
