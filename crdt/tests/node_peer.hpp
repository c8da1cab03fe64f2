// The peer launcher of tests/support for crdt's tests, and the reading of case files'
// JSON values into the values a document stores.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "crdt/any.hpp"
#include "peer_process.hpp"

namespace crdt_test {

using test_peers::hex;
using test_peers::NodePeer;
using test_peers::peer_script;
using test_peers::run_node;
using test_peers::unhex;

// Seeds of a randomised test: [first, first + count), `count` by default from
// 1, or as the environment variables named widen or replay the run by hand.
inline std::pair<std::uint32_t, std::uint32_t> seed_range(const char* first_variable, const char* count_variable,
                                                          std::uint32_t default_count) {
  const char* first_env = std::getenv(first_variable);
  const char* count_env = std::getenv(count_variable);
  const auto first = first_env != nullptr ? static_cast<std::uint32_t>(std::stoul(first_env)) : 1u;
  const auto count = count_env != nullptr ? static_cast<std::uint32_t>(std::stoul(count_env)) : default_count;
  return {first, first + count};
}

// JSON value of a case file to the value the document stores.
inline crdt::Any to_any(const nlohmann::ordered_json& value) {
  using crdt::Any;
  if (value.is_null()) return Any::null();
  if (value.is_boolean()) return Any::boolean(value.get<bool>());
  if (value.is_number()) return Any::number(value.get<double>());
  if (value.is_string()) return Any::string(value.get<std::string>());
  if (value.is_array()) {
    std::vector<Any> items;
    for (const auto& item : value) items.push_back(to_any(item));
    return Any::array(std::move(items));
  }
  if (value.contains("__bytes")) return Any::bytes(value["__bytes"].get<std::vector<std::uint8_t>>());
  std::vector<std::string> keys;
  std::vector<Any> values;
  for (const auto& [key, item] : value.items()) {
    keys.push_back(key);
    values.push_back(to_any(item));
  }
  return Any::object(std::move(keys), std::move(values));
}

}  // namespace crdt_test
