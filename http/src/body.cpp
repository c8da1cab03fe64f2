/*
 * Awaits chunks until the outer optional comes back empty, or the inner expected holds an error.
 */
#include "http/body.hpp"

#include <utility>

namespace http {

runtime::Task<std::expected<std::string, Error>> read_all(BodyStream& body) {
  std::string text;
  while (auto chunk = co_await body.next()) {
    if (!*chunk) co_return std::unexpected(std::move(*chunk).error());
    text += **chunk;
  }
  co_return text;
}

}  // namespace http
