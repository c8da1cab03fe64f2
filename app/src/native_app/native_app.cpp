#include "native_app/native_app.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app_resources/fonts.hpp"
#include "app_resources/images.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/about_box.hpp"
#include "platform/app_paths.hpp"
#include "platform/qt_menu_bar.hpp"
#include "platform/qt_log.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "toolkit/widgets.hpp"
#include "ui_extensions/appearance.hpp"
#include "update/update.hpp"

namespace app::native_app {

namespace {

namespace fs = std::filesystem;
constexpr base::Logger kLog{"app::native_app"};

std::string current_store_name() { return fmt::format("sync-{}.db", STORE_FILE_TAG); }

bool is_stale_store(const std::string& name) {
  if (base::utf8::count_code_points(name) < 4) return false;
  if (name == kLegacyStoreFile) return true;
  return name.starts_with("sync") && name.ends_with(".db") && name != current_store_name();
}

// Workers of the application runtime: enough for the network and the store, few enough to leave the interface's
// own threads room.
std::size_t runtime_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

}  // namespace

BootEnvironment BootEnvironment::from_platform() {
  BootEnvironment environment;
  environment.application_support = platform::application_support_dir();
  environment.appearance = platform::portal_appearance();
  environment.menu_bar = [](menu::ActionSlot slot) -> std::shared_ptr<platform::MenuBackend> {
    return std::make_shared<platform::QtMenuBar>(std::move(slot));
  };
  environment.show_about = &platform::show_about_box;
  return environment;
}

state::EditorSettings note_editor_settings() {
  return state::EditorSettings{{"Nunito", "Metropolis", "IBM Plex Mono"}, {16, 1.5, 0, 0, 12, 40, 80, 0, 80}};
}

fs::path data_folder(const BootEnvironment& environment, const AppConfig& config) {
  return environment.application_support / config.note_store_dir;
}

fs::path store_file(const BootEnvironment& environment, const AppConfig& config) {
  return data_folder(environment, config) / current_store_name();
}

fs::path image_cache_folder(const BootEnvironment& environment) {
  return environment.application_support / kProductName / "image-cache";
}

void clean_data_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::directory_iterator entries(folder, error);
  if (error) return;
  std::vector<fs::path> stale;
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    if (is_stale_store(base::utf8::decode_lossy(entries->path().filename().native()))) {
      stale.push_back(entries->path());
    }
  }
  // Removed as files only: a folder that happens to carry such a name stays.
  for (const auto& path : stale) ::unlink(path.c_str());
}

std::pair<NativeApp, toolkit::Task> boot(const BootEnvironment& environment) {
  NativeApp app;
  app.config = AppConfig::from_env();
  app.note_state.editor_settings = note_editor_settings();
  app.thumbnail_requests = thumbnail_generator::start_worker();
  // The first sign-in attempt starts with the program: its time-out runs from here.
  app.auth = state::AuthManager::create(app.config.auth_api_url, *app.clock);
  app.restore_session_pending = true;
  // Decoded when first drawn; until then the handle only holds the compiled-in bytes.
  const auto icon = resources::app_icon_png();
  app.app_icon = toolkit::ImageHandle::from_bytes(std::vector<std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(icon.data()), reinterpret_cast<const std::uint8_t*>(icon.data()) + icon.size()));
  app.api_base = app.config.search_api_url;
  // Images brought into either pane upload to the API with the session's token as the providers see it.
  const auto uploads = std::make_shared<editor_widgets::providers::upload::ServerUploadProvider>(
      app.api_base, app.provider_token.holder);
  app.note_state.upload_provider = uploads;

  app.appearance = environment.appearance;
  app.show_about = environment.show_about;
  if (app.appearance && app.appearance->is_dark()) {
    ui_extensions::set_dark_mode(true);
    app.app_state.is_dark_mode = true;
  }

  // The store file is removed and re-created by name in the data folder; the clean-up may only run where that
  // folder is one of ours. Another name keeps the store where it is and leaves its neighbours alone.
  const fs::path folder = data_folder(environment, app.config);
  if (platform::is_plain_folder_name(app.config.note_store_dir)) {
    clean_data_folder(folder);
  } else {
    kLog.warn("Skipping the clean-up of old store files: NOTE_STORE_DIR {} is not a single folder name",
              base::utf8::quoted(app.config.note_store_dir));
    std::error_code ignored;
    fs::create_directories(folder, ignored);
  }

  app.secret_store = platform::open_secret_store(folder);
  app.store_path = store_file(environment, app.config);
  app.application_support = environment.application_support;
  app.image_cache.cache = std::make_unique<ui_extensions::cached_image::CachedImage>(image_cache_folder(environment));

  auto menu_channel = menu::create_menu_channel();
  if (environment.menu_bar) app.menu_backend = environment.menu_bar(std::move(menu_channel));
  app.slide_out_note_state.editor_settings = note_editor_settings();
  app.slide_out_note_state.upload_provider = uploads;

  auto handle = platform::rt::current_handle("boot");
  // Without a sync client there is no session to restore: the restore then starts a device flow.
  toolkit::Task first = toolkit::perform(handle, first_task(app.store_path), [](AppMessage message) {
    if (message.get_if<app_message::Noop>() != nullptr) {
      return AppMessage{app_message::Auth{AuthMessage{auth_message::RestoreSession{}}}};
    }
    return message;
  });
  return {std::move(app), std::move(first)};
}

runtime::Task<AppMessage> first_task(fs::path store_file) {
  auto manager = co_await state::sync_manager::create(std::move(store_file));
  if (!manager) {
    std::fprintf(stderr, "Failed to initialize minimal sync: %s\n", manager.error().c_str());
    co_return AppMessage{app_message::Noop{}};
  }
  co_return AppMessage{app_message::State{state::state_message::MinimalSyncInitialized{std::move(*manager)}}};
}

toolkit::Settings window_settings() {
  toolkit::Settings settings;
  settings.title = kProductName;
  settings.size = {kInitialWidth, kInitialHeight};
  settings.default_font = toolkit::Font{"Figtree"};
  settings.default_text_size = 16;
  settings.antialiasing = true;
  return settings;
}

toolkit::Program<NativeApp, AppMessage> program(BootEnvironment environment) {
  toolkit::Program<NativeApp, AppMessage> program;
  program.boot = [environment = std::move(environment)] {
    // Registered in place (the bytes are compiled in) before the first frame, in the order the faces are listed.
    for (const auto& face : resources::font_faces()) {
      if (auto family = toolkit::register_static_font(face.data); !family) {
        kLog.error("Failed to load the font {}: {}", face.file, family.error());
      }
    }
    return boot(environment);
  };
  program.update = update;
  program.view = view;
  program.subscription = subscription;
  return program;
}

std::expected<void, toolkit::RunError> run() {
  std::optional<runtime::Runtime> runtime;
  try {
    runtime.emplace(runtime::RuntimeOptions{.worker_threads = runtime_workers()});
  } catch (const std::system_error& error) {
    return std::unexpected(toolkit::RunError{toolkit::RunError::Kind::Executor, error.what()});
  }
  platform::rt::InstalledRuntime installed{*runtime};
  toolkit::RuntimeExecutor executor{runtime->handle()};
  return toolkit::run(window_settings(), program(BootEnvironment::from_platform()), executor);
}

int main(int argc, char** argv) {
  // Rebuilding large child lists frees and refaults tens of megabytes at a time; keep them instead of handing
  // them back to the system after each edit.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);

  std::vector<std::string> arguments(argv, argv + argc);
  base::log::install();
  platform::route_qt_messages_to_log();

  if (arguments.size() >= 2 && arguments[1] == "--update") {
    // Without both the version and the bucket there is nothing to install.
    if (arguments.size() < 4) return 0;
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = runtime_workers()}};
    return runtime.block_on(update::run_update_and_relaunch(std::move(arguments)));
  }

  if (auto ran = run(); !ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace app::native_app
