/*
 * Builds the whole answer to a search or version request from a snapshot the caller passes in, and
 * keeps no state between calls. A search checks its mode and sort key, gathers hits from titles
 * and from the relevance map, then orders and cuts them; passages are asked for only after the
 * cut, so none is made for a document that is dropped. A version request narrows the given texts
 * to one document, sorts them newest first and gives the list or one text with its predecessor.
 * Both judge visibility with the same test.
 */
#include "search_api.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/utf8.hpp"

namespace devserver::search_api {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Only A to Z change: the bytes of a multi-byte UTF-8 character are all above 0x7F and pass
// through, so folding never alters a text's length.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), fold);
  return out;
}

// The blank line ends an event. dump() without an indent escapes line breaks inside strings, so
// one event stays on one "data:" line.
void append_event(std::string& body, const OrderedJson& event) {
  body += "data: ";
  body += event.dump();
  body += "\n\n";
}

// A Snapshot also carries records the reader holds no role on (someone else's personal document): those are not
// the reader's to see.
bool is_visible(const op_schema::Document& document) {
  return document.trashed_at == 0 && !document.effective_role.empty();
}

// The pointer leads into `snapshot` and is valid only as long as that is.
const op_schema::Document* visible_document(const op_schema::Snapshot& snapshot, std::string_view id) {
  for (const auto& document : snapshot.documents) {
    if (document.id == id && is_visible(document)) return &document;
  }
  return nullptr;
}

// A relevance of any size as a part of the score below 0.4: a text match never outweighs a title match.
double text_score(double relevance) { return relevance > 0 ? 0.4 * relevance / (1.0 + relevance) : 0.0; }

}  // namespace

bool is_search_path(const std::vector<std::string>& segments) {
  return segments.size() == 3 && segments[0] == "api" && segments[1] == "search" && segments[2] == "stream";
}

// Longer and incomplete paths are taken too; versions_answer gives them their 404.
bool is_versions_path(const std::vector<std::string>& segments) {
  return segments.size() >= 4 && segments[0] == "api" && segments[1] == "documents" && segments[3] == "versions";
}

rest::Answer search_answer(const op_schema::Snapshot& snapshot, const SearchQuery& query, const BodySearch& bodies) {
  std::string body;
  if (query.mode == "web") {
    append_event(body, {{"type", "text"}, {"content", "Web search is not available on this server."}});
    append_event(body, {{"type", "complete"}});
    return rest::text(200, std::move(body));
  }
  if (query.mode != "knowledge_base") return rest::text(400, "unknown mode: " + query.mode);
  static constexpr std::array<std::string_view, 4> kSorts{"last_edited_newest", "last_edited_oldest",
                                                          "created_newest", "created_oldest"};
  if (!query.sort.empty() && std::ranges::find(kSorts, query.sort) == kSorts.end()) {
    return rest::text(400, "unknown sort: " + query.sort);
  }

  struct Hit {
    const op_schema::Document* document;
    double score;
    bool is_text_match;
  };
  // A document in a collection carries no workspace of its own: it is in its collection's.
  std::unordered_map<std::string_view, std::string_view> collection_org;
  // The keys and values are views into the snapshot; for a repeated collection id the first one
  // stays.
  for (const auto& collection : snapshot.collections) collection_org.emplace(collection.id, collection.org_id);
  // Gives an empty view for an unknown collection, so such a document drops out as soon as the
  // query names a workspace.
  const auto org_of = [&](const op_schema::Document& document) -> std::string_view {
    if (!document.org_id.empty()) return document.org_id;
    const auto found = collection_org.find(document.collection_id);
    return found == collection_org.end() ? std::string_view{} : found->second;
  };
  const std::string needle = folded(query.q);
  std::vector<Hit> hits;
  for (const auto& document : snapshot.documents) {
    if (!is_visible(document)) continue;
    if (!query.org_id.empty() && org_of(document) != query.org_id) continue;
    // An empty query is found at position 0 of any title, so it lists the visible documents with a
    // title score of 1.
    const auto at = folded(document.title).find(needle);
    double score = at == std::string::npos ? 0.0 : at == 0 ? 1.0 : 0.5;
    const auto in_text = bodies.relevance.find(document.id);
    const bool is_text_match = in_text != bodies.relevance.end();
    // A relevance of 1 adds 0.2 and one of 3 adds 0.3: a title that holds the query then reaches
    // 0.8, still below the 1.0 of a title that starts with it.
    if (is_text_match) score += text_score(in_text->second);
    if (at == std::string::npos && !is_text_match) continue;
    hits.push_back({&document, score, is_text_match});
  }
  const auto stamp = [&](const Hit& hit) {
    return query.sort.starts_with("created") ? hit.document->created : hit.document->modified;
  };
  if (query.sort.empty()) {
    std::ranges::stable_sort(hits, [](const Hit& a, const Hit& b) { return a.score > b.score; });
  } else if (query.sort.ends_with("newest")) {
    std::ranges::stable_sort(hits, [&](const Hit& a, const Hit& b) { return stamp(a) > stamp(b); });
  } else {
    std::ranges::stable_sort(hits, [&](const Hit& a, const Hit& b) { return stamp(a) < stamp(b); });
  }
  // Cut after sorting, so that the entries kept are the first in the chosen order.
  if (hits.size() > kMostSources) hits.resize(kMostSources);
  std::vector<std::string> with_passage;
  for (const auto& hit : hits) {
    if (hit.is_text_match) with_passage.push_back(hit.document->id);
  }
  // A default BodySearch has no `excerpts` function, and calling an empty std::function throws.
  auto passages = bodies.excerpts && !with_passage.empty() ? bodies.excerpts(with_passage)
                                                           : std::unordered_map<std::string, BodyExcerpt>{};
  for (const auto& hit : hits) {
    const auto& document = *hit.document;
    OrderedJson source{{"type", "document"},
                       {"id", document.id},
                       {"title", document.title},
                       {"excerpt", document.preview},
                       {"score", static_cast<float>(hit.score)},
                       {"doc_kind", document.doc_kind.empty() ? "regular" : document.doc_kind}};
    // A text match for which no passage came back keeps its preview and has no "match_ranges".
    if (const auto passage = passages.find(document.id); passage != passages.end()) {
      source["excerpt"] = std::move(passage->second.text);
      OrderedJson ranges = OrderedJson::array();
      for (const auto& [begin, end] : passage->second.ranges) ranges.push_back({begin, end});
      source["match_ranges"] = std::move(ranges);
    }
    append_event(body, {{"type", "source"}, {"source", std::move(source)}});
  }
  append_event(body, {{"type", "complete"}});
  return rest::text(200, std::move(body));
}

rest::Answer versions_answer(const op_schema::Snapshot& snapshot, const std::vector<Seed::Version>& versions,
                             const std::vector<std::string>& segments) {
  // Needs a path that is_versions_path accepted, otherwise this index may not exist.
  const std::string& document_id = segments[2];
  const bool is_list = segments.size() == 4;
  const bool is_diff = segments.size() == 6 && segments[5] == "diff";
  if (!is_list && !is_diff) return rest::text(404, "not found");
  if (visible_document(snapshot, document_id) == nullptr) return rest::text(404, "no such document");

  std::vector<const Seed::Version*> own;
  for (const auto& version : versions) {
    if (version.document_id == document_id) own.push_back(&version);
  }
  std::ranges::sort(own, [](const auto* a, const auto* b) { return a->version_number > b->version_number; });
  if (is_list) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto* version : own) {
      list.push_back({{"version_number", version->version_number},
                      {"created_at", version->created_at},
                      {"char_count", static_cast<std::int32_t>(base::utf8::count_code_points(version->text))}});
    }
    return rest::json_answer(200, list);
  }
  std::int32_t number = 0;
  const std::string& text = segments[4];
  // The whole segment must be a number: "3x" stops early, an empty segment and "99999999999" give
  // an error, and all three answer 400.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return rest::text(400, "not a version number");
  const auto found = std::ranges::find_if(own, [&](const auto* version) { return version->version_number == number; });
  if (found == own.end()) return rest::text(404, "no such version");
  // Newest first: the version before this one is the next in the list.
  const auto before = std::next(found);
  // With versions 5, 3 and 2 saved, the diff of 3 gives version 2 as the old text, and that of 5
  // gives version 3: gaps in the numbers do not matter.
  return rest::json_answer(200, {{"old_text", before == own.end() ? std::string() : (*before)->text},
                                 {"new_text", (*found)->text},
                                 {"version_number", number}});
}

}  // namespace devserver::search_api
