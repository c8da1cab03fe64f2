/*
 * Turns the bytes of the proxy's server-sent event stream into StreamEvents. SseEventStream pulls
 * chunks from the HTTP body and feeds them to SseParser, which gathers data lines into a payload;
 * payload_events then translates a payload into events on a queue. Simple frames are read by a
 * fast reader that returns views without copying, and the rest go to the strict JSON reader. Bytes
 * are made valid UTF-8 before trimming, since the trimming code decodes without checks. When the
 * body closes without a done event, one is supplied.
 */
#include <llm_chat/sse_frames.hpp>

#include <base/unicode.hpp>
#include <base/utf8.hpp>

#include <array>
#include <optional>
#include <utility>

namespace llm_chat::proxy {
namespace {

// The code point at the start of `text` and its length in bytes; `text` is valid UTF-8.
std::pair<char32_t, std::size_t> first_code_point(std::string_view text) {
  // `text` must not be empty, since the first byte is read unchecked.
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return {byte, 1};
  const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  // The mask removes the length bits of the lead byte. For C2 A0 the length is 2 and the mask
  // 0x1F, which leaves 2; shifting by 6 and adding 0x20 gives U+00A0.
  char32_t code_point = byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return {code_point, length};
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_space(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      if (!is_ascii_space(byte)) break;
      text.remove_prefix(1);
      continue;
    }
    const auto [code_point, length] = first_code_point(text);
    if (!base::unicode::is_white_space(code_point)) break;
    text.remove_prefix(length);
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    if (byte < 0x80) {
      if (!is_ascii_space(byte)) break;
      text.remove_suffix(1);
      continue;
    }
    // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the lead byte.
    // For E3 80 80 (U+3000), `start` goes from 2 to 0 and all three bytes are removed together.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!base::unicode::is_white_space(first_code_point(text.substr(start)).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The values index kFrameFields and FrameText, so the order here must match the order of that
// table. kFieldCount stays last because it gives their size.
enum FrameField : std::size_t { kType, kId, kName, kArguments, kContent, kMessage, kCode, kFieldCount };

constexpr std::array<base::json::Field, kFieldCount> kFrameFields{{
    {"type", base::json::Presence::Required},
    {"id", base::json::Presence::Optional},
    {"name", base::json::Presence::Optional},
    {"arguments", base::json::Presence::Optional},
    {"content", base::json::Presence::Optional},
    {"message", base::json::Presence::Optional},
    {"code", base::json::Presence::Optional},
}};

using FrameText = std::array<std::optional<std::string_view>, kFieldCount>;

// JSON allows just these four as whitespace, fewer than is_ascii_space accepts.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The frames the proxy writes are flat objects of plain strings. This reads exactly
// those, without escapes, and leaves everything else (escapes, other values, other or
// repeated members) to the strict reader: it never refuses a payload on its own.
std::optional<FrameText> read_flat_frame(std::string_view payload) {
  std::size_t at = 0;
  auto skip_space = [&] {
    while (at < payload.size() && is_json_space(payload[at])) ++at;
  };
  auto read_plain_string = [&]() -> std::optional<std::string_view> {
    if (at >= payload.size() || payload[at] != '"') return std::nullopt;
    const std::size_t start = ++at;
    while (at < payload.size()) {
      const auto c = static_cast<unsigned char>(payload[at]);
      // The post-increment yields the index of the closing quote for the length and leaves `at`
      // behind it: with `start` at 9 and the quote at 14, the length is 5 and `at` becomes 15.
      if (c == '"') return payload.substr(start, at++ - start);
      // An escape would need decoding, which a view cannot hold, and raw control characters are
      // not allowed in JSON strings.
      if (c == '\\' || c < 0x20) return std::nullopt;
      ++at;
    }
    return std::nullopt;
  };
  FrameText text;
  std::array<bool, kFieldCount> seen{};
  skip_space();
  if (at >= payload.size() || payload[at++] != '{') return std::nullopt;
  skip_space();
  if (at < payload.size() && payload[at] == '}') return std::nullopt;
  for (;;) {
    const auto key = read_plain_string();
    if (!key) return std::nullopt;
    skip_space();
    if (at >= payload.size() || payload[at++] != ':') return std::nullopt;
    skip_space();
    std::optional<std::string_view> value;
    // A null leaves `value` unset, the same as an absent member. `at` is at most the payload size
    // here, so substr cannot throw.
    if (payload.substr(at, 4) == "null") {
      at += 4;
    } else {
      value = read_plain_string();
      if (!value) return std::nullopt;
    }
    std::size_t field = 0;
    while (field < kFieldCount && kFrameFields[field].name != *key) ++field;
    if (field == kFieldCount || seen[field] || (field == kType && !value)) return std::nullopt;
    seen[field] = true;
    text[field] = value;
    skip_space();
    if (at >= payload.size()) return std::nullopt;
    const char next = payload[at++];
    if (next == '}') break;
    if (next != ',') return std::nullopt;
    // After a comma the loop expects another key, so a trailing comma fails there and goes to the
    // strict reader.
    skip_space();
  }
  skip_space();
  // Text after the closing brace or a missing type also rules out the fast path.
  if (at != payload.size() || !text[kType]) return std::nullopt;
  return text;
}

// The strict reader, for every frame the flat one leaves aside.
std::optional<FrameText> read_frame(std::string_view payload, base::json::Document& scratch) {
  auto root = scratch.reparse(payload);
  if (!root || root->kind() != base::json::Kind::Object) return std::nullopt;
  auto fields = base::json::read_record(*root, "struct ProxySseFrame", kFrameFields);
  if (!fields) return std::nullopt;
  FrameText text;
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (!(*fields)[i]) continue;
    auto value = base::json::read_string(*(*fields)[i]);
    if (!value) return std::nullopt;
    text[i] = *value;
  }
  return text;
}

}  // namespace

// A timeout keeps no message; other transport errors carry theirs as the detail.
EngineError engine_error(const http::Error& error) {
  return error.is_timeout() ? EngineError::timeout() : EngineError::network(error.message);
}

// Adds at most one event. A payload that neither reader accepts, or whose type is unknown, adds
// none and the stream goes on. Texts are copied into the event, so it does not depend on `payload`
// or `scratch` afterwards.
void payload_events(std::string_view payload, base::json::Document& scratch, std::deque<StreamEvent>& out) {
  // This end marker is not JSON, so it must be tested before the readers.
  if (payload == "[DONE]") {
    out.push_back({StreamEvent::Done{}});
    return;
  }
  auto frame = read_flat_frame(payload);
  if (!frame) frame = read_frame(payload, scratch);
  if (!frame) return;
  const FrameText& text = *frame;
  const std::string_view type = *text[kType];
  if (type == "delta") {
    // A delta without text produces no event, so listeners do not get empty pieces.
    if (text[kContent] && !text[kContent]->empty()) out.push_back({StreamEvent::TextDelta{std::string(*text[kContent])}});
  } else if (type == "tool_call") {
    // The arguments arrive as a string that itself holds JSON. If it is absent or does not parse,
    // the call keeps an empty object.
    nlohmann::json arguments = nlohmann::json::object();
    if (text[kArguments]) {
      auto parsed = nlohmann::json::parse(*text[kArguments], nullptr, false);
      if (!parsed.is_discarded()) arguments = std::move(parsed);
    }
    out.push_back({ToolCall{std::string(text[kId].value_or("")), std::string(text[kName].value_or("")),
                            std::move(arguments)}});
  } else if (type == "error") {
    // Message "quota" with code "E1" becomes "quota (code: E1)".
    std::string message(text[kMessage].value_or("proxy error"));
    if (text[kCode] && !text[kCode]->empty()) {
      message += " (code: ";
      message += *text[kCode];
      message += ')';
    }
    out.push_back({StreamEvent::Error{EngineError::provider(std::move(message))}});
  } else if (type == "done") {
    out.push_back({StreamEvent::Done{}});
  }
}

void SseParser::feed(std::string_view bytes, std::deque<StreamEvent>& out) {
  feed(bytes, [&](std::string_view payload) { payload_events(payload, document_, out); });
}

// Returns true when a blank line completes an event that has data. It resets nothing itself, so
// data_ and has_data_ have to be cleared before the next event begins.
bool SseParser::take_line(std::string_view line) {
  // Lines may end in CR LF, and the CR is still attached at this point.
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return has_data_;
  // Comments and other fields such as "event:" or "id:" are ignored.
  if (!line.starts_with("data:")) return false;
  line.remove_prefix(5);
  // Several data lines of one event are joined by line breaks. has_data_ is kept apart from data_
  // because an empty data line counts as data too.
  if (has_data_) data_ += '\n';
  has_data_ = true;
  if (base::utf8::is_valid(line)) {
    data_.append(trim_start(line));
  } else {
    // The decoded copy must have a name so that it outlives the view that trim_start returns.
    const std::string decoded = base::utf8::decode_lossy(line);
    data_.append(trim_start(decoded));
  }
  return false;
}

// The view points into data_ and is valid until data_ changes.
std::string_view SseParser::payload() const { return trim_end(trim_start(data_)); }

namespace {

// One chunk may hold several events or none, so next() empties the queue before it reads again and
// loops until an event is ready.
class SseEventStream final : public EventStream {
 public:
  explicit SseEventStream(http::BodyStream body) : body_(std::move(body)) {}

  runtime::Task<std::optional<StreamEvent>> next() override {
    for (;;) {
      if (body_finished_) co_return std::nullopt;
      if (!queue_.empty()) {
        StreamEvent event = std::move(queue_.front());
        queue_.pop_front();
        // Remembered so that the end of the body does not produce a second Done.
        if (std::holds_alternative<StreamEvent::Done>(event.value)) done_emitted_ = true;
        co_return event;
      }
      auto chunk = co_await body_.next();
      if (!chunk) {
        // Set only when the queue is empty, so no event is lost; later calls return nullopt
        // without touching the body.
        body_finished_ = true;
        if (done_emitted_) co_return std::nullopt;
        done_emitted_ = true;
        co_return StreamEvent{StreamEvent::Done{}};
      }
      if (!*chunk) co_return StreamEvent{StreamEvent::Error{engine_error(chunk->error())}};
      parser_.feed(**chunk, queue_);
    }
  }

 private:
  http::BodyStream body_;
  SseParser parser_;
  std::deque<StreamEvent> queue_;
  bool body_finished_ = false;
  bool done_emitted_ = false;
};

}  // namespace

std::unique_ptr<EventStream> sse_frames(http::BodyStream body) {
  return std::make_unique<SseEventStream>(std::move(body));
}

}  // namespace llm_chat::proxy
