// The proxy's answer as events: its body is a server-sent event stream whose blocks
// carry one JSON frame each ({"type": "delta" | "tool_call" | "error" | "done", ...}) or
// the payload "[DONE]".
//
// Lines end at LF or CRLF and a blank line ends a block, so CRLF-framed streams parse
// like LF-framed ones. Bytes are decoded as UTF-8 only once their line is complete, so
// a character split between two chunks stays whole; invalid sequences become U+FFFD.
//
// Thread-safety: plain values, used by one task at a time.
#pragma once

#include <llm_chat/chat_provider.hpp>

#include <base/json_reader.hpp>
#include <http/client.hpp>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace llm_chat::proxy {

class SseParser {
 public:
  // Consumes `bytes`, handing `sink` the trimmed data payload of every block they
  // complete (a block without "data:" lines has none). A block still unfinished gives
  // nothing until `finish`.
  template <class Sink>
  void feed(std::string_view bytes, Sink&& sink) {
    while (!bytes.empty()) {
      const auto line_end = bytes.find('\n');
      if (line_end == std::string_view::npos) {
        pending_.append(bytes);
        return;
      }
      bool block_ended = false;
      if (pending_.empty()) {
        block_ended = take_line(bytes.substr(0, line_end));
      } else {
        pending_.append(bytes.substr(0, line_end));
        block_ended = take_line(pending_);
        pending_.clear();
      }
      if (block_ended) {
        sink(payload());
        clear_block();
      }
      bytes.remove_prefix(line_end + 1);
    }
  }

  // Ends the body: a last line without its line feed, and a last block without the blank
  // line after it, count as complete.
  template <class Sink>
  void finish(Sink&& sink) {
    if (!pending_.empty()) {
      take_line(pending_);
      pending_.clear();
    }
    if (has_data_) sink(payload());
    clear_block();
  }

  // The same, appending each payload's events to `out`.
  void feed(std::string_view bytes, std::deque<StreamEvent>& out);

 private:
  // True when the line ends a block that has data.
  bool take_line(std::string_view line);
  std::string_view payload() const;
  void clear_block() {
    data_.clear();
    has_data_ = false;
  }

  // The bytes of a line that has not ended yet.
  std::string pending_;
  // The data lines of the current block, joined by line feeds.
  std::string data_;
  bool has_data_ = false;
  base::json::Document document_;
};

// A failed request or body as the engine's error: Timeout when a time limit expired,
// else Network with the client's message.
EngineError engine_error(const http::Error& error);

// The events of one payload: "[DONE]", or one frame as JSON text. Malformed payloads
// give none.
void payload_events(std::string_view payload, base::json::Document& scratch, std::deque<StreamEvent>& out);

// The stream over a proxy answer's body. It yields one Done at the end of the body when
// none came before; a failing body yields one Error (Network, or Timeout when the body
// stayed idle too long) and the stream reads on.
std::unique_ptr<EventStream> sse_frames(http::BodyStream body);

}  // namespace llm_chat::proxy
