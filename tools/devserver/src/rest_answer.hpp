// What the REST routes of the sync client answer, and the small readers and writers they
// share: failures are short plain texts, successes JSON (or no content).
//
// Pure functions; safe from any thread.
#pragma once

#include "sqlite.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::rest {

struct Answer {
  int status = 200;
  std::string body;
  bool is_json = false;

  bool is_success() const { return status >= 200 && status <= 299; }
};

inline Answer text(int status, std::string body) { return Answer{status, std::move(body), false}; }
inline Answer json_answer(int status, const nlohmann::json& body) { return Answer{status, body.dump(), true}; }
inline Answer no_content() { return Answer{204, {}, false}; }

// Logs the failure of the state file and answers 500.
Answer state_failure(const sqlite::Error& error);

inline nlohmann::json text_or_null(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// The text members a body must hold, in the order asked; none when the body is not a
// JSON object with a string for each.
std::optional<std::vector<std::string>> body_texts(std::string_view body, std::initializer_list<const char*> keys);

Answer malformed(std::string_view keys);

}  // namespace devserver::rest

// Unpacks a state read, answering 500 when the state file fails.
#define REST_TRY(target, expression)                                          \
  auto target##_read = (expression);                                          \
  if (!target##_read) return ::devserver::rest::state_failure(target##_read.error()); \
  auto target = std::move(*target##_read)
