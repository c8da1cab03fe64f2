// The find bar's messages, carried by the application message of the in-document search. Value types.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace app::state {

namespace in_document_search_message {
// Opens the bar, or closes it when it is open.
struct Toggle {};
// The input's text changed.
struct QueryChanged {
  std::string text;
};
// The pause after a change has passed; acts only while `generation` is the bar's.
struct Debounced {
  std::uint64_t generation = 0;
};
struct Next {};
struct Previous {};
struct Close {};
}  // namespace in_document_search_message

struct InDocumentSearchMessage {
  std::variant<in_document_search_message::Toggle, in_document_search_message::QueryChanged,
               in_document_search_message::Debounced, in_document_search_message::Next,
               in_document_search_message::Previous, in_document_search_message::Close>
      value;
};

}  // namespace app::state
