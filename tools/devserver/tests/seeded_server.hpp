// Test support: the test seed (its users and workspaces), a temporary folder, and a devserver
// in this process on its own runtime over a fresh folder seeded from JSON text.
#pragma once

#include "devserver/server.hpp"
#include "devserver/token.hpp"

#include <runtime/runtime.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace devserver::testing {

namespace fs = std::filesystem;

inline constexpr char kAlice[] = "a0000000-0000-4000-8000-000000000001";
inline constexpr char kBob[] = "b0000000-0000-4000-8000-000000000002";
inline constexpr char kCarol[] = "c0000000-0000-4000-8000-000000000003";
inline constexpr char kVera[] = "d0000000-0000-4000-8000-000000000004";
inline constexpr char kOrgA[] = "0a000000-0000-4000-8000-0000000000aa";
inline constexpr char kOrgB[] = "0b000000-0000-4000-8000-0000000000bb";

// Alice owns A, Bob is a member and Vera a viewer there, newcomers become members and
// dan@example.com is invited as a viewer; Carol belongs to B only.
inline const char* kSeed = R"({
  "users": [
    {"id": "a0000000-0000-4000-8000-000000000001", "name": "Alice", "email": "alice@example.com"},
    {"id": "b0000000-0000-4000-8000-000000000002", "name": "Bob", "email": "bob@example.com", "picture": "http://127.0.0.1/b.png"},
    {"id": "c0000000-0000-4000-8000-000000000003", "name": "Carol", "email": "carol@example.com"},
    {"id": "d0000000-0000-4000-8000-000000000004", "name": "Vera", "email": "vera@example.com"}],
  "organizations": [
    {"id": "0a000000-0000-4000-8000-0000000000aa", "name": "Acme", "slug": "acme", "default_role": "member"},
    {"id": "0b000000-0000-4000-8000-0000000000bb", "name": "Bravo", "slug": "bravo"}],
  "memberships": [
    {"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "a0000000-0000-4000-8000-000000000001", "role": "owner"},
    {"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "b0000000-0000-4000-8000-000000000002", "role": "member"},
    {"org_id": "0a000000-0000-4000-8000-0000000000aa", "user_id": "d0000000-0000-4000-8000-000000000004", "role": "viewer"},
    {"org_id": "0b000000-0000-4000-8000-0000000000bb", "user_id": "c0000000-0000-4000-8000-000000000003", "role": "owner"}],
  "invitations": [
    {"org_id": "0a000000-0000-4000-8000-0000000000aa", "email": "dan@example.com", "role": "viewer",
     "created_at": "2026-01-02T03:04:05Z"}]
})";

// A fresh temporary folder, removed afterwards unless kept (a failing test's evidence).
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "devserver-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!is_kept_) fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { is_kept_ = true; }

 private:
  fs::path path_;
  bool is_kept_ = false;
};

inline fs::path write_seed(const fs::path& dir) {
  const auto path = dir / "seed.json";
  std::ofstream(path) << kSeed;
  return path;
}

// A devserver on a free port of 127.0.0.1, running on its own runtime, its state in a fresh
// temporary folder (data/ inside it) seeded from `seed` (the test seed unless told; empty
// text means the demo seed). `options` gives the rest (clock, chat script, token lifetime);
// its port and folders are set here. A server that cannot start throws std::runtime_error.
class SeededServer {
 public:
  explicit SeededServer(std::string_view seed = kSeed, ServerOptions options = {}) {
    options.port = 0;
    options.data_dir = data_dir();
    if (!seed.empty()) {
      options.seed_file = dir_.path() / "seed.json";
      std::ofstream(*options.seed_file) << seed;
    }
    clock_ = options.clock;
    auto started = Server::start(runtime_.handle(), std::move(options));
    if (!started) throw std::runtime_error("devserver: " + started.error());
    server_ = std::move(*started);
  }
  ~SeededServer() { stop(); }
  SeededServer(const SeededServer&) = delete;
  SeededServer& operator=(const SeededServer&) = delete;

  void stop() {
    if (server_) server_->stop();
  }
  Server& server() { return *server_; }
  std::uint16_t port() const { return server_->port(); }
  std::string http_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::string sync_url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/sync"; }
  // The folder the seed sits in, and the server's data folder inside it.
  const fs::path& folder() const { return dir_.path(); }
  fs::path data_dir() const { return dir_.path() / "data"; }
  // Leaves the folder in place (a failing test's evidence).
  void keep() { dir_.keep(); }

  // An access token for `user_id` signed with the server's key, living `lifetime_seconds`
  // from the server clock's present.
  std::string token_for(std::string_view user_id, std::int64_t lifetime_seconds = 3600) const {
    const auto key = SigningKey::load_or_create(data_dir());
    if (!key) throw std::runtime_error("devserver key: " + key.error());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_->system_now().time_since_epoch());
    return issue_token(*key, user_id, now.count() + lifetime_seconds);
  }

 private:
  TempDir dir_;
  const base::Clock* clock_ = nullptr;
  runtime::Runtime runtime_{{.worker_threads = 2}};
  std::unique_ptr<Server> server_;
};

}  // namespace devserver::testing
