// A folder of one's own for a benchmark's files, python3's http.server on 127.0.0.1 serving a folder (the local
// peer of the image download benchmarks), and a GET with libcurl alone, their baseline.
#pragma once

#include <curl/curl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace bench_files {

namespace fs = std::filesystem;

inline fs::path bench_folder(std::string_view name) {
  return fs::temp_directory_path() / fmt::format("varlo-bench-{}-{}", name, ::getpid());
}

// python3's http.server on 127.0.0.1 serving one folder; stops with the object.
class FileServer {
 public:
  explicit FileServer(const fs::path& folder) {
    // The shell prints its process id, then becomes the server: that id is the server's.
    const std::string command = fmt::format(
        "echo $$; exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory '{}' 2>/dev/null", folder.string());
    pipe_ = ::popen(command.c_str(), "r");
    char line[256] = {};
    if (pipe_ == nullptr || std::fgets(line, sizeof line, pipe_) == nullptr) std::abort();
    pid_ = std::stoi(line);
    if (std::fgets(line, sizeof line, pipe_) == nullptr) std::abort();
    // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
    const std::string text(line);
    const auto at = text.find(" port ");
    port_ = std::stoi(text.substr(at + 6));
  }
  ~FileServer() {
    ::kill(pid_, SIGTERM);
    ::pclose(pipe_);
  }
  std::string url(std::string_view name) const { return fmt::format("http://127.0.0.1:{}/{}", port_, name); }

 private:
  std::FILE* pipe_ = nullptr;
  int port_ = 0;
  pid_t pid_ = 0;
};

// The body of one GET with a fresh libcurl handle, as our HTTP client makes one per request; stops on a failure.
inline std::string curl_get(const std::string& url) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(easy) != CURLE_OK) std::abort();
  curl_easy_cleanup(easy);
  return body;
}

}  // namespace bench_files
