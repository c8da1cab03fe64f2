// The open document's tags: the tag input's text, the rules a tag follows, and adding or removing one in the page's
// shared document, the local store and the note state.
#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "editor_core/core/collaboration_bridge.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_widgets/editor.hpp"
#include "state/note_state.hpp"

namespace app::state::note_state_simple {

namespace {

constexpr base::Logger kNoteTagLog{"app::state::note_state_simple"};
// Both limits are inclusive and count the whole tag, slashes included: "ab" and a tag of 64 bytes
// pass.
constexpr std::size_t kMinTagBytes = 2;
constexpr std::size_t kMaxTagBytes = 64;

// The slash is missing here because validate_tag splits the tag at slashes before it tests the
// characters.
bool is_tag_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The result is a view into `text`, so it lives no longer than the caller's string.
std::string_view trim_ascii_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Closes the input and gives the keyboard back to the document.
void reset_tag_input(NoteStateSimple& note) {
  note.tag_input.clear();
  note.tag_input_open = false;
  if (note.editor) {
    note.editor->caret_visible = true;
    note.editor->focused = true;
  }
}

}  // namespace

// Maps byte by byte, so "Work/To Do!" gives "work/to-do". Runs are not collapsed ("a  b" gives
// "a--b") and hyphens at the ends stay, so the result can still fail validate_tag.
std::string normalize_tag_input(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/') {
      out.push_back(c);
    } else if (c == ' ' || c == '-') {
      out.push_back('-');
    }
    // Everything else, every byte of a non-ASCII character included, is dropped.
  }
  return out;
}

// Returns the message to show, or nullopt for a valid tag, so a result that tests true means the
// tag is refused.
std::optional<std::string> validate_tag(std::string_view tag) {
  if (tag.size() < kMinTagBytes) return "Tag must be at least 2 characters";
  if (tag.size() > kMaxTagBytes) return "Tag must be at most 64 characters";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = tag.find('/', start);
    const std::string_view segment = tag.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Catches "/a", "a//b" and "ab/". For the last, start becomes 3, the tag's size, where substr
    // still gives an empty view.
    if (segment.empty()) return "Tag cannot have empty segments";
    if (segment.front() == '-' || segment.back() == '-') return "Tag segments cannot start or end with a hyphen";
    if (!std::ranges::all_of(segment, is_tag_char)) {
      return "Tag can only contain lowercase letters, numbers, hyphens, and forward slashes";
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

// Returns true only when the tag was added; the input is cleared and closed either way. Spaces go
// first and hyphens second, so " -ab- " gives "ab", while "- ab" leaves " ab", which validate_tag
// refuses for its space.
bool ensure_tag_and_get_slug(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager) {
  std::string_view trimmed = trim_ascii_space(note.tag_input);
  while (!trimmed.empty() && trimmed.front() == '-') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '-') trimmed.remove_suffix(1);
  // A copy, because `trimmed` points into note.tag_input, which reset_tag_input clears.
  const std::string tag(trimmed);
  if (tag.empty() || std::ranges::find(note.tag_names, tag) != note.tag_names.end() || validate_tag(tag)) {
    reset_tag_input(note);
    return false;
  }
  if (note.collab_bridge) {
    // The plugin is reached through this lock, which is held until the diff is sent and released
    // at the block's end, before the store is used.
    auto lock = note.collab_bridge->lock();
    auto& plugin = note.collab_bridge->plugin(lock);
    plugin.add_tag(tag);
    plugin.send_state_diff();
  }
  if (sync_manager && note.open_document_id) {
    const auto& manager = **sync_manager;
    // Both layers of the result must hold a value before `**stored` may be read.
    if (auto stored = manager.get_document(*note.open_document_id); stored && *stored) {
      const op_schema::Document& document = **stored;
      // One of the two ids is enough. The tag is created before it is attached to the document,
      // and the second call runs whatever the first returned.
      if (!document.collection_id.empty() || !document.org_id.empty()) {
        // The pane shows the tag even when the store refuses it; the next sync brings them together.
        (void)manager.create_tag(document.collection_id, tag, tag, "", document.org_id);
        (void)manager.add_tag_to_document(document.id, tag);
      } else {
        kNoteTagLog.warn("ensure_tag_and_get_slug: empty org_id for standalone doc");
      }
    }
  }
  note.tag_names.push_back(tag);
  reset_tag_input(note);
  return true;
}

// Works on its own copy of the list and erases every entry equal to `tag`; a tag that is not there
// leaves the list as it was.
std::vector<std::string> remove_tag_from_list(std::vector<std::string> tags, std::string_view tag) {
  std::erase(tags, tag);
  return tags;
}

// Sends the whole list rather than the one change, so build the task after note.tag_names has been
// updated.
toolkit::Task tags_changed_task(const NoteStateSimple& note) {
  if (!note.open_document_id) return toolkit::Task::none();
  return toolkit::Task::done(NoteMessage{NoteMessage::TagsChanged{*note.open_document_id, note.tag_names}});
}

}  // namespace app::state::note_state_simple
