// The read maps of the application state and the read marks this device logs for upload.
#include <algorithm>
#include <utility>

#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "state/app_state.hpp"

namespace app::state {

namespace {

// An id seen for the first time takes the stamp as it is; a known one keeps the larger value, so
// late or repeated marks never lower it. With 50 stored, 40 leaves 50 and 60 makes it 60.
void raise(std::map<std::string, std::uint64_t>& stamps, std::string id, std::uint64_t stamp) {
  auto [entry, inserted] = stamps.try_emplace(std::move(id), stamp);
  if (!inserted) entry->second = std::max(entry->second, stamp);
}

}  // namespace

void AppState::record_read_hlc(std::string document_id, std::uint64_t stamp) {
  raise(read_states, std::move(document_id), stamp);
  // Set even when the stamp raised nothing.
  unread_counts_dirty = true;
}

void AppState::record_collection_read_mark(std::string collection_id, std::uint64_t stamp) {
  raise(collection_read_marks, std::move(collection_id), stamp);
  unread_counts_dirty = true;
}

// Only submits the operation under a fresh UUID; the maps above stay as they are, and a failed
// submit returns its error to the caller.
sync_lib::SyncResult<void> AppState::mark_document_read(const SyncManager& sync_manager, std::string document_id,
                                                        std::uint64_t stamp) {
  op_schema::Op mark{op_schema::MarkDocRead{std::move(document_id), static_cast<std::int64_t>(stamp)}};
  VARLO_TRY(sync_manager.local_store()->submit_op(std::move(mark), base::new_uuid_v4()));
  return {};
}

}  // namespace app::state
