/*
 * Settles what remains of a database row's page when it closes. close_row_page closes the row's
 * document in the controller, derives the content flag from the encoded page, marks the row and
 * has set_doc_has_content store the flag. The ids of the open page drive these steps, so they are
 * cleared last.
 */
#include "native_app/row_pages.hpp"

#include <string>
#include <utility>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "crdt/body.hpp"
#include "sync_lib/entity_reads.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kRowPagesLog{"app::native_app"};

}  // namespace

std::optional<std::vector<std::uint8_t>> row_page_yjs_state(const editor_core::yjs::CollaborationPlugin* plugin) {
  if (!plugin) return std::nullopt;
  return plugin->get_yjs_state();
}

sync_lib::SyncResult<void> set_doc_has_content(sync_lib::SyncClient& client, std::string_view document_id,
                                               bool has_content) {
  sync_lib::LocalStore& store = *client.local_store();
  const std::string id(document_id);
  if (const auto stored = sync_lib::local_store::get_document(store, id);
      stored && *stored && (*stored)->has_body_content == has_content) {
    return {};
  }
  VARLO_TRY(store.submit_op(op_schema::Op{op_schema::SetDocHasContent{id, has_content}}, base::new_uuid_v4()));
  // Read again after the write so that the event carries the stored result. If this read fails no
  // event goes out, yet the call still succeeds.
  if (auto stored = sync_lib::local_store::get_document(store, id); stored && *stored) {
    client.emit_local_change(sync_lib::sync_event::DocumentUpdated{std::move(**stored)});
  }
  return {};
}

void close_row_page(state::AppState& app, std::optional<std::span<const std::uint8_t>> page_state) {
  state::DatabaseState& database = app.database_state;
  if (database.open_row_page_row_id && database.controller) {
    database.controller->close_row_document(*database.open_row_page_row_id);
  }
  // Without the page's state the flag is unknown, so the mark and the stored flag stay as they
  // were.
  if (database.open_row_page_document_id && page_state) {
    // A reference into the database state, valid only until the reset at the end.
    const std::string& document_id = *database.open_row_page_document_id;
    const bool has_content = crdt::has_body_content(*page_state);
    database.set_row_document_has_content(document_id, has_content);
    if (app.sync_manager) {
      if (auto stored = set_doc_has_content(*(*app.sync_manager)->client(), document_id, has_content); !stored) {
        kRowPagesLog.warn("Failed to emit SetDocHasContent for {}: {}", document_id, stored.error());
      }
    }
  }
  database.open_row_page_row_id.reset();
  database.open_row_page_document_id.reset();
}

}  // namespace app::native_app
