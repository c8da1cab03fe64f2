// The devserver: the servers' side of the application on loopback, for tests and for
// running the application locally. It serves the sync WebSocket at /sync, the assistant's
// chat proxy, POST /api/ai/chat/completions, with a scripted model, and the sync client's
// REST calls (bearer token; ids percent-decoded from the path; failures as short plain
// text): GET /api/orgs/{org}/members-data for the organisation's members (403 for a
// non-member) and GET /api/datasources/{id}/snapshot, 204 (no snapshot: datasource
// operations reach clients through sync; 403 for a datasource of another organisation). The collaboration server asks POST
// /internal/verify-token (the token as a bearer token) whether it accepts a client's
// token: 200 {"user_id"}, or 401 {"message"}; and POST /internal/document-access
// ({"document_id"}, the client's token as the bearer token) whether that token's user may
// open a page and write it: 200 {"user_id", "access": "read-write"|"read-only", "logged"},
// 401 or 403 {"message"} (README.md, "Pages on the collaboration server"). The device sign-in, its approval page and
// the token refresh live under /auth/ (src/device_auth.hpp). GET /avatars/{name}.png draws
// the users' pictures, without a token (src/avatar.hpp); picture uploads live under
// /api/assets/, /assets/upload/ and /cdn/ (src/assets.hpp). POST /api/search/stream and the version history under
// /api/documents/{id}/versions answer from what the caller may see (src/search_api.hpp).
//
//   runtime::Runtime rt({.worker_threads = 2});
//   auto server = devserver::Server::start(rt.handle(), {.port = 0, .data_dir = dir});
//   (*server)->port();   // the port taken
//   (*server)->stop();
//
// It listens on 127.0.0.1 only. Its state lives in the data folder: a SQLite file and
// the key that signs access tokens.
//
// Thread-safety: start, port and stop may be called from any thread that is not one of
// the runtime's own.
#pragma once

#include <runtime/runtime.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// The demo seed's user and workspace, used when no seed file is given.
inline constexpr std::string_view kDemoUserId = "00000000-0000-4000-8000-000000000001";
inline constexpr std::string_view kDemoOrgId = "00000000-0000-4000-8000-0000000000a1";

struct ServerOptions {
  // 0 takes a free port.
  std::uint16_t port = 8080;
  std::filesystem::path data_dir;
  // Read and applied when given; without it a fresh data folder gets the demo seed.
  std::optional<std::filesystem::path> seed_file;
  // Token expiry is judged by this clock's wall time.
  const base::Clock* clock = &base::real_clock();
  // The chat proxy's scripted model (FORMAT.md); without it the proxy answers 503.
  std::optional<std::filesystem::path> chat_script;
  // Every chat request body is appended here, one JSON line each.
  std::optional<std::filesystem::path> chat_log;
  // How long the access tokens of a device sign-in or a refresh live.
  std::int64_t token_ttl_secs = 3600;
  // The key that signs presigned upload addresses (raw bytes, not empty); without it the
  // data folder's signing key does.
  std::optional<std::string> upload_signing_key;
  // How long a presigned upload address is good for.
  std::int64_t upload_url_ttl_secs = 900;
  // Announced to every sync connection as it opens (UpdateAvailable), as the release server does when a newer
  // version of the application is out.
  std::optional<std::string> announced_version;
  // The collaboration server's document file (src/collab_store.hpp). When given, the text of every page in it is
  // indexed for search, read again each `body_poll_interval` for the pages written since, and saved as a version
  // once it has been still for `version_pause`, or while it keeps changing `version_longest` after its first
  // unsaved change (src/body_index.hpp). Times are `clock`'s.
  std::optional<std::filesystem::path> collab_store;
  std::chrono::milliseconds body_poll_interval{std::chrono::seconds(1)};
  std::chrono::milliseconds version_pause{std::chrono::seconds(30)};
  std::chrono::milliseconds version_longest{std::chrono::minutes(5)};
};

class Server {
 public:
  // Opens (or creates) the data folder, applies the seed, binds 127.0.0.1 and starts
  // accepting on `runtime`. The error text says what failed.
  static std::expected<std::unique_ptr<Server>, std::string> start(runtime::Handle runtime, ServerOptions options);

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // Reads the pages written to the collaboration store since the last read and saves the versions due, as the
  // poll does each interval; answers how many pages were read, or why the store could not be read.
  std::expected<int, std::string> refresh_bodies();

  // Stops accepting and closes every connection. Idempotent; the destructor calls it.
  void stop();

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

// Prepares the data folder (owner-only), applies the seed as `Server::start` does, and
// issues a token for `user_id` valid for `ttl_seconds`. Fails for an unknown user.
std::expected<std::string, std::string> issue_token_for(const std::filesystem::path& data_dir,
                                                        const std::optional<std::filesystem::path>& seed_file,
                                                        std::string_view user_id, std::int64_t ttl_seconds,
                                                        const base::Clock& clock = base::real_clock());

}  // namespace devserver
