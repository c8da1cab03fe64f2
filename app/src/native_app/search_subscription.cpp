/*
 * Turns the search service's event stream into search events and hands them to the pop-up through
 * a channel, with a local-store search and preview loading beside it. stream_search posts the
 * request and feeds each body chunk to a decoder, which cuts lines, reads each "data: " line as a
 * JSON frame and releases the events at a blank line. A frame first goes through a one-pass reader
 * of flat objects; if that gives no event, the strict JSON reader decides. The receiving side
 * pulls one item at a time and passes on the number its channel was opened with.
 */
#include "native_app/search_subscription.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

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
  // The loop does not stop at the first match: of {"id":"a","id":"b"} the "b" must win.
  std::optional<base::json::Value> found;
  for (const auto& entry : object.members()) {
    if (entry.key == key) found = entry.value;
  }
  return found;
}

// A null or a number under the key counts as absent, just like a missing key. The result is only a
// view, so callers copy it into a string of their own before building an event.
std::optional<std::string_view> text_member(base::json::Value object, std::string_view key) {
  const auto value = member(object, key);
  if (!value || value->kind() != base::json::Kind::String) return std::nullopt;
  return value->string();
}

// A document source needs id, title, excerpt and a numeric score; a web source needs title and
// url. Lacking one of these, or with another type, the source gives no event. The other texts are
// optional and fall back to a default. plain_source_event applies the same rules, so a change here
// has to be made there too.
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
    // The datasource id marks a possible database row. If the row id or the database document id
    // is missing, parse_row_ref gives none and the document is kept as an ordinary one.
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

// ---- Plain frames ----
//
// The service writes flat frames: a root object of plain strings with one nested "source" object of strings and a
// number. Reading those in one pass, straight into the event's texts, saves building a tree and looking each field
// up in it. Anything else (arrays, a nested value elsewhere, a repeated or escaped key, a field of another type, a
// lone surrogate, a number a double cannot hold) is left to the strict reader, and so is every frame that does not
// make an event: the fast reader never decides on its own what the strict one would decide otherwise.

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A string's bytes between its quotes, escapes still in place.
struct PlainText {
  // Points into the payload, so it is usable only as long as the payload's text is.
  std::string_view raw;
  bool has_escapes = false;
};

// Walks forward over the payload and never steps back. After a failed string, number or key the
// position may lie in the middle of the token, so a caller must give up the whole frame; only eat
// and literal leave the position untouched on a mismatch and can be followed by another try.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view text) : text_(text) {}

  bool at_end() const { return at_ == text_.size(); }
  void skip_space() {
    while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
  }
  bool eat(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // The zero byte at the end is no digit, quote or minus sign, so the digit loops stop there
  // without a bounds check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // None for a control character, an unknown escape, a \u escape that is not a whole code point, or no end.
  std::optional<PlainText> string() {
    if (!eat('"')) return std::nullopt;
    const std::size_t start = at_;
    bool has_escapes = false;
    while (at_ < text_.size()) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      // The post-increment gives the length without the closing quote and steps past it. For "ab"
      // read from position 0, start is 1 and the quote is at 3: the text is 2 bytes long and the
      // cursor ends at 4.
      if (byte == '"') return PlainText{text_.substr(start, at_++ - start), has_escapes};
      // JSON forbids raw control characters in a string. Bytes from 0x80 up pass unchecked, since
      // take_line has made sure of valid UTF-8 before.
      if (byte < 0x20) return std::nullopt;
      if (byte != '\\') {
        ++at_;
        continue;
      }
      has_escapes = true;
      // A backslash as the last byte yields the zero byte, which is not in the list of escapes
      // below, so the string is refused and unescaped can count on a byte after each backslash.
      const char escape = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
      if (escape == 'u') {
        if (!code_point_escape()) return std::nullopt;
        continue;
      }
      if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) return std::nullopt;
      at_ += 2;
    }
    return std::nullopt;
  }

  // What the strict reader gives: whole numbers that fit 64 bits converted exactly, others parsed as a double.
  std::optional<double> number() {
    const std::size_t start = at_;
    eat('-');
    // A leading zero stands alone: of 01 only the 0 is taken, and next_member then refuses the
    // frame at the 1.
    if (!eat('0')) {
      if (!is_digit(peek())) return std::nullopt;
      while (is_digit(peek())) ++at_;
    }
    bool is_whole = true;
    if (eat('.')) {
      is_whole = false;
      if (!digits()) return std::nullopt;
    }
    if (eat('e') || eat('E')) {
      is_whole = false;
      if (!eat('+')) eat('-');
      if (!digits()) return std::nullopt;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    // Converting through an integer first gives the 64-bit range its exact value before rounding
    // to a double. A whole number beyond it, such as 18446744073709551616, fails here and falls
    // through to the double parse below.
    if (is_whole) {
      if (*first == '-') {
        std::int64_t whole = 0;
        if (const auto [end, error] = std::from_chars(first, last, whole); error == std::errc{} && end == last) {
          return static_cast<double>(whole);
        }
      } else {
        std::uint64_t whole = 0;
        if (const auto [end, error] = std::from_chars(first, last, whole); error == std::errc{} && end == last) {
          return static_cast<double>(whole);
        }
      }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A number out of a double's range, such as 1e400, ends here as none.
    if (error != std::errc{} || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
  }

  // A string, number, true, false or null whose value nobody reads.
  bool skip_scalar() {
    // Ignored values are still checked in full, so a malformed one cannot slip through. An opening
    // brace or bracket matches no branch and leaves the frame to the strict reader.
    const char next = peek();
    if (next == '"') return string().has_value();
    if (next == '-' || is_digit(next)) return number().has_value();
    return literal("true") || literal("false") || literal("null");
  }

  bool literal(std::string_view word) {
    // Only the prefix is compared: truex passes as true here, and next_member then refuses the x.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // After a member's value: true at a comma (more members follow), false at the closing brace; none otherwise.
  std::optional<bool> next_member() {
    skip_space();
    if (eat(',')) {
      skip_space();
      // A comma promises another member. In {"a":1,} the next call of key finds the brace instead
      // of a quote and fails.
      return true;
    }
    if (eat('}')) return false;
    return std::nullopt;
  }

  // A key and its colon; none for a key with escapes, which the strict reader compares decoded.
  std::optional<std::string_view> key() {
    const auto key = string();
    if (!key || key->has_escapes) return std::nullopt;
    skip_space();
    if (!eat(':')) return std::nullopt;
    skip_space();
    return key->raw;
  }

 private:
  bool digits() {
    // At least one digit is required, which refuses 1. and 1e as JSON does.
    if (!is_digit(peek())) return false;
    while (is_digit(peek())) ++at_;
    return true;
  }

  std::optional<std::uint32_t> hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text_.data() + at, text_.data() + at + 4, value, 16);
    // from_chars stops quietly at the first character that is no hex digit, so 12G4 would pass as
    // 12 without the check that all four were used.
    if (error != std::errc{} || end != text_.data() + at + 4) return std::nullopt;
    return value;
  }

  // At the backslash of a \u escape: a character outside the surrogates, or a high and a low surrogate in a row.
  bool code_point_escape() {
    // The digits start two bytes after the backslash, and the whole escape is six bytes long. A
    // low surrogate may not come first.
    const auto unit = hex4(at_ + 2);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    at_ += 6;
    if (*unit < 0xD800 || *unit > 0xDBFF) return true;
    if (text_.substr(at_, 2) != "\\u") return false;
    const auto low = hex4(at_ + 2);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
    at_ += 6;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Needs no error check, because code_point_escape has already accepted these digits.
std::uint32_t hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return value;
}

// The text of a string the cursor accepted.
std::string unescaped(PlainText text) {
  if (!text.has_escapes) return std::string(text.raw);
  std::string out;
  // Decoding never lengthens the text: a six-byte escape becomes at most 3 bytes of UTF-8, and a
  // twelve-byte surrogate pair 4. One reservation is therefore enough.
  out.reserve(text.raw.size());
  std::string_view rest = text.raw;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('\\');
    out.append(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    const char escape = rest[slash + 1];
    rest.remove_prefix(slash + 2);
    switch (escape) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t code_point = hex_value(rest.substr(0, 4));
        rest.remove_prefix(4);
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
          code_point = 0x10000 + ((code_point - 0xD800) << 10) + (hex_value(rest.substr(2, 4)) - 0xDC00);
          rest.remove_prefix(6);
        }
        base::utf8::append(out, code_point);
        break;
      }
      default: out += escape; break;  // the quote, the backslash and the slash stand for themselves
    }
  }
  return out;
}

// Slots of the source's text fields in PlainFrame. The order must match kSourceTextKeys, because a
// key's position there is used as its slot here.
enum SourceText : std::size_t {
  kSourceType,
  kId,
  kTitle,
  kExcerpt,
  kDocKind,
  kDatasourceId,
  kRowId,
  kDatabaseDocumentId,
  kDatabaseTitle,
  kUrl,
  kSourceTextCount
};
constexpr std::array<std::string_view, kSourceTextCount> kSourceTextKeys{
    "type", "id", "title", "excerpt", "doc_kind", "datasource_id", "row_id", "database_document_id",
    "database_title", "url"};

// What one pass over a frame collected, whatever the order of its keys. Nothing is judged or
// unescaped until the pass is over, so a frame that is given up costs no string copies. The texts
// are views into the payload.
struct PlainFrame {
  std::optional<PlainText> type;
  std::optional<PlainText> content;
  bool has_source = false;
  // A null text is seen but absent, as a text field of another type is to the strict reader.
  std::array<std::optional<PlainText>, kSourceTextCount> source;
  // Kept apart from the slots because a null leaves its slot empty: without the flag,
  // "id":null,"id":"x" would not be noticed as a repeated key.
  std::array<bool, kSourceTextCount> is_source_text_seen{};
  std::optional<double> score;
};

// Sets `slot` once; a repeated key leaves the frame to the strict reader, which takes the last one.
template <class T>
bool fill_once(std::optional<T>& slot, std::optional<T> value) {
  // An empty value means the cursor could not read it, so false covers both a repeated key and a
  // value of the wrong form.
  if (slot || !value) return false;
  slot = std::move(value);
  return true;
}

// Starts just after the opening brace, which read_plain_frame has eaten, and on success ends just
// after the closing one. False means the whole frame goes to the strict reader.
bool read_plain_source(PlainCursor& cursor, PlainFrame& frame) {
  cursor.skip_space();
  if (cursor.eat('}')) return true;
  for (;;) {
    const auto key = cursor.key();
    if (!key) return false;
    if (*key == "score") {
      if (!fill_once(frame.score, cursor.number())) return false;
    } else if (const auto known = std::ranges::find(kSourceTextKeys, *key); known != kSourceTextKeys.end()) {
      const auto index = static_cast<std::size_t>(known - kSourceTextKeys.begin());
      if (frame.is_source_text_seen[index]) return false;
      frame.is_source_text_seen[index] = true;
      // A null is taken first and leaves the slot empty. A number or an object makes string()
      // fail, and the strict reader then treats that field as absent.
      if (!cursor.literal("null") && !fill_once(frame.source[index], cursor.string())) return false;
    } else if (!cursor.skip_scalar()) {
      return false;
    }
    const auto more = cursor.next_member();
    if (!more) return false;
    if (!*more) return true;
  }
}

std::optional<PlainFrame> read_plain_frame(std::string_view payload) {
  PlainCursor cursor(payload);
  PlainFrame frame;
  cursor.skip_space();
  if (!cursor.eat('{')) return std::nullopt;
  cursor.skip_space();
  // An empty object has no type and can never make an event.
  if (cursor.eat('}')) return std::nullopt;
  for (;;) {
    const auto key = cursor.key();
    if (!key) return std::nullopt;
    if (*key == "type") {
      if (!fill_once(frame.type, cursor.string())) return std::nullopt;
    } else if (*key == "content") {
      if (!fill_once(frame.content, cursor.string())) return std::nullopt;
    } else if (*key == "source") {
      // The flag is set only after the source was read whole, so a second "source" key is refused
      // before it could mix its fields with the first one's.
      if (frame.has_source || !cursor.eat('{') || !read_plain_source(cursor, frame)) return std::nullopt;
      frame.has_source = true;
    } else if (!cursor.skip_scalar()) {
      return std::nullopt;
    }
    const auto more = cursor.next_member();
    if (!more) return std::nullopt;
    if (!*more) break;
  }
  cursor.skip_space();
  // Text after the root object means the payload is not one plain frame.
  if (!cursor.at_end()) return std::nullopt;
  return frame;
}

// A name compared as written: escaped names go to the strict reader.
bool names(const std::optional<PlainText>& text, std::string_view name) {
  return text && !text->has_escapes && text->raw == name;
}

std::optional<SearchEvent> plain_source_event(PlainFrame& frame) {
  auto& source = frame.source;
  if (names(source[kSourceType], "document")) {
    if (!source[kId] || !source[kTitle] || !source[kExcerpt] || !frame.score) return std::nullopt;
    search_event::DocumentSource document{unescaped(*source[kId]), unescaped(*source[kTitle]),
                                          unescaped(*source[kExcerpt]), static_cast<float>(*frame.score),
                                          source[kDocKind] ? unescaped(*source[kDocKind]) : std::string("regular"),
                                          std::nullopt};
    // Same outcome as parse_row_ref: all three ids or no row at all, while a missing database
    // title becomes an empty one.
    if (source[kDatasourceId] && source[kRowId] && source[kDatabaseDocumentId]) {
      document.row = SearchRowRef{unescaped(*source[kDatasourceId]), unescaped(*source[kRowId]),
                                  unescaped(*source[kDatabaseDocumentId]),
                                  source[kDatabaseTitle] ? unescaped(*source[kDatabaseTitle]) : std::string()};
    }
    return SearchEvent{std::move(document)};
  }
  if (names(source[kSourceType], "web")) {
    if (!source[kTitle] || !source[kUrl]) return std::nullopt;
    return SearchEvent{search_event::WebSource{unescaped(*source[kTitle]), unescaped(*source[kUrl]),
                                               source[kExcerpt] ? unescaped(*source[kExcerpt]) : std::string()}};
  }
  return std::nullopt;
}

}  // namespace

// None means undecided, not that the frame is worthless: take_line must ask read_search_payload
// next.
std::optional<SearchEvent> read_plain_search_payload(std::string_view payload) {
  auto frame = read_plain_frame(payload);
  if (!frame) return std::nullopt;
  if (names(frame->type, "text")) {
    if (!frame->content) return std::nullopt;
    return SearchEvent{search_event::Text{unescaped(*frame->content)}};
  }
  if (names(frame->type, "complete")) return SearchEvent{search_event::Complete{}};
  if (names(frame->type, "source") && frame->has_source) return plain_source_event(*frame);
  return std::nullopt;
}

std::optional<SearchRowRef> parse_row_ref(base::json::Value source) {
  const auto datasource_id = text_member(source, "datasource_id");
  const auto row_id = text_member(source, "row_id");
  const auto database_document_id = text_member(source, "database_document_id");
  if (!datasource_id || !row_id || !database_document_id) return std::nullopt;
  return SearchRowRef{std::string(*datasource_id), std::string(*row_id), std::string(*database_document_id),
                      std::string(text_member(source, "database_title").value_or(""))};
}

// Has the last word on a frame: none here drops it, and the stream goes on with the next line. The
// event's texts are copies, so it stays usable when the scratch document is parsed into again.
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

// Chunks may end anywhere, even inside a character. An unfinished line waits in pending_line_
// until a later chunk brings its newline, and UTF-8 is checked only on whole lines. Events are
// appended to the output, which is never cleared here.
void SearchStreamDecoder::feed(std::string_view bytes, std::vector<SearchEvent>& out) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      pending_line_.append(bytes);
      return;
    }
    const auto line_end = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    // With nothing waiting, the line lies whole within this chunk and is read in place without a
    // copy.
    if (pending_line_.empty()) {
      take_line(bytes.substr(0, line_end), out);
    } else {
      pending_line_.append(bytes.substr(0, line_end));
      take_line(pending_line_, out);
      // Cleared only after take_line returns, since the line it reads is a view of this buffer.
      pending_line_.clear();
    }
    bytes.remove_prefix(line_end + 1);
  }
}

void SearchStreamDecoder::take_line(std::string_view line, std::vector<SearchEvent>& out) {
  // Lines may end in \r\n; without this a blank line would still hold the \r and never close its
  // block.
  if (line.ends_with('\r')) line.remove_suffix(1);
  // A blank line ends a block of the event stream, and only then are its events handed out. A
  // block that the stream breaks off before its blank line is not delivered.
  if (line.empty()) {
    for (auto& event : block_) out.push_back(std::move(event));
    block_.clear();
    return;
  }
  if (!line.starts_with("data: ")) return;
  line.remove_prefix(6);
  std::optional<SearchEvent> event;
  // Both readers get valid UTF-8. Only a damaged line pays for a repaired copy, and that copy may
  // go at the end of its branch because the events own their texts.
  if (base::utf8::is_valid(line)) {
    event = read_plain_search_payload(line);
    if (!event) event = read_search_payload(line, scratch_);
  } else {
    const std::string decoded = base::utf8::decode_lossy(line);
    event = read_plain_search_payload(decoded);
    if (!event) event = read_search_payload(decoded, scratch_);
  }
  if (event) block_.push_back(std::move(*event));
}

std::string search_url(std::string_view base_url, std::string_view query, bool web_search,
                       const std::optional<std::string>& sort, const std::optional<std::string>& org_id) {
  // The texts are percent-encoded so that an & or # in the query cannot start another part of the
  // URL. Query "cat" without web search, sort or organisation gives
  // /api/search/stream?q=cat&mode=knowledge_base after the base URL.
  std::string url = fmt::format("{}/api/search/stream?q={}&mode={}", base_url, base::percent_encode(query),
                                web_search ? "web" : "knowledge_base");
  if (sort) url += "&sort=" + base::percent_encode(*sort);
  if (org_id) url += "&org_id=" + base::percent_encode(*org_id);
  return url;
}

// Takes its arguments by value because the coroutine runs on after the call that made it. A
// failure to connect, a status outside 200 to 299 and a broken body each send one error text and
// end the task.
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
  // There are two layers to unwrap: no chunk at all is the regular end of the body, and a chunk
  // without a value is a read error.
  while (auto chunk = co_await response->body.next()) {
    if (!*chunk) {
      (void)co_await sender.send(std::unexpected(fmt::format("Stream error: {}", chunk->error().message)));
      co_return;
    }
    // feed appends, so events already moved out for the last chunk would otherwise be sent again.
    events.clear();
    decoder.feed(**chunk, events);
    for (auto& event : events) {
      // A failed send means that nobody receives any more; returning also drops the response, so
      // the rest of the body is not read.
      if (!co_await sender.send(SearchItem(std::move(event)))) co_return;
    }
  }
}

std::pair<runtime::mpsc::Sender<SearchItem>, SharedSearchReceiver> open_search_channel(std::uint64_t generation) {
  // Room for one item only: the sender waits until the pop-up has taken the previous one, so a
  // slow reader also slows the reading of the network stream.
  auto [sender, receiver] = runtime::mpsc::bounded<SearchItem>(1);
  return {std::move(sender), std::make_shared<SearchReceiverHolder>(generation, std::move(receiver))};
}

runtime::Task<SearchStreamItem> next_search_item(SharedSearchReceiver holder) {
  // The lock is held while waiting, so two tasks on the same stream take turns instead of
  // receiving at once. The shared holder, taken by value, keeps the receiver alive meanwhile.
  auto receiver = co_await holder->receiver.lock();
  auto item = co_await receiver->recv();
  co_return SearchStreamItem{holder->generation, std::move(item)};
}

runtime::Task<SearchStreamItem> next_search_item_paced(SharedSearchReceiver holder) {
  // Sleeps before the lock is taken, so the pause does not hold up another receiver.
  co_await runtime::sleep(kPacedReceiveDelay);
  co_return co_await next_search_item(std::move(holder));
}

std::expected<std::vector<SearchEvent>, std::string> offline_search(
    std::string_view query, const std::optional<state::SharedSyncManager>& sync_manager) {
  // Both a missing manager and a null pointer inside the optional are caught before it is
  // dereferenced.
  if (!sync_manager || !*sync_manager) return std::unexpected(std::string("Sync not initialized"));
  auto hits = sync_lib::local_store::search_documents(*(*sync_manager)->local_store(), query);
  if (!hits) return std::unexpected(fmt::format("Offline search failed: {}", hits.error().to_string()));
  std::vector<SearchEvent> events;
  if (hits->empty()) {
    // No hits is an answer, not an error: it becomes a text that names the query, followed by the
    // Complete event.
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
  // Closes the answer with the same event that the service's frames can carry. Three hits within
  // the limit give four events, which is why count + 1 was reserved.
  events.push_back({search_event::Complete{}});
  return events;
}

runtime::Task<std::expected<std::vector<SearchEvent>, std::string>> offline_search_task(
    std::string query, std::optional<state::SharedSyncManager> sync_manager) {
  // The coroutine owns the query and the manager, which offline_search takes only by reference.
  // The search itself runs without suspending.
  co_return offline_search(query, sync_manager);
}

SearchPreview load_search_preview(std::string document_id, const std::optional<state::SharedSyncManager>& sync_manager) {
  // The id is stored first so that each return below names its document. From here on it must be
  // read from the preview, as the parameter has been moved from.
  SearchPreview preview{std::move(document_id), std::nullopt};
  if (!sync_manager || !*sync_manager) return preview;
  auto body = sync_lib::local_store::get_document_content(*(*sync_manager)->local_store(), preview.document_id);
  // A failed read and a document without a stored body look the same to the caller: a preview
  // without text. An empty stored body still sets the text.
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
  // The number comes back unchanged for the caller to compare. A newer call does not stop an older
  // one, so each of them reaches this point after its own delay.
  co_return generation;
}

}  // namespace app::search_subscription
