// The update's calls into key handling, in-document search, image loading and the image menu's copy and save.
// None of these is wired to the editor yet: each does nothing, so the messages that reach them change nothing
// beyond what the update itself does.
#include "editor_widgets/editor.hpp"

namespace editor_widgets {

std::optional<toolkit::Task> Editor::handle_key(const toolkit::keyboard::Key&, toolkit::keyboard::Modifiers) {
  return std::nullopt;
}

toolkit::Task Editor::load_document_images() { return toolkit::Task::none(); }

bool Editor::handle_image_fetched(std::string, std::vector<std::uint8_t>) { return false; }

void Editor::set_search_query(std::string) {}
void Editor::next_match() {}
void Editor::prev_match() {}
void Editor::clear_search() {}

void Editor::copy_image(Position) {}

std::optional<toolkit::Task> Editor::save_image(Position) { return std::nullopt; }

}  // namespace editor_widgets
