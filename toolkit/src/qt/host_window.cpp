// The one platform window: Qt events in, the runner's frames out.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>

#include <chrono>

#include "qt/event_translation.hpp"
#include "runner.hpp"
#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"
#include "toolkit/system_clipboard.hpp"

namespace toolkit {

namespace {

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
    setTitle(QString::fromStdString(settings.title));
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

  void window_action(const window::Action& action) override {
    switch (action.kind) {
      case window::ActionKind::Close: close_now_ = true; schedule_turn(); break;
      case window::ActionKind::Drag: startSystemMove(); break;
      case window::ActionKind::Minimize: showMinimized(); break;
      case window::ActionKind::ToggleMaximize:
        if (visibility() == QWindow::Maximized) showNormal(); else showMaximized();
        break;
    }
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
      // Listeners hear the request and their updates run before the window goes.
      // Bounded: a stream that keeps sending must not keep the window from closing.
      runner_.turn();
      for (int turns = 0; turns < 100 && runner_.has_pending_work(); ++turns) runner_.turn();
      QGuiApplication::quit();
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
  detail::Runner runner_;  // last: stopped before the window's parts it reaches
};

}  // namespace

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
  HostWindow window{std::move(hooks), settings, executor};
  // The first view exists before the platform can ask for a paint or deliver a resize.
  window.start();
  window.show();
  QGuiApplication::exec();
  return {};
}

}  // namespace toolkit
