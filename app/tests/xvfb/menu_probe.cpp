// A window with one text field, the program's menu bar and its shortcuts, for menu_check.sh on a real X server:
// prints "menu N" for each menu action, "text T" when the field changes and "fullscreen 0/1" when the window
// enters or leaves full screen; Quit (Ctrl+Q) ends it.
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtWidgets/QMainWindow>

#include <cstdio>
#include <memory>
#include <variant>

#include "menu/menu_action.hpp"
#include "platform/qt_menu_bar.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/main_window.hpp"
#include "toolkit/program.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"

namespace {

// Runs a small window whose events come out as lines on standard output for a script to read. The
// window's opening becomes an Opened message through on_open, and only then does update build the
// menu bar and hook the reporter onto the main window. From then on text edits and menu actions
// reach update as messages and are printed there, while full-screen changes bypass the messages
// and are printed by the event filter.
class StateReporter final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Minimising or maximising raises this event too, so a line may repeat the value printed
    // before.
    if (event->type() == QEvent::WindowStateChange && watched == toolkit::main_window()) {
      std::printf("fullscreen %d\n", toolkit::main_window()->isFullScreen() ? 1 : 0);
      std::fflush(stdout);
    }
    // The base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
  }
};

struct Probe {
  toolkit::text_editing::Content content;
  std::shared_ptr<app::platform::QtMenuBar> menu;
  // Null until Opened is handled. Installing an event filter takes no ownership, so the reporter
  // has to live here.
  std::unique_ptr<StateReporter> reporter;
};

struct Opened {};
using Message = std::variant<toolkit::text_editing::Action, app::menu::MenuAction, Opened>;

// Every event other than the window's opening gives nullopt, and so no message.
std::optional<Message> on_open(const toolkit::Event& event, toolkit::Status, toolkit::window::Id) {
  const auto* window = std::get_if<toolkit::window::Event>(&event);
  if (window == nullptr || !std::holds_alternative<toolkit::window::Opened>(*window)) return std::nullopt;
  return Message{Opened{}};
}

}  // namespace

int main() {
  // Declared before the executor, which holds its handle, so that it is destroyed after it.
  runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
  toolkit::RuntimeExecutor executor{runtime.handle()};
  toolkit::Program<Probe, Message> program;
  program.boot = [] {
    Probe probe;
    probe.menu = std::make_shared<app::platform::QtMenuBar>(app::menu::create_menu_channel());
    return std::pair{std::move(probe), toolkit::Task::none()};
  };
  program.update = [](Probe& probe, Message message) {
    if (auto* action = std::get_if<toolkit::text_editing::Action>(&message)) {
      probe.content.perform(*action);
      std::printf("text %s\n", probe.content.text().c_str());
    } else if (auto* menu = std::get_if<app::menu::MenuAction>(&message)) {
      std::printf("menu %d\n", static_cast<int>(*menu));
      // quit() only asks the event loop to end, so update still goes on to the flush below.
      if (*menu == app::menu::MenuAction::Quit) QCoreApplication::quit();
    } else {
      // Opened is the one alternative left; a type added to Message would also land here unless it
      // gets its own branch.
      probe.menu->build();
      probe.reporter = std::make_unique<StateReporter>();
      toolkit::main_window()->installEventFilter(probe.reporter.get());
      std::printf("opened\n");
    }
    // One flush serves all branches: standard output to a pipe is block-buffered, and a waiting
    // reader would see nothing.
    std::fflush(stdout);
    return toolkit::Task::none();
  };
  program.view = [](const Probe& probe) {
    // The field at the top, empty room below it.
    return toolkit::Element{toolkit::column()
                                .push(toolkit::text_editor(probe.content)
                                          .min_height(100)
                                          .on_action([](toolkit::text_editing::Action action) {
                                            return Message{std::move(action)};
                                          }))
                                .height(toolkit::Length::fill())};
  };
  program.subscription = [](const Probe& probe) {
    std::vector<toolkit::Subscription> all;
    all.push_back(toolkit::Subscription::listen_with(&on_open));
    all.push_back(std::move(*probe.menu->subscription()).map([](app::menu::MenuAction action) {
      return Message{action};
    }));
    return toolkit::Subscription::batch(std::move(all));
  };
  toolkit::Settings settings;
  settings.title = "Varlo menu probe";
  settings.size = {500, 300};
  auto ran = toolkit::run(settings, program, executor);
  return ran ? 0 : 1;
}
