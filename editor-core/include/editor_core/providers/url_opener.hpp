// The editor's way to open a link outside the application (the system launcher). The desktop application supplies
// the system implementation, tests a fake.
//
// Thread-safety: implementations may be shared between threads; open_url is synchronous.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace editor_core::providers {

struct UrlOpenError {
  enum class Kind : std::uint8_t {
    // message: "Invalid URL scheme: {}" with the URL
    InvalidScheme,
    // message: the launcher's failure
    LaunchFailed,
  };
  Kind kind = Kind::LaunchFailed;
  std::string message;
  friend bool operator==(const UrlOpenError&, const UrlOpenError&) = default;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual std::expected<void, UrlOpenError> open_url(const std::string& url) = 0;
};

}  // namespace editor_core::providers
