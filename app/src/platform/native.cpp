/*
 * Builds the image tasks as a chain: the task opens a dialog, the dialog's callback starts a
 * detached thread for the disk work, and that thread delivers the closing message. A cancelled
 * dialog delivers from the callback itself. Each path ends in one NoteMessage, with `Noop`
 * standing for failure too, so the log is where a failure shows.
 */
#include "platform/native.hpp"

#include <cstdio>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace app::platform::native {

namespace {

// The log texts of the image dialogs are the note pane's.
constexpr base::Logger kNativeLog{"app::state::note_state_simple"};

using state::NoteMessage;

// Runs while the task is being built, so the closures can use the pointer without a null check.
std::shared_ptr<FileDialogs> or_desktop(std::shared_ptr<FileDialogs> dialogs) {
  return dialogs ? std::move(dialogs) : qt_file_dialogs();
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
  // fread returns 0 both at the end and on an error; ferror tells them apart. An empty file is a
  // success with no bytes.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

// Opening with "wb" empties an existing file first, so a failed write can leave it cut short.
bool write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose flushes the last buffered bytes, so a full disk may show only here. It stands first in
  // the condition so that the file is closed after a short write as well.
  return std::fclose(file) == 0 && written;
}

std::string utf8_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  return base::utf8::is_valid(name) ? name : std::string{};
}

}  // namespace

FileFilter image_file_filter() { return FileFilter{"Images", {"png", "jpg", "jpeg", "gif", "webp", "svg"}}; }

toolkit::Task pick_image_file(std::shared_ptr<FileDialogs> dialogs) {
  return toolkit::Task::perform_async([dialogs = or_desktop(std::move(dialogs))](toolkit::Deliver deliver) {
    dialogs->open_file(image_file_filter(), [deliver](ChosenPath path) {
      if (!path) {
        deliver(NoteMessage{NoteMessage::Noop{}});
        return;
      }
      // With Qt's dialogs this callback is on the main thread, where a slow disk would freeze the
      // window. The thread owns its path and `deliver`, since the callback may be gone before it
      // ends.
      std::thread([deliver, path = std::move(*path)] {
        auto bytes = read_whole_file(path);
        if (!bytes) {
          kNativeLog.warn("Could not read the chosen image {}", path.string());
          deliver(NoteMessage{NoteMessage::Noop{}});
          return;
        }
        deliver(NoteMessage{NoteMessage::ImageFile{utf8_file_name(path), std::move(*bytes)}});
      }).detach();
    });
  });
}

toolkit::Task save_image_file(std::shared_ptr<FileDialogs> dialogs, std::string suggested_name,
                              std::vector<std::uint8_t> bytes) {
  // The closures are mutable so that the image bytes can be moved from one to the next. A run
  // leaves this closure's `bytes` empty, so it can serve only one save.
  return toolkit::Task::perform_async([dialogs = or_desktop(std::move(dialogs)), suggested_name = std::move(suggested_name),
                                       bytes = std::move(bytes)](toolkit::Deliver deliver) mutable {
    dialogs->save_file(suggested_name, [deliver, bytes = std::move(bytes)](ChosenPath path) mutable {
      if (!path) {
        kNativeLog.warn("Image save cancelled or failed");
        deliver(NoteMessage{NoteMessage::Noop{}});
        return;
      }
      std::thread([deliver, path = std::move(*path), bytes = std::move(bytes)] {
        if (!write_whole_file(path, bytes)) kNativeLog.warn("Image save cancelled or failed");
        // Delivered after the write has ended, whether or not it succeeded.
        deliver(NoteMessage{NoteMessage::Noop{}});
      }).detach();
    });
  });
}

}  // namespace app::platform::native
