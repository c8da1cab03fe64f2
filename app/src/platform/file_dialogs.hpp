// The desktop's file dialogs: choosing one file to open, and choosing where to save one. Behind an interface so
// that tests answer them from a script.
//
// Thread-safety: the operations may be called from any thread. Qt's dialogs run on the main thread's event queue,
// as the desktop requires, and call `done` there, once; a fake may call it at once on the calling thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app::platform {

// One entry of an open dialog's type list: its name and the extensions it shows (without the dot).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The chosen path; none when the user cancelled.
using ChosenPath = std::optional<std::filesystem::path>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The open dialog for a single existing file, showing the files of `filter`.
  virtual void open_file(FileFilter filter, std::function<void(ChosenPath)> done) = 0;
  // The save dialog, without filters, with `suggested_name` filled in.
  virtual void save_file(std::string suggested_name, std::function<void(ChosenPath)> done) = 0;
};

// Qt's dialogs (the desktop portal's where one runs). Without an application object every dialog counts as
// cancelled.
std::shared_ptr<FileDialogs> qt_file_dialogs();

// The name filter Qt's dialogs read: "Images (*.png *.jpg)".
std::string qt_name_filter(const FileFilter& filter);

}  // namespace app::platform
