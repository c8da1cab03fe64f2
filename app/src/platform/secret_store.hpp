// Where the session's tokens are kept between runs: the desktop's Secret Service (through
// libsecret) when one answers on the session bus, else a file in the data folder that only
// the user may read; an in-memory store for tests. The access and refresh tokens are one
// pair, written and erased together: a reader sees the old pair or the new one, never half
// of each. Nothing here logs a token. The stored form is described in FORMAT.md beside
// this file.
//
// Thread-safety: one store is used from one thread at a time (the main thread).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app::platform {

struct SessionTokens {
  std::string access_token;
  std::string refresh_token;

  friend bool operator==(const SessionTokens&, const SessionTokens&) = default;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored pair; none when nothing is stored. The error is the store's own text.
  virtual std::expected<std::optional<SessionTokens>, std::string> read() const = 0;
  // Replaces the stored pair.
  virtual std::expected<void, std::string> write(const SessionTokens& tokens) = 0;
  // Forgets the stored pair; nothing stored is no error.
  virtual std::expected<void, std::string> erase() = 0;
};

// The pair as one text, and back; none when the text is not such a pair.
std::string encode_session_tokens(const SessionTokens& tokens);
std::optional<SessionTokens> decode_session_tokens(std::string_view text);

// A file readable and writable by the user alone, replaced whole by a rename.
class FileSecretStore final : public SecretStore {
 public:
  static constexpr std::string_view kFileName = "session_tokens.json";

  explicit FileSecretStore(std::filesystem::path folder);

  const std::filesystem::path& file() const { return file_; }

  std::expected<std::optional<SessionTokens>, std::string> read() const override;
  std::expected<void, std::string> write(const SessionTokens& tokens) override;
  std::expected<void, std::string> erase() override;

 private:
  std::filesystem::path file_;
  std::filesystem::path partial_;
};

// One item of the Secret Service's default collection, found by the attribute
// "data_folder" (the data folder's path), so that each data folder keeps its own session.
class SecretServiceStore final : public SecretStore {
 public:
  static constexpr const char* kAttribute = "data_folder";

  // None when no Secret Service answers on the session bus.
  static std::unique_ptr<SecretServiceStore> connect(const std::filesystem::path& data_folder);

  std::expected<std::optional<SessionTokens>, std::string> read() const override;
  std::expected<void, std::string> write(const SessionTokens& tokens) override;
  std::expected<void, std::string> erase() override;

 private:
  explicit SecretServiceStore(std::string data_folder) : data_folder_(std::move(data_folder)) {}

  std::string data_folder_;
};

// For tests: a pair in memory, and a way to make the next calls fail.
class MemorySecretStore final : public SecretStore {
 public:
  std::expected<std::optional<SessionTokens>, std::string> read() const override;
  std::expected<void, std::string> write(const SessionTokens& tokens) override;
  std::expected<void, std::string> erase() override;

  const std::optional<SessionTokens>& stored() const { return stored_; }
  // While set, every call fails with this text.
  void fail_with(std::optional<std::string> error) { failure_ = std::move(error); }

 private:
  std::optional<SessionTokens> stored_;
  std::optional<std::string> failure_;
};

// The Secret Service when it answers, else the file in `data_folder`.
std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& data_folder);

}  // namespace app::platform
