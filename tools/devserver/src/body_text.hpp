// The text of a document body as the collaboration server stores it (the whole Yjs state of the page), read with
// the editor's own schema and written out as its text content (the same text the program indexes for a page), so a
// saved version of an unchanged page compares equal to it.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace devserver::body_text {

// The page's text without trailing white space; an error text for bytes that do not decode as an update or
// a body the editor's schema cannot read.
std::expected<std::string, std::string> page_text(std::span<const std::uint8_t> state);

}  // namespace devserver::body_text
