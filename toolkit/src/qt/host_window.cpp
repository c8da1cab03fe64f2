// The one platform window: Qt events in, the runner's frames out.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QWidget>

#include <xcb/xcb.h>

#include <chrono>

#include "qt/event_translation.hpp"
#include "runner.hpp"
#include "toolkit/main_window.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/system_clipboard.hpp"

namespace toolkit {

namespace {

QMainWindow* current_main_window = nullptr;

Qt::CursorShape to_shape(Interaction interaction) {
  switch (interaction) {
    case Interaction::None:
    case Interaction::Idle: return Qt::ArrowCursor;
    case Interaction::Pointer: return Qt::PointingHandCursor;
    case Interaction::Grab: return Qt::OpenHandCursor;
    case Interaction::Grabbing: return Qt::ClosedHandCursor;
    case Interaction::Text: return Qt::IBeamCursor;
    case Interaction::Crosshair: return Qt::CrossCursor;
    case Interaction::NotAllowed: return Qt::ForbiddenCursor;
    case Interaction::ResizingHorizontally: return Qt::SizeHorCursor;
    case Interaction::ResizingVertically: return Qt::SizeVerCursor;
  }
  return Qt::ArrowCursor;
}

class HostWindow final : public QRasterWindow, public detail::RunnerHost {
 public:
  HostWindow(ProgramHooks hooks, const Settings& settings, Executor& executor)
      : settings_(settings),
        measurer_(settings.default_font, settings.default_text_size),
        runner_(std::move(hooks), *this, executor, base::real_clock(), measurer_, settings.size) {
    // The title belongs to the main window around this one (see run).
    resize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
    setFlag(Qt::FramelessWindowHint, !settings.decorated);
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, this, [this] { schedule_turn(); });
    scale_ = static_cast<float>(devicePixelRatio());
  }

  void start() {
    runner_.start();
    runner_.queue_event(window::Event{window::Opened{
        Point{static_cast<float>(x()), static_cast<float>(y())},
        Size{static_cast<float>(width()), static_cast<float>(height())}}});
    schedule_turn();
  }

  void wake() override {
    QPointer<HostWindow> self{this};
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->schedule_turn(); }, Qt::QueuedConnection);
  }

  // The main window that holds this one; the window actions and closing act on it.
  void set_frame(QMainWindow* frame) { frame_ = frame; }

  void window_action(const window::Action& action) override {
    QWindow* top = frame_ != nullptr && frame_->windowHandle() != nullptr ? frame_->windowHandle() : this;
    switch (action.kind) {
      case window::ActionKind::Close: close_now_ = true; schedule_turn(); break;
      case window::ActionKind::Drag: top->startSystemMove(); break;
      case window::ActionKind::Minimize: top->showMinimized(); break;
      case window::ActionKind::ToggleMaximize:
        if (top->visibility() == QWindow::Maximized) top->showNormal(); else top->showMaximized();
        break;
    }
  }

  // The user asked the main window to close: listeners hear it and their updates run before the window goes.
  void close_requested() {
    runner_.queue_event(window::Event{window::CloseRequested{}});
    finish_before_close();
  }

  Clipboard& clipboard() override { return clipboard_; }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::InputMethodQuery) {
      answer_input_method_query(static_cast<QInputMethodQueryEvent*>(event));
      return true;
    }
    auto translated = translator_.translate(event);
    for (auto& e : translated) runner_.queue_event(std::move(e));
    if (event->type() == QEvent::Close) {
      finish_before_close();
      return QRasterWindow::event(event);
    }
    // A new size is laid out before Qt paints it, so no frame shows the old layout stretched.
    if (event->type() == QEvent::Resize) {
      do_turn();
    } else if (!translated.empty()) {
      schedule_turn();
    }
    if (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest) {
      auto scale = static_cast<float>(devicePixelRatio());
      if (scale != scale_) {
        scale_ = scale;
        runner_.queue_event(window::Event{window::Rescaled{scale}});
        schedule_turn();
      }
    }
    return QRasterWindow::event(event);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHints(settings_.antialiasing ? QPainter::Antialiasing | QPainter::TextAntialiasing
                                                  : QPainter::TextAntialiasing);
    PainterRenderer renderer{painter, settings_.default_font, settings_.default_text_size};
    runner_.draw(renderer);
  }

 private:
  // Listeners hear the request and their updates run before the window goes.
  // Bounded: a stream that keeps sending must not keep the window from closing.
  void finish_before_close() {
    runner_.turn();
    for (int turns = 0; turns < 100 && runner_.has_pending_work(); ++turns) runner_.turn();
    QGuiApplication::quit();
  }

  void schedule_turn() {
    if (turn_scheduled_) return;
    turn_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
      turn_scheduled_ = false;
      do_turn();
    });
  }

  void do_turn() {
    if (close_now_) {
      if (frame_ != nullptr) {
        closing_ = true;
        frame_->close();
      }
      close();
      return;
    }
    bool redraw = runner_.turn();
    setCursor(QCursor(to_shape(runner_.mouse_interaction())));
    if (const auto& im = runner_.input_method(); im != input_method_) {
      input_method_ = im;
      QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle | Qt::ImHints);
    }
    if (redraw) update();  // marks the whole window dirty; a bare update request would repaint nothing
    if (runner_.has_pending_work()) schedule_turn();
    if (auto due = runner_.next_deadline()) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
      deadline_.start(static_cast<int>(std::max<std::int64_t>(wait.count() + 1, 0)));
    }
  }

  void answer_input_method_query(QInputMethodQueryEvent* query) {
    const auto& im = runner_.input_method();
    if (query->queries() & Qt::ImEnabled) query->setValue(Qt::ImEnabled, im.enabled);
    if (query->queries() & Qt::ImCursorRectangle) {
      query->setValue(Qt::ImCursorRectangle, QRectF(im.cursor.x, im.cursor.y, im.cursor.width, im.cursor.height));
    }
    if (query->queries() & Qt::ImHints) {
      Qt::InputMethodHints hints = Qt::ImhNone;
      if (im.purpose == InputMethod::Purpose::Secure) hints = Qt::ImhHiddenText | Qt::ImhSensitiveData;
      query->setValue(Qt::ImHints, static_cast<int>(hints));
    }
    query->accept();
  }

  Settings settings_;
  RecordingRenderer measurer_;
  SystemClipboard clipboard_;
  qt::EventTranslator translator_;
  QTimer deadline_;
  InputMethod input_method_;
  float scale_ = 1;
  bool turn_scheduled_ = false;
  bool close_now_ = false;
  QMainWindow* frame_ = nullptr;

 public:
  // Set while the program itself closes the main window, which then needs no request of its own.
  bool closing_ = false;

 private:
  detail::Runner runner_;  // last: stopped before the window's parts it reaches
};

// The top-level window: a QMainWindow (so that a menu bar can be added) around the toolkit's window.
class MainFrame final : public QMainWindow {
 public:
  void set_host(HostWindow* host) { host_ = host; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (host_ != nullptr && !host_->closing_) host_->close_requested();
    QMainWindow::closeEvent(event);
  }

 private:
  HostWindow* host_ = nullptr;
};

// Gives the keyboard's focus to the toolkit's window inside the frame.
void focus_embedded(QWindow& window) {
  // Only X11 loses the focus this way. Other platforms may offer the X11 interface too (the offscreen one does)
  // without a connection, and asking them to activate the window would bounce the focus between it and the frame.
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection =
      x11 != nullptr && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  // Stamped with the server's current time: Qt would stamp the request with the last event it has seen, which is
  // older than the focus change that made the frame active, and the server ignores a request older than that.
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                      XCB_CURRENT_TIME);
  xcb_flush(connection);
}

}  // namespace

QMainWindow* main_window() { return current_main_window; }

std::expected<void, RunError> run(const Settings& settings, ProgramHooks hooks, Executor& executor) {
  if (auto problem = unreachable_display()) return std::unexpected(RunError{RunError::Kind::Window, *problem});
  ensure_gui_application();
  if (QGuiApplication::primaryScreen() == nullptr) {
    return std::unexpected(RunError{RunError::Kind::Window, "no screen to open a window on"});
  }
  for (const auto& font : settings.fonts) {
    if (auto family = register_font(font); !family) {
      return std::unexpected(RunError{RunError::Kind::Graphics, family.error()});
    }
  }
  MainFrame frame;
  frame.setWindowTitle(QString::fromStdString(settings.title));
  frame.setWindowFlag(Qt::FramelessWindowHint, !settings.decorated);
  frame.resize(static_cast<int>(settings.size.width), static_cast<int>(settings.size.height));
  // The container owns the window from here on and ends it with the frame.
  auto* window = new HostWindow{std::move(hooks), settings, executor};
  QWidget* container = QWidget::createWindowContainer(window, &frame);
  container->setFocusPolicy(Qt::StrongFocus);
  frame.setCentralWidget(container);
  window->set_frame(&frame);
  frame.set_host(window);
  current_main_window = &frame;
  // The first view exists before the platform can ask for a paint or deliver a resize.
  window->start();
  // When the frame becomes the active window (shown, switched to from another program), the keyboard's focus moves
  // on to the toolkit's window inside it: Qt leaves it with the frame, whose container drops every key, unless the
  // embedded window itself is clicked. An open menu keeps the keys while it is open.
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &frame, [&frame, window](QWindow* focused) {
    if (focused != nullptr && focused == frame.windowHandle() && QApplication::activePopupWidget() == nullptr) {
      focus_embedded(*window);
    }
  });
  frame.show();
  container->setFocus();
  QGuiApplication::exec();
  current_main_window = nullptr;
  frame.set_host(nullptr);
  return {};
}

}  // namespace toolkit
