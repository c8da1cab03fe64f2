/*
 * Builds the failure answers shared by the REST routes and reads required texts from a JSON body.
 */
#include "rest_answer.hpp"

#include <base/log.hpp>

namespace devserver::rest {
namespace {

constexpr base::Logger kRestLog{"devserver::rest"};

}  // namespace

Answer state_failure(const sqlite::Error& error) {
  kRestLog.error("state file: {}", error.message);
  return text(500, "cannot read or change the organisation");
}

std::optional<std::vector<std::string>> body_texts(std::string_view body, std::initializer_list<const char*> keys) {
  // Parsing without exceptions makes a broken body a value that is no object. One missing or
  // non-string member rejects the whole body, so callers can index the result by the order of
  // keys.
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  std::vector<std::string> texts;
  for (const char* key : keys) {
    const auto found = parsed.find(key);
    if (found == parsed.end() || !found->is_string()) return std::nullopt;
    texts.push_back(found->get<std::string>());
  }
  return texts;
}

Answer malformed(std::string_view keys) { return text(400, "expected a JSON object with " + std::string(keys)); }

}  // namespace devserver::rest
