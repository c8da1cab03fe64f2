/*
 * Fills in what a document pane shows around its editor and decides whether the user may edit.
 * Opening a document turns the ids of the list entry into names and avatars, takes the tags from
 * the sync manager or else from the entry, and derives the read-only flag from the role. The tag
 * scope is computed from the tag names and collection slug already held in the note state, so
 * those are written first. Later role changes go through the same role test and reach the editor's
 * session, if there is one.
 */
#include "state/note_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "sync_lib/entity_reads.hpp"

namespace app::state {

namespace {

constexpr base::Logger kNoteLog{"app::state::note_state_simple"};

const op_schema::UserProfile* find_member(std::span<const op_schema::UserProfile> members, std::string_view id) {
  // The result points into the caller's span and is valid only as long as that list; with
  // duplicate ids the first entry wins.
  const auto found = std::ranges::find(members, id, &op_schema::UserProfile::id);
  return found == members.end() ? nullptr : &*found;
}

// Without an '@', find gives npos and substr keeps the whole text. The result views the caller's
// characters, so callers copy it into a string before returning it.
std::string_view before_at(std::string_view address) { return address.substr(0, address.find('@')); }

std::string member_display_name(const op_schema::UserProfile& member) {
  if (!member.name.empty()) return member.name;
  if (!member.email.empty()) return std::string(before_at(member.email));
  return member.id;
}

struct Person {
  std::string name;
  std::optional<AvatarEntry> avatar;
};

std::optional<AvatarEntry> avatar_of(const AvatarMap& avatars, std::string_view id) {
  const auto found = avatars.find(id);
  if (found == avatars.end()) return std::nullopt;
  return found->second;
}

// The member `id` by the member list, else the signed-in user for an author who is no known member, else none.
std::optional<Person> known_person(const NoteStateSimple& note, std::span<const op_schema::UserProfile> members,
                                   const AvatarMap& avatars, std::string_view id) {
  if (const auto* member = find_member(members, id)) {
    auto avatar = avatar_of(avatars, id);
    // A member shown by initials only falls through to the signed-in user's entry.
    if (!avatar || avatar->picture) return Person{member_display_name(*member), std::move(avatar)};
  }
  // Reached for an unknown id and for a member whose avatar entry has no picture; a member without
  // an avatar entry was returned above. Name and avatar come from the same person in either
  // branch.
  if (note.user_id) {
    if (const auto* self = find_member(members, *note.user_id)) {
      return Person{member_display_name(*self), avatar_of(avatars, *note.user_id)};
    }
  }
  return std::nullopt;
}

}  // namespace

void NoteStateSimple::open_document(const document_list::DocumentListItem& entry,
                                    const op_schema::Collection* collection,
                                    std::span<const op_schema::UserProfile> members, const AvatarMap& avatars,
                                    const std::optional<SharedSyncManager>& sync_manager) {
  auto creator = known_person(*this, members, avatars, entry.created_by);
  if (!creator) {
    // The creator falls back to the entry's owner name, then the signed-in user's name, then the
    // raw creator id. The last modifier below falls straight back to the id.
    std::string name = !entry.owner_name.empty() ? entry.owner_name : user_name ? *user_name : entry.created_by;
    creator = Person{std::move(name), std::nullopt};
  }
  auto editor_person = known_person(*this, members, avatars, entry.modified_by);
  if (!editor_person) editor_person = Person{entry.modified_by, std::nullopt};
  header = DocumentHeaderInfo{
      .created_by_name = std::move(creator->name),
      .created_by_avatar = std::move(creator->avatar),
      .modified_by_name = std::move(editor_person->name),
      .modified_by_avatar = std::move(editor_person->avatar),
      .collection_name = collection != nullptr ? std::optional<std::string>(collection->name) : std::nullopt,
      .modified_at = entry.last_update,
  };
  collection_slug = collection != nullptr ? std::optional<std::string>(collection->slug) : std::nullopt;
  tag_scope.reset();

  std::optional<std::vector<std::string>> stored_names;
  if (sync_manager) {
    // An empty list from the manager counts as no answer, so the tags that came with the entry are
    // used then.
    if (auto names = (*sync_manager)->document_tag_names(entry.id); names && !names->empty()) {
      stored_names = std::move(*names);
    }
  }
  tag_names = stored_names ? std::move(*stored_names) : entry.tags;
  // Must follow the assignments of collection_slug and tag_names: the slug is attached to the tags
  // of a collection, and the number of names decides whether the scope is complete.
  note_state_simple::load_tag_scope(*this, sync_manager, entry.id);

  tag_input.clear();
  tag_input_open = false;

  if (!entry.effective_role) {
    // Without a role the user may at most read: opening it editable would let edits through that the server refuses.
    kNoteLog.warn("Document {} has no effective_role \u2014 defaulting to viewer", entry.id);
  }
  read_only = !note_state_simple::role_allows_editing(entry.effective_role);
  // An editor present here was opened earlier; a session built later takes the flag when
  // OpenDocument is handled.
  if (editor && editor->session) editor->session->set_read_only(read_only);
}

void NoteStateSimple::resolve_tag_scope(const std::optional<SharedSyncManager>& sync_manager) {
  const std::optional<std::string> document_id = open_document_id;
  note_state_simple::load_tag_scope(*this, sync_manager, document_id);
}

bool NoteStateSimple::has_selected_text() const {
  if (!editor) return false;
  // A bare caret has equal ends and does not count as selected text.
  const auto [from, to] = editor->state.selection().range();
  return from != to;
}

namespace note_state_simple {

void load_tag_scope(NoteStateSimple& note, const std::optional<SharedSyncManager>& sync_manager,
                    const std::optional<std::string>& document_id) {
  // Cleared first, so each early return below leaves no scope rather than an outdated one.
  note.tag_scope.reset();
  if (!sync_manager || !document_id) return;
  const auto& store = *(*sync_manager)->local_store();
  auto ids = sync_lib::local_store::document_tag_ids(store, *document_id);
  if (!ids) {
    kNoteLog.warn("Failed to resolve tag scope for doc {}: {}", *document_id, ids.error().to_string());
    return;
  }
  std::vector<TagScopeEntry> scope;
  for (const auto& id : *ids) {
    auto tag = sync_lib::local_store::get_tag(store, id);
    if (!tag) {
      kNoteLog.warn("Failed to resolve tag scope for doc {}: {}", *document_id, tag.error().to_string());
      return;
    }
    // A tag id without a stored record is skipped, not treated as a failure; the count check below
    // decides whether the rest is enough.
    if (!*tag) continue;
    const bool in_collection = (*tag)->collection_id && !(*tag)->collection_id->empty();
    scope.emplace_back((*tag)->slug, in_collection ? note.collection_slug : std::nullopt);
  }
  // The stored tags lag behind the document's list: a partial scope would label the wrong chips.
  if (scope.size() < note.tag_names.size()) return;
  note.tag_scope = std::move(scope);
}

bool role_allows_editing(const std::optional<std::string>& role) {
  return role && (*role == "owner" || *role == "editor");
}

bool follow_role(NoteStateSimple& note, const std::optional<std::string>& role) {
  const bool read_only = !role_allows_editing(role);
  // Compares the flag and not the role text, so a move from owner to editor changes nothing and
  // answers false.
  if (read_only == note.read_only) return false;
  note.read_only = read_only;
  if (note.editor && note.editor->session) note.editor->session->set_read_only(read_only);
  kNoteLog.info("Role on document {} is now {}: {}", note.open_document_id.value_or(""), role.value_or("none"),
                read_only ? "read-only" : "editable");
  return true;
}

std::string presence_name(const NoteStateSimple& note) {
  if (note.user_name) return *note.user_name;
  if (note.user_email) return std::string(before_at(*note.user_email));
  return "User";
}

std::string presence_color(std::string_view email_or_name) {
  std::uint64_t hash = 5381;
  // The cast keeps bytes above 127 positive where char is signed, so the colour does not depend on
  // the platform. The unsigned arithmetic wraps on overflow, which is well defined.
  for (const char c : email_or_name) hash = hash * 33 + static_cast<unsigned char>(c);
  // For the text "a" the hash is 5381 * 33 + 97 = 177670, which gives hue 190.
  const std::uint64_t hue = email_or_name.empty() ? 341 : hash % 360;
  constexpr float kSaturation = 0.65f;
  constexpr float kLightness = 0.52f;
  const float a = kSaturation * std::min(kLightness, 1.0f - kLightness);
  std::array<unsigned, 3> bytes{};
  const std::array<float, 3> offsets{0.0f, 8.0f, 4.0f};
  // HSL to RGB conversion, with offsets 0, 8 and 4 for red, green and blue. Hue 190 gives k of
  // about 6.33, 2.33 and 10.33, channels of 0.208, 0.728 and 0.832, and so #35BAD4.
  for (std::size_t i = 0; i < 3; ++i) {
    const float k = std::fmod(offsets[i] + static_cast<float>(hue) / 30.0f, 12.0f);
    const float channel = kLightness - a * std::clamp(std::min(k - 3.0f, 9.0f - k), -1.0f, 1.0f);
    bytes[i] = std::min(255u, static_cast<unsigned>(std::lround(channel * 255.0f)));
  }
  return fmt::format("#{:02X}{:02X}{:02X}", bytes[0], bytes[1], bytes[2]);
}

bool changes_document(const editor_widgets::EditorMessage& message) {
  // By position in the editor's message list: task toggles, image resizes, table commands and column resizes, input
  // method text, undo and redo, the tag input, pasted images, link edits and the link editor's undo and redo.
  const std::size_t tag = message.tag();
  // Inserting or reordering editor messages shifts these positions, so this list has to follow.
  // Positions 0 and 1 are not in it; the update handler tests them itself for a read-only editor.
  return tag == 18 || (tag >= 22 && tag <= 24) || (tag >= 41 && tag <= 54) || (tag >= 57 && tag <= 61) || tag == 65 ||
         tag == 66;
}

}  // namespace note_state_simple

}  // namespace app::state
