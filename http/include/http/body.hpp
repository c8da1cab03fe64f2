// Reading a streamed body whole, for answers that are only useful complete (JSON replies, small files).
//
// Thread-safety: as BodyStream (one reader at a time).
#pragma once

#include <expected>
#include <string>

#include "http/client.hpp"
#include "runtime/task.hpp"

namespace http {

// The rest of the body, joined; the first failure ends it, and what arrived before it is dropped.
runtime::Task<std::expected<std::string, Error>> read_all(BodyStream& body);

}  // namespace http
