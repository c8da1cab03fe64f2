#include <QtCore/QByteArray>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "toolkit/painter_renderer.hpp"
#include "toolkit/program.hpp"

namespace toolkit {

void ensure_gui_application() {
  if (QGuiApplication::instance() != nullptr) return;
  // Without a display (tests, CI) the offscreen platform still shapes text and draws images.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
      std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static int argc = 1;
  static char name[] = "varlo";
  static char* argv[] = {name, nullptr};
  // Kept for the life of the process: Qt objects must not be torn down by static destructors. A widgets
  // application, so that the window can sit in a main window that carries the platform's menu bar.
  static auto* application = new QApplication(argc, argv);
  (void)application;
}

std::optional<std::string> unreachable_display() {
  if (QGuiApplication::instance() != nullptr) return std::nullopt;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  // Without a platform named, a display makes Qt pick X11 (ensure_gui_application picks offscreen otherwise).
  bool is_x11 = platform != nullptr ? std::string_view{platform}.starts_with("xcb") : display != nullptr;
  if (!is_x11) return std::nullopt;
  // Qt's X11 platform ends the process when it cannot connect; ask first, the same way it will.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool failed = xcb_connection_has_error(connection) != 0;
  xcb_disconnect(connection);
  if (!failed) return std::nullopt;
  return fmt::format("cannot connect to the X display \"{}\"", display != nullptr ? display : "");
}

namespace {

std::expected<std::string, std::string> add_font(QByteArray bytes) {
  int id = QFontDatabase::addApplicationFontFromData(bytes);
  if (id < 0) return std::unexpected(std::string{"the font data is not a font Qt can load"});
  auto families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return std::unexpected(std::string{"the font has no family name"});
  return families.front().toStdString();
}

}  // namespace

std::expected<std::string, std::string> register_font(const std::vector<std::byte>& data) {
  ensure_gui_application();
  return add_font(QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
}

std::expected<std::string, std::string> register_static_font(std::span<const std::byte> data) {
  static std::mutex mutex;
  static std::map<const std::byte*, std::expected<std::string, std::string>> registered;
  std::lock_guard lock{mutex};
  if (auto found = registered.find(data.data()); found != registered.end()) return found->second;
  ensure_gui_application();
  // The bytes outlive the process's use of them, so Qt may read them in place.
  auto family = add_font(QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                                 static_cast<qsizetype>(data.size())));
  registered.emplace(data.data(), family);
  return family;
}

std::string RunError::text() const {
  switch (kind) {
    case Kind::Executor: return fmt::format("Executor creation failed: {}", message);
    case Kind::Window: return fmt::format("Window creation failed: {}", message);
    case Kind::Graphics: return fmt::format("Graphics creation failed: {}", message);
  }
  return message;
}

struct ThreadPoolExecutor::Impl {
  std::mutex mutex;
  std::condition_variable condition;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock{mutex};
        condition.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
};

ThreadPoolExecutor::ThreadPoolExecutor(unsigned threads) : impl_(std::make_unique<Impl>()) {
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) impl_->threads.emplace_back([this] { impl_->work(); });
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard lock{impl_->mutex};
    impl_->stopping = true;
  }
  impl_->condition.notify_all();
  for (auto& t : impl_->threads) t.join();
}

void ThreadPoolExecutor::spawn(std::function<void()> work) {
  {
    std::lock_guard lock{impl_->mutex};
    impl_->jobs.push_back(std::move(work));
  }
  impl_->condition.notify_one();
}

}  // namespace toolkit
