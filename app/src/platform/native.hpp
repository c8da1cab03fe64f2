// The note pane's file dialogs as tasks: choosing an image to insert, and saving an image of the document.
//
// Thread-safety: build the tasks on the main thread. The dialogs run on the main thread's queue; the file read and
// write each run on a thread of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_dialogs.hpp"
#include "state/note_state.hpp"
#include "toolkit/task.hpp"

namespace app::platform::native {

// The open dialog's one filter: "Images" with the accepted image extensions.
FileFilter image_file_filter();

// Chooses an image file: `ImageFile` with the file's name (the path's last component when it is valid UTF-8, else
// "") and its bytes; `Noop` when the dialog is cancelled or the file cannot be read. None for `dialogs` stands for
// the desktop's own.
toolkit::Task pick_image_file(std::shared_ptr<FileDialogs> dialogs);
// Saves the bytes where the user chooses, the suggested name filled in; a cancelled dialog or a failed write is
// logged as a warning. Always ends with `Noop`.
toolkit::Task save_image_file(std::shared_ptr<FileDialogs> dialogs, std::string suggested_name,
                              std::vector<std::uint8_t> bytes);

}  // namespace app::platform::native
