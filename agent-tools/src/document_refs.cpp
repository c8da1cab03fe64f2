/*
 * Turns the reference a tool was given into a document id. "#N" picks the Nth id of the list last
 * stored by set, so the same number can mean another document once the list is replaced; other
 * text comes back trimmed, with no check that it is an id. A mutex guards the list between set and
 * resolve.
 */
#include <agent_tools/document_refs.hpp>

#include <base/unicode.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace agent_tools {

namespace {

// An optional "+" and then only ASCII digits, at least one, within 64 bits.
std::optional<std::uint64_t> parse_reference_number(std::string_view text) {
  // "#+3" therefore reads as 3, while "#++3" fails the digit check below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits, such as 18446744073709551616, sets error here instead of
  // wrapping round to a small index.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void DocumentRefs::set(std::vector<std::string> document_ids) {
  std::lock_guard lock(mutex_);
  document_ids_ = std::move(document_ids);
}

std::expected<std::string, ToolError> DocumentRefs::resolve(std::string_view reference) const {
  const std::string_view trimmed = base::unicode::trim_white_space(reference);
  if (!trimmed.starts_with('#')) return std::string(trimmed);
  const std::optional<std::uint64_t> number = parse_reference_number(trimmed.substr(1));
  if (!number) {
    return std::unexpected(ToolError(ToolErrorKind::InvalidRequest,
                                     fmt::format("'{}' is not a valid document reference. Use #N where N is the "
                                                 "number from list_documents output, or pass a full UUID.",
                                                 reference)));
  }
  std::lock_guard lock(mutex_);
  // Zero must be ruled out before the subtraction below, which would wrap. With three ids, #1
  // reads index 0, #3 reads index 2 and #4 fails.
  if (*number == 0 || *number > document_ids_.size()) {
    return std::unexpected(
        ToolError(ToolErrorKind::InvalidRequest,
                  fmt::format("Document #{} not found. Call list_documents first — valid references are #1 through #{}.",
                              *number, document_ids_.size())));
  }
  return document_ids_[*number - 1];
}

}  // namespace agent_tools
