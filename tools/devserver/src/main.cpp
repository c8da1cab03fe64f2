// devserver [--port N] [--data DIR] [--seed FILE] [--chat-script FILE] [--chat-log FILE] [--token-ttl SECONDS]
//           [--announce-version VERSION] [--collab-store FILE] [--version-pause SECONDS]
//           [--version-longest SECONDS]
// devserver token --user ID [--ttl SECONDS] [--data DIR] [--seed FILE]
//
// Serves on 127.0.0.1 until SIGINT or SIGTERM. With --port 0 it takes a free port; a
// line "listening on 127.0.0.1:{port}" on standard output names the address taken.
// --collab-store names the collaboration server's document file: what users write in their pages is then searched
// and saved as versions, after a pause of --version-pause (30 s) or at the latest --version-longest (300 s) after
// the first unsaved change.
// DEVSERVER_UPLOAD_KEY, when set, is the key that signs presigned upload addresses.
#include "devserver/server.hpp"

#include <base/log.hpp>
#include <runtime/runtime.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

namespace {

constexpr std::string_view kUsage =
    "usage: devserver [--port N] [--data DIR] [--seed FILE] [--chat-script FILE] [--chat-log FILE]\n"
    "                 [--token-ttl SECONDS] [--announce-version VERSION] [--collab-store FILE]\n"
    "                 [--version-pause SECONDS] [--version-longest SECONDS]\n"
    "       devserver token --user ID [--ttl SECONDS] [--data DIR] [--seed FILE]\n";

std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "varlo" / "devserver";
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share" / "varlo" / "devserver";
  }
  return "devserver-data";
}

std::optional<long long> parse_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const std::string copy(text);
  const long long value = std::strtoll(copy.c_str(), &end, 10);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

int fail(std::string_view message) {
  std::fprintf(stderr, "devserver: %.*s\n%.*s", static_cast<int>(message.size()), message.data(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

}  // namespace

// The key of the presigned upload addresses, from the environment (kept off the command
// line, where other users could read it); none leaves the data folder's key to sign them.
std::optional<std::string> upload_signing_key() {
  const char* key = std::getenv("DEVSERVER_UPLOAD_KEY");
  if (key == nullptr || *key == '\0') return std::nullopt;
  return std::string(key);
}

int main(int argc, char** argv) {
  base::log::install();
  bool is_token_command = false;
  std::optional<long long> port = 8080;
  std::filesystem::path data_dir = default_data_dir();
  std::optional<std::filesystem::path> seed_file;
  std::optional<std::filesystem::path> chat_script;
  std::optional<std::filesystem::path> chat_log;
  std::string user_id;
  long long ttl = 3600;
  // The lifetime of the access tokens the device sign-in and the refresh hand out.
  long long token_ttl = 3600;
  // Told to every sync connection as an available update of the application.
  std::optional<std::string> announced_version;
  // The collaboration server's documents, and when their texts are saved as versions.
  std::optional<std::filesystem::path> collab_store;
  long long version_pause = 30;
  long long version_longest = 300;

  int i = 1;
  if (argc > 1 && std::string_view(argv[1]) == "token") {
    is_token_command = true;
    i = 2;
  }
  for (; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
    if (i + 1 >= argc) return fail(std::string(flag) + " needs a value");
    const std::string_view value = argv[++i];
    if (flag == "--data") {
      data_dir = value;
    } else if (flag == "--seed") {
      seed_file = std::filesystem::path(value);
    } else if (flag == "--port" && !is_token_command) {
      port = parse_integer(value);
      if (!port || *port < 0 || *port > 65535) return fail("--port takes a number from 0 to 65535");
    } else if (flag == "--chat-script" && !is_token_command) {
      chat_script = std::filesystem::path(value);
    } else if (flag == "--chat-log" && !is_token_command) {
      chat_log = std::filesystem::path(value);
    } else if (flag == "--token-ttl" && !is_token_command) {
      const auto parsed = parse_integer(value);
      if (!parsed || *parsed <= 0) return fail("--token-ttl takes a positive number of seconds");
      token_ttl = *parsed;
    } else if (flag == "--announce-version" && !is_token_command) {
      announced_version = std::string(value);
    } else if (flag == "--collab-store" && !is_token_command) {
      collab_store = std::filesystem::path(value);
    } else if ((flag == "--version-pause" || flag == "--version-longest") && !is_token_command) {
      const auto parsed = parse_integer(value);
      if (!parsed || *parsed <= 0) return fail(std::string(flag) + " takes a positive number of seconds");
      (flag == "--version-pause" ? version_pause : version_longest) = *parsed;
    } else if (flag == "--user" && is_token_command) {
      user_id = value;
    } else if (flag == "--ttl" && is_token_command) {
      const auto parsed = parse_integer(value);
      if (!parsed || *parsed <= 0) return fail("--ttl takes a positive number of seconds");
      ttl = *parsed;
    } else {
      return fail("unknown option " + std::string(flag));
    }
  }

  if (is_token_command) {
    if (user_id.empty()) return fail("token needs --user");
    // Logging shares standard output, which must carry the token alone.
    base::log::set_filter(base::LogFilter(base::LogLevel::Off));
    auto token = devserver::issue_token_for(data_dir, seed_file, user_id, ttl);
    if (!token) {
      std::fprintf(stderr, "devserver: %s\n", token.error().c_str());
      return 1;
    }
    std::printf("%s\n", token->c_str());
    return 0;
  }

  // The signals are taken by this thread alone, with sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  runtime::Runtime rt({.worker_threads = 2});
  auto server = devserver::Server::start(rt.handle(), {.port = static_cast<std::uint16_t>(*port),
                                                       .data_dir = data_dir,
                                                       .seed_file = seed_file,
                                                       .chat_script = chat_script,
                                                       .chat_log = chat_log,
                                                       .token_ttl_secs = token_ttl,
                                                       .upload_signing_key = upload_signing_key(),
                                                       .announced_version = announced_version,
                                                       .collab_store = collab_store,
                                                       .version_pause = std::chrono::seconds(version_pause),
                                                       .version_longest = std::chrono::seconds(version_longest)});
  if (!server) {
    std::fprintf(stderr, "devserver: %s\n", server.error().c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>((*server)->port()));
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  (*server)->stop();
  rt.shutdown();
  return 0;
}
