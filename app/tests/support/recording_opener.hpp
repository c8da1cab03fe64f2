// A URL opener that records what it was asked to open, and fails with `failure` when one is set.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/providers/url_opener.hpp"

namespace app_test {

class RecordingOpener final : public editor_core::providers::UrlOpener {
 public:
  std::expected<void, editor_core::providers::UrlOpenError> open_url(const std::string& url) override {
    opened.push_back(url);
    if (failure) return std::unexpected(editor_core::providers::UrlOpenError{{}, *failure});
    return {};
  }
  std::vector<std::string> opened;
  std::optional<std::string> failure;
};

}  // namespace app_test
