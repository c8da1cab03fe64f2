#include "native_app/title_sync.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/log.hpp"
#include "crdt/doc.hpp"
#include "editor_core/model/node_type.hpp"
#include "editor_headless/pool_connection.hpp"
#include "platform/rt.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kTitleSyncLog{"app::native_app"};

using editor_core::yjs::CollaborationPlugin;

std::optional<crdt::XmlElement> title_element(const std::optional<crdt::Shared>& child) {
  if (!child || child->kind() != crdt::TypeKind::XmlElement) return std::nullopt;
  crdt::XmlElement element(child->branch());
  if (element.node_name() != "title") return std::nullopt;
  return element;
}

std::optional<crdt::XmlText> text_with_content(const std::optional<crdt::Shared>& child) {
  if (!child || child->kind() != crdt::TypeKind::XmlText) return std::nullopt;
  crdt::XmlText text(child->branch());
  if (text.length() == 0) return std::nullopt;
  return text;
}

void put_title(crdt::XmlElement& element, std::string_view title) {
  const std::uint64_t children = element.length();
  for (std::uint64_t at = 0; at < children; ++at) {
    if (auto text = text_with_content(element.get(at))) {
      text->remove(0, text->length());
      if (!title.empty()) text->insert(0, title);
      return;
    }
  }
  // No text to keep: whatever stands in the title (formatting wrappers, empty texts) gives way to one text node.
  while (element.length() > 0) element.remove(0, 1);
  crdt::XmlText text = element.insert_text(0);
  if (!title.empty()) text.insert(0, title);
}

}  // namespace

const editor_core::model::Schema& title_sync_schema() {
  using editor_core::model::NodeType;
  using editor_core::model::NodeTypeSpec;
  static const editor_core::model::Schema schema(
      {NodeType::make(NodeTypeSpec{.name = "doc", .content = "title block+"}),
       NodeType::make(NodeTypeSpec{.name = "title", .content = "inline*", .defining = true}),
       NodeType::make(NodeTypeSpec{.name = "paragraph", .group = "block"}),
       NodeType::make(NodeTypeSpec{.name = "text", .is_text = true, .is_inline = true})},
      {});
  return schema;
}

std::vector<std::uint8_t> write_title(const CollaborationPlugin& plugin, std::string_view title) {
  return plugin.edit_body([title](crdt::XmlFragment& body) {
    std::vector<std::uint64_t> titles;
    const std::uint64_t children = body.length();
    for (std::uint64_t at = 0; at < children; ++at) {
      if (title_element(body.get(at))) titles.push_back(at);
    }
    if (titles.empty()) return;
    // From the last backwards, so that the positions still to remove stay where they were found.
    for (auto at = titles.rbegin(); at + 1 != titles.rend(); ++at) body.remove(*at, 1);
    auto first = title_element(body.get(titles.front()));
    put_title(*first, title);
  });
}

runtime::Task<void> sync_title(sync_lib::CollaborationPool pool, std::shared_ptr<sync_lib::LocalStore> store,
                               std::string document_id, std::string title, TitleSyncSettings settings) {
  if (!settings.sleep) settings.sleep = [](std::chrono::nanoseconds pause) { return platform::rt::sleep(pause); };
  // A disconnect that drops the pool's subscriptions (a sign-out, another server) ends the session this edit
  // belongs to: it must not open a connection for it again.
  const std::uint64_t session = pool.disconnections();
  std::shared_ptr<sync_lib::ConnectionHandle> handle;
  for (auto delay = settings.first_retry_delay;;) {
    if (pool.disconnections() != session) {
      kTitleSyncLog.error("Failed to sync title to document: {}", "Collaboration session ended");
      co_return;
    }
    auto subscribed = co_await pool.subscribe_when_free(document_id);
    if (subscribed) {
      handle = std::move(*subscribed);
      break;
    }
    if (pool.disconnections() != session) {
      kTitleSyncLog.error("Failed to sync title to document: {}", subscribed.error().to_string());
      co_return;
    }
    // The server is out of reach: the edit waits for it rather than being lost.
    kTitleSyncLog.debug("Title sync of {} waits for the collaboration server: {}", document_id,
                        subscribed.error().to_string());
    co_await settings.sleep(delay);
    delay = std::min(delay * 2, settings.max_retry_delay);
  }

  CollaborationPlugin plugin(title_sync_schema());
  bool has_cached_state = false;
  // A failed read or a page without a body only means starting from what the server sends.
  if (auto cached = sync_lib::local_store::get_document_content(*store, document_id); cached && *cached) {
    if (auto applied = plugin.apply_cached_state(**cached); applied) {
      has_cached_state = !(*cached)->empty();
    } else {
      kTitleSyncLog.warn("Failed to apply cached state for title sync: {}", applied.error().message());
    }
  }
  plugin.attach_connection(std::make_shared<editor_headless::PoolConnection>(handle), has_cached_state);
  co_await pool.send_sync_step1(document_id);
  co_await settings.sleep(settings.answer_wait);

  if (auto update = write_title(plugin, title); !update.empty()) (void)handle->send_update(std::move(update));
  const auto state = plugin.get_yjs_state();
  if (auto stored = sync_lib::local_store::put_document_content(*store, document_id, state); stored) {
    kTitleSyncLog.info("Synced title '{}' to document {} via surgical Yjs edit", title, document_id);
  } else {
    kTitleSyncLog.error("Failed to sync title to document: {}", stored.error().to_string());
  }

  // The pool keeps the handle while the page is subscribed, and the handle's handlers hold the plugin's connection:
  // both are let go here. Ending the subscription by its number never ends a later owner's.
  handle->set_message_handler(nullptr);
  handle->set_status_handler(nullptr);
  plugin.detach_connection();
  co_await pool.unsubscribe_handle(*handle);
}

std::function<void(std::string document_id, std::string title)> row_title_sync(state::SharedSyncManager manager) {
  return [manager = std::move(manager)](std::string document_id, std::string title) {
    platform::rt::spawn(sync_title(manager->client()->collab_pool(), manager->local_store(), std::move(document_id),
                                   std::move(title)));
  };
}

}  // namespace app::native_app
