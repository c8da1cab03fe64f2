// The scripted HTTP server of tests/peers/scripted_http.py, for the tests of the HTTP
// client and of its users: it serves queued answers one per request and logs what it
// was sent (the script's opening comment lists its commands).
#pragma once

#include <peer_process.hpp>
#include <python_oracle.hpp>

#include <nlohmann/json.hpp>

#include <string>

namespace test_peers {

class ScriptedHttp {
 public:
  ScriptedHttp()
      : peer_("scripted_http.py", {}, python3()),
        base_url_("http://127.0.0.1:" + std::to_string(peer_.read_json_line()["port"].get<int>())) {}

  // "http://127.0.0.1:{port}", without a trailing slash.
  const std::string& base_url() const { return base_url_; }

  // Queues the answers to the next requests.
  void script(nlohmann::json answers) { peer_.request({{"answers", std::move(answers)}}); }
  // The requests received so far.
  nlohmann::json requests() { return peer_.request({{"log", true}})["requests"]; }
  // Any other command of the script, e.g. {"wait_closed": n, "timeout_ms": t}.
  nlohmann::json request(const nlohmann::json& command) { return peer_.request(command); }

  // The base URL of a port that was free a moment ago and that nothing listens on now.
  static std::string closed_base_url() {
    const ScriptedHttp probe;
    return probe.base_url();
  }

 private:
  NodePeer peer_;
  std::string base_url_;
};

}  // namespace test_peers
