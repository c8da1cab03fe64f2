// The assistant's inference proxy with a scripted model: no language model is reachable
// here, so each chat request is answered from a script file (FORMAT.md, "Chat script"),
// after the checks a real chat-completions back end makes.
//
// Thread-safety: ChatScript and ChatLog may be used from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver::chat {

// Why the body is refused (a 400), or nothing when it is a well-formed request: the
// wrapper {"org_id", "model", "messages", "tools"?}, every assistant tool call answered
// by a later tool message, every tool message answering an earlier call, every tool's
// "parameters" an object schema.
std::optional<std::string> check_wrapper(const nlohmann::json& body);
std::optional<std::string> check_conversation(const nlohmann::json& body);

// An answer ready to be written: a whole body, or a stream of pieces each written as one
// chunk after its stall.
struct Answer {
  struct Piece {
    std::chrono::milliseconds stall{0};
    std::string bytes;
  };

  int status = 200;
  std::string content_type;
  bool is_stream = false;
  std::string body;
  std::vector<Piece> pieces;
};

// The answer of a failure: {"message": ...}.
Answer message_answer(int status, std::string_view message);

class ChatScript {
 public:
  explicit ChatScript(std::filesystem::path file) : file_(std::move(file)) {}

  // The answer to one checked request. The file is read again whenever it has changed,
  // which also starts the run afresh.
  Answer answer(const nlohmann::json& body);

 private:
  void reload_if_changed();

  std::mutex mutex_;
  std::filesystem::path file_;
  std::optional<std::filesystem::file_time_type> loaded_time_;
  std::uintmax_t loaded_size_ = 0;
  std::optional<std::string> load_error_;
  nlohmann::json responses_ = nlohmann::json::array();
  std::vector<bool> used_;
  // Each response made into bytes once per load: a long scripted stream is then served
  // as fast as a prepared body.
  std::vector<std::optional<Answer>> built_;
  std::uint64_t requests_ = 0;
};

// Appends each request body as one line of JSON.
class ChatLog {
 public:
  explicit ChatLog(std::filesystem::path file) : file_(std::move(file)) {}
  void append(std::string_view body);

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
};

}  // namespace devserver::chat
