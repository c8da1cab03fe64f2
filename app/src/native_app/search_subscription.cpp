#include "native_app/search_subscription.hpp"

#include <cstring>

#include <fmt/format.h>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "http/client.hpp"
#include "runtime/time.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/search.hpp"

namespace app::search_subscription {
namespace {

// The member named `key` of an object (the last one, should the key be repeated); none when absent.
std::optional<base::json::Value> member(base::json::Value object, std::string_view key) {
  std::optional<base::json::Value> found;
  for (const auto& entry : object.members()) {
    if (entry.key == key) found = entry.value;
  }
  return found;
}

std::optional<std::string_view> text_member(base::json::Value object, std::string_view key) {
  const auto value = member(object, key);
  if (!value || value->kind() != base::json::Kind::String) return std::nullopt;
  return value->string();
}

std::optional<SearchEvent> read_source(base::json::Value source) {
  const auto type = text_member(source, "type");
  if (!type) return std::nullopt;
  if (*type == "document") {
    const auto id = text_member(source, "id");
    const auto title = text_member(source, "title");
    const auto excerpt = text_member(source, "excerpt");
    const auto score = member(source, "score");
    if (!id || !title || !excerpt || !score || score->kind() != base::json::Kind::Number) return std::nullopt;
    search_event::DocumentSource document{std::string(*id), std::string(*title), std::string(*excerpt),
                                          static_cast<float>(score->number()),
                                          std::string(text_member(source, "doc_kind").value_or("regular")),
                                          std::nullopt};
    if (text_member(source, "datasource_id")) document.row = parse_row_ref(source);
    return SearchEvent{std::move(document)};
  }
  if (*type == "web") {
    const auto title = text_member(source, "title");
    const auto url = text_member(source, "url");
    if (!title || !url) return std::nullopt;
    return SearchEvent{search_event::WebSource{std::string(*title), std::string(*url),
                                               std::string(text_member(source, "excerpt").value_or(""))}};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SearchRowRef> parse_row_ref(base::json::Value source) {
  const auto datasource_id = text_member(source, "datasource_id");
  const auto row_id = text_member(source, "row_id");
  const auto database_document_id = text_member(source, "database_document_id");
  if (!datasource_id || !row_id || !database_document_id) return std::nullopt;
  return SearchRowRef{std::string(*datasource_id), std::string(*row_id), std::string(*database_document_id),
                      std::string(text_member(source, "database_title").value_or(""))};
}

std::optional<SearchEvent> read_search_payload(std::string_view payload, base::json::Document& scratch) {
  const auto root = scratch.reparse(payload);
  if (!root || root->kind() != base::json::Kind::Object) return std::nullopt;
  const auto type = text_member(*root, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    const auto content = text_member(*root, "content");
    if (!content) return std::nullopt;
    return SearchEvent{search_event::Text{std::string(*content)}};
  }
  if (*type == "complete") return SearchEvent{search_event::Complete{}};
  if (*type == "source") {
    const auto source = member(*root, "source");
    if (!source || source->kind() != base::json::Kind::Object) return std::nullopt;
    return read_source(*source);
  }
  return std::nullopt;
}

void SearchStreamDecoder::feed(std::string_view bytes, std::vector<SearchEvent>& out) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      pending_line_.append(bytes);
      return;
    }
    const auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    if (pending_line_.empty()) {
      take_line(bytes.substr(0, line_end), out);
    } else {
      pending_line_.append(bytes.substr(0, line_end));
      take_line(pending_line_, out);
      pending_line_.clear();
    }
    bytes.remove_prefix(line_end + 1);
  }
}

void SearchStreamDecoder::take_line(std::string_view line, std::vector<SearchEvent>& out) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) {
    for (auto& event : block_) out.push_back(std::move(event));
    block_.clear();
    return;
  }
  if (!line.starts_with("data: ")) return;
  line.remove_prefix(6);
  std::optional<SearchEvent> event;
  if (base::utf8::is_valid(line)) {
    event = read_search_payload(line, scratch_);
  } else {
    event = read_search_payload(base::utf8::decode_lossy(line), scratch_);
  }
  if (event) block_.push_back(std::move(*event));
}

std::string search_url(std::string_view base_url, std::string_view query, bool web_search,
                       const std::optional<std::string>& sort, const std::optional<std::string>& org_id) {
  std::string url = fmt::format("{}/api/search/stream?q={}&mode={}", base_url, base::percent_encode(query),
                                web_search ? "web" : "knowledge_base");
  if (sort) url += "&sort=" + base::percent_encode(*sort);
  if (org_id) url += "&org_id=" + base::percent_encode(*org_id);
  return url;
}

runtime::Task<void> stream_search(StreamSearchRequest request, runtime::mpsc::Sender<SearchItem> sender) {
  http::Request post{.method = "POST",
                     .url = search_url(request.base_url, request.query, request.web_search, request.sort,
                                       request.org_id)};
  if (request.access_token) post.headers.push_back({"authorization", "Bearer " + *request.access_token});
  const http::Client client;
  auto response = co_await client.send_streamed(std::move(post));
  if (!response) {
    (void)co_await sender.send(std::unexpected(fmt::format("Failed to connect to search API: {}", response.error().message)));
    co_return;
  }
  if (response->status < 200 || response->status > 299) {
    (void)co_await sender.send(std::unexpected(fmt::format("Search API error: {}", http::status_with_reason(response->status))));
    co_return;
  }
  SearchStreamDecoder decoder;
  std::vector<SearchEvent> events;
  while (auto chunk = co_await response->body.next()) {
    if (!*chunk) {
      (void)co_await sender.send(std::unexpected(fmt::format("Stream error: {}", chunk->error().message)));
      co_return;
    }
    events.clear();
    decoder.feed(**chunk, events);
    for (auto& event : events) {
      if (!co_await sender.send(SearchItem(std::move(event)))) co_return;
    }
  }
}

std::pair<runtime::mpsc::Sender<SearchItem>, SharedSearchReceiver> open_search_channel(std::uint64_t generation) {
  auto [sender, receiver] = runtime::mpsc::bounded<SearchItem>(1);
  return {std::move(sender), std::make_shared<SearchReceiverHolder>(generation, std::move(receiver))};
}

runtime::Task<SearchStreamItem> next_search_item(SharedSearchReceiver holder) {
  auto receiver = co_await holder->receiver.lock();
  auto item = co_await receiver->recv();
  co_return SearchStreamItem{holder->generation, std::move(item)};
}

runtime::Task<SearchStreamItem> next_search_item_paced(SharedSearchReceiver holder) {
  co_await runtime::sleep(kPacedReceiveDelay);
  co_return co_await next_search_item(std::move(holder));
}

std::expected<std::vector<SearchEvent>, std::string> offline_search(
    std::string_view query, const std::optional<state::SharedSyncManager>& sync_manager) {
  if (!sync_manager || !*sync_manager) return std::unexpected(std::string("Sync not initialized"));
  auto hits = sync_lib::local_store::search_documents(*(*sync_manager)->local_store(), query);
  if (!hits) return std::unexpected(fmt::format("Offline search failed: {}", hits.error().to_string()));
  std::vector<SearchEvent> events;
  if (hits->empty()) {
    events.push_back({search_event::Text{fmt::format("No results found for '{}'.", query)}});
  } else {
    const std::size_t count = std::min(hits->size(), kOfflineSourceLimit);
    events.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
      auto& hit = (*hits)[i];
      events.push_back({search_event::DocumentSource{std::move(hit.document_id), std::move(hit.title),
                                                     std::move(hit.snippet), hit.score, "regular", std::nullopt}});
    }
  }
  events.push_back({search_event::Complete{}});
  return events;
}

runtime::Task<std::expected<std::vector<SearchEvent>, std::string>> offline_search_task(
    std::string query, std::optional<state::SharedSyncManager> sync_manager) {
  co_return offline_search(query, sync_manager);
}

SearchPreview load_search_preview(std::string document_id, const std::optional<state::SharedSyncManager>& sync_manager) {
  SearchPreview preview{std::move(document_id), std::nullopt};
  if (!sync_manager || !*sync_manager) return preview;
  auto body = sync_lib::local_store::get_document_content(*(*sync_manager)->local_store(), preview.document_id);
  if (!body || !*body) return preview;
  const auto& bytes = **body;
  preview.text = base::utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return preview;
}

runtime::Task<SearchPreview> load_search_preview_task(std::string document_id,
                                                      std::optional<state::SharedSyncManager> sync_manager) {
  co_return load_search_preview(std::move(document_id), sync_manager);
}

runtime::Task<std::uint64_t> debounce(std::uint64_t generation, std::chrono::milliseconds delay) {
  co_await runtime::sleep(delay);
  co_return generation;
}

}  // namespace app::search_subscription
