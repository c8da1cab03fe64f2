// What the assistant's tool calls changed, named so that a restore point can take it back:
// each call's reply carries one restore entry per change, oldest first, and the tool
// thread keeps here what it needs to revert the changes that the operation log alone
// cannot revert.
//
// An entry names a group by its UUID (the two numbers, most significant half first); the
// application writes it as "meta:{uuid}" without a datasource and "ds:{datasource}:{uuid}"
// with one. Three kinds of change meet that form:
// - structure changes (documents, collections, tags, spaces, sharing, databases): logged
//   under a bare UUID group, which an Undo of that group reverts from the log, so that the
//   restore survives a restart;
// - database writes: logged under bare UUID groups of the datasource; reverted by
//   submitting the inverse operations the database engine worked out when it wrote them;
// - page edits: no operations at all, but Yjs transactions of the assistant's session,
//   reverted through that same session by the change capture of the call (so that
//   collaborators' edits stay and the revert syncs like any edit). Their group is a UUID
//   made here.
// The last two live only as long as the tool thread: after a restart their groups are
// unknown, and a restore of them fails.
//
// Thread-safety: tool thread only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor_core/yjs/plugin.hpp"
#include "llm_chat/chat_event.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/submission_recorder.hpp"

namespace agent_tools::chat_setup {

// The page edits of one call on one document.
struct DocumentEdit {
  std::string document_id;
  std::shared_ptr<editor_core::yjs::OwnChangeCapture> capture;
};

// One undo group of a database write, and the operations that take it back, in order.
struct DatasourceChange {
  std::string database_id;
  std::string datasource_id;
  std::vector<op_schema::Op> inverse_ops;
};

// The restore entry of a group given by its UUID text, with the datasource of a database
// write; none for a text that is no UUID (such a group cannot be named in an entry).
std::optional<llm_chat::RestoreEntry> restore_entry(std::string_view group_uuid,
                                                    std::optional<std::string> datasource_id = std::nullopt);

class RestorableChanges {
 public:
  // Keeps a call's page edits and database writes and answers the call's entries, oldest
  // first: the groups of `submissions` in the order they were first logged, then one group
  // per document in `edits`. `database` is the assistant's controller when the call was a
  // database write (its undo groups whose operations all belong to a datasource are the
  // datasource's), none otherwise.
  std::vector<llm_chat::RestoreEntry> record(std::span<const sync_lib::RecordedSubmission> submissions,
                                             const sync_lib::DatabaseController* database,
                                             std::vector<DocumentEdit> edits);

  const DocumentEdit* document_edit(std::string_view group) const;
  const DatasourceChange* datasource_change(std::string_view group) const;
  // Once reverted, a change is not reverted twice.
  void forget(std::string_view group);

 private:
  std::unordered_map<std::string, DocumentEdit> document_edits_;
  std::unordered_map<std::string, DatasourceChange> datasource_changes_;
};

}  // namespace agent_tools::chat_setup
