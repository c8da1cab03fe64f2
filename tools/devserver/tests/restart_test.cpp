// The devserver program itself: killed with SIGKILL after acknowledging, it comes back
// with every acknowledged operation, and resumes go on from the same cursors.
#include "sync_peer.hpp"

#include <gmock/gmock.h>
#include <varlo_test/paths.hpp>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace devserver::testing {
namespace {

// The devserver program, built beside this test.
std::string devserver_program() { return varlo_test::executable_dir() + "/devserver"; }

// The devserver executable on `data_dir`, listening on a free port.
class DevserverProcess {
 public:
  DevserverProcess(const fs::path& data_dir, const fs::path& seed) {
    // Standard output goes to a file that outlives our reading: logging shares it.
    const auto output = data_dir.parent_path() / ("devserver-" + std::to_string(++started_) + ".out");
    const std::string program = devserver_program();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::execl(program.c_str(), program.c_str(), "--port", "0", "--data", data_dir.c_str(), "--seed",
              seed.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(output);
      for (std::string line; std::getline(file, line);) {
        if (line.starts_with("listening on 127.0.0.1:")) port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
      }
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~DevserverProcess() { kill(SIGTERM); }

  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  static inline int started_ = 0;
};

class RestartTest : public ::testing::Test {
 protected:
  // The token comes from the program's token command, whose output is the token alone.
  std::string url(const DevserverProcess& server, const std::string& user_id) {
    const std::string command = devserver_program() + " token --user " + user_id + " --ttl 600 --data " +
                                (dir_.path() / "data").string();
    std::string token;
    FILE* pipe = ::popen(command.c_str(), "r");
    char chunk[512];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe)) token += chunk;
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0);
    EXPECT_TRUE(token.ends_with("\n")) << token;
    if (!token.empty()) token.pop_back();
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
    return "ws://127.0.0.1:" + std::to_string(server.port()) + "/sync?token=" + token + "&v=0.1.0";
  }
  void open(const std::string& conn, const std::string& url) {
    EXPECT_EQ(clients_.call({{"cmd", "open"}, {"conn", conn}, {"url", url}}).value("ok", false), true) << conn;
  }
  void send(const std::string& conn, Json message) {
    EXPECT_EQ(clients_.call({{"cmd", "send"}, {"conn", conn}, {"message", std::move(message)}}).value("ok", false), true);
  }
  std::vector<Json> recv_n(const std::string& conn, std::size_t count) {
    auto answer = clients_.call({{"cmd", "recv_n"}, {"conn", conn}, {"count", count}, {"timeout_ms", 20000}});
    auto messages = answer.value("messages", std::vector<Json>{});
    EXPECT_EQ(messages.size(), count) << conn << ": " << answer.dump().substr(0, 2000);
    return messages;
  }

  TempDir dir_;
  NodeClients clients_;
};

TEST_F(RestartTest, AcknowledgedOperationsSurviveSigkill) {
  const auto seed = write_seed(dir_.path());
  const auto data = dir_.path() / "data";
  std::vector<std::string> op_ids;
  std::vector<Json> entries;
  {
    DevserverProcess server(data, seed);
    ASSERT_GT(server.port(), 0);
    open("alice", url(server, kAlice));
    send("alice", resume({{kOrgA, 0}}));
    recv_n("alice", 1);
    for (int i = 1; i <= 6; ++i) {
      op_ids.push_back("kept-" + std::to_string(i));
      entries.push_back(entry(op_ids.back(), create_doc(uuid(), kOrgA)));
    }
    send("alice", push(entries));
    auto acks = recv_n("alice", 6);
    ASSERT_EQ(acks.size(), 6u);
    EXPECT_EQ(cursor_of(acks.back()), "6");
    server.kill(SIGKILL);
    clients_.call({{"cmd", "terminate"}, {"conn", "alice"}});
  }

  DevserverProcess server(data, seed);
  ASSERT_GT(server.port(), 0);
  // A client that had seen cursor 4 gets 5 and 6.
  open("bob", url(server, kBob));
  send("bob", resume({{kOrgA, 4}}));
  auto replay = recv_n("bob", 2);
  ASSERT_EQ(replay.size(), 2u);
  EXPECT_EQ(replay[0]["op_broadcast"]["op"]["op_id"], "kept-5");
  EXPECT_EQ(cursor_of(replay[1]), "6");
  // A re-sent operation keeps its cursor; a new one continues after the last.
  open("alice", url(server, kAlice));
  send("alice", resume({{kOrgA, 6}}));
  recv_n("alice", 1);
  send("alice", push({entries[2], entry("after-restart", create_doc(uuid(), kOrgA))}));
  auto acks = recv_n("alice", 2);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(cursor_of(acks[0]), "3");
  EXPECT_EQ(cursor_of(acks[1]), "7");
  server.kill(SIGKILL);
  for (const auto* conn : {"alice", "bob"}) clients_.call({{"cmd", "terminate"}, {"conn", conn}});

  // A state file from before records were kept gets them from its log when it opens.
  const auto drop = "sqlite3 '" + (data / "state.sqlite3").string() + "' 'DROP TABLE records'";
  ASSERT_EQ(std::system(drop.c_str()), 0);
  DevserverProcess reopened(data, seed);
  ASSERT_GT(reopened.port(), 0);
  open("bob-fresh", url(reopened, kBob));
  send("bob-fresh", resume());
  auto snapshot = recv_n("bob-fresh", 1);
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0]["snapshot"]["documents"].size(), 7u) << snapshot[0].dump().substr(0, 1000);
}

}  // namespace
}  // namespace devserver::testing
