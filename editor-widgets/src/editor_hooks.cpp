// The update's calls into image loading and the image menu's copy and save. None of these is wired to the editor
// yet: each does nothing, so the messages that reach them change nothing beyond what the update itself does.
#include "editor_widgets/editor.hpp"

namespace editor_widgets {

toolkit::Task Editor::load_document_images() { return toolkit::Task::none(); }

bool Editor::handle_image_fetched(std::string, std::vector<std::uint8_t>) { return false; }

void Editor::copy_image(Position) {}

std::optional<toolkit::Task> Editor::save_image(Position) { return std::nullopt; }

}  // namespace editor_widgets
