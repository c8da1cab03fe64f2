// WebSocket transport: 1 KiB binary messages to a local node `ws` echo peer.
// Baseline in the same run: a plain synchronous Beast WebSocket client on the same peer,
// without queues or tasks. Round trips (100 per iteration) give the latency (one over
// items per second), pipelined batches of 1000 the throughput (items per second).
#include "sync_stack_local/websocket_transport.hpp"

#include <runtime/runtime.hpp>

#include <benchmark/benchmark.h>
#include <varlo_test/paths.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using sync_stack_local::TransportMessage;
using sync_stack_local::WebSocketTransport;

// Measures how fast messages travel to a child process and back, through the task-based transport
// and, for 1 KiB messages, through a blocking client as well. Each benchmark opens its own
// connection to one shared peer before its timed loop and counts echoed messages as items. Round
// trips keep a single message under way; the pipelined runs send a whole batch before they read
// the first echo.
constexpr int kBatch = 1000;
const std::string kPayload(1024, 'p');
// Larger than one TCP segment, as a push of many operations is.
const std::string kLargePayload(256 * 1024, 'p');

// The echo peer of the transport tests, started once for the whole run.
class Peer {
 public:
  Peer() {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      const std::string script = varlo_test::peers_dir() + "/ws_transport_peer.mjs";
      execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      // Reached only if node could not be started. _exit leaves without running the exit handlers
      // and static destructors copied from the parent.
      _exit(127);
    }
    close(to_child[0]);
    // The parent must give up its copy of the write end: if the child dies before it prints, fgets
    // then sees the end of the stream and the constructor aborts instead of waiting for ever.
    close(from_child[1]);
    stdin_fd_ = to_child[1];
    FILE* out = fdopen(from_child[0], "r");
    char line[512] = {};
    if (fgets(line, sizeof line, out) == nullptr) std::abort();
    fclose(out);
    const std::string ports = line;
    const auto at = ports.find("\"echo\":");
    // The search text is 7 characters long, so at + 7 is where the number starts: in {"echo":4321}
    // the text is found at 1 and the digits begin at 8. atoi stops at the first character that is
    // not a digit.
    port_ = std::atoi(ports.c_str() + at + 7);
  }
  ~Peer() {
    close(stdin_fd_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

Peer& peer() {
  static Peer instance;
  return instance;
}

std::string url() { return "ws://127.0.0.1:" + std::to_string(peer().port()) + "/"; }

// The suspended task holds transport and payload by reference, so both must outlive it; the
// callers wait in block_on, and the payloads are globals. Each message is a fresh copy because
// send takes it over. A failed or empty recv aborts the process.
runtime::Task<void> round_trips(WebSocketTransport& transport, int count, const std::string& payload) {
  for (int i = 0; i < count; ++i) {
    auto message = TransportMessage::binary({payload.begin(), payload.end()});
    (void)co_await transport.send(std::move(message));
    auto echo = co_await transport.recv();
    if (!echo || !*echo) std::abort();
  }
}

runtime::Task<void> pipelined(WebSocketTransport& transport) {
  for (int i = 0; i < kBatch; ++i) {
    auto message = TransportMessage::binary({kPayload.begin(), kPayload.end()});
    (void)co_await transport.send(std::move(message));
  }
  // Reading starts when the last send has returned, so up to 1,000 KiB of echoes may be waiting on
  // the way back.
  for (int i = 0; i < kBatch; ++i) {
    auto echo = co_await transport.recv();
    if (!echo || !*echo) std::abort();
  }
}

void BM_Transport_round_trip(benchmark::State& state) {
  runtime::Runtime rt({.worker_threads = 2});
  WebSocketTransport transport;
  if (!rt.block_on(transport.connect(url()))) std::abort();
  // Many round trips per block_on, so that the hand-over between the benchmark's thread
  // and the runtime is not counted; time per item is the latency.
  constexpr int kPerRun = 100;
  for (auto _ : state) rt.block_on(round_trips(transport, kPerRun, kPayload));
  rt.block_on(transport.close());
  state.SetItemsProcessed(state.iterations() * kPerRun);
}

void BM_Transport_round_trip_256k(benchmark::State& state) {
  runtime::Runtime rt({.worker_threads = 2});
  WebSocketTransport transport;
  if (!rt.block_on(transport.connect(url()))) std::abort();
  // Fewer per run than with 1 KiB, as ten of these already move 2.5 MiB in each direction.
  constexpr int kPerRun = 10;
  for (auto _ : state) rt.block_on(round_trips(transport, kPerRun, kLargePayload));
  rt.block_on(transport.close());
  state.SetItemsProcessed(state.iterations() * kPerRun);
}

void BM_Transport_pipelined(benchmark::State& state) {
  runtime::Runtime rt({.worker_threads = 2});
  WebSocketTransport transport;
  if (!rt.block_on(transport.connect(url()))) std::abort();
  for (auto _ : state) rt.block_on(pipelined(transport));
  rt.block_on(transport.close());
  state.SetItemsProcessed(state.iterations() * kBatch);
}

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

// context is declared before ws because members are built in that order and the stream needs it.
// The Beast and Asio calls are the forms without an error_code, which throw on failure.
struct PlainClient {
  PlainClient() : ws(context) {
    tcp::resolver resolver(context);
    boost::asio::connect(beast::get_lowest_layer(ws), resolver.resolve("127.0.0.1", std::to_string(peer().port())));
    ws.handshake("127.0.0.1", "/");
    ws.binary(true);
  }
  boost::asio::io_context context;
  beast::websocket::stream<tcp::socket> ws;
};

void BM_PlainBeast_round_trip(benchmark::State& state) {
  PlainClient client;
  beast::flat_buffer buffer;
  constexpr int kPerRun = 100;
  for (auto _ : state) {
    for (int i = 0; i < kPerRun; ++i) {
      client.ws.write(boost::asio::buffer(kPayload));
      // read appends to the buffer, so the last echo is dropped first; the memory stays allocated
      // for the next one.
      buffer.clear();
      client.ws.read(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPerRun);
}

void BM_PlainBeast_pipelined(benchmark::State& state) {
  PlainClient client;
  beast::flat_buffer buffer;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) client.ws.write(boost::asio::buffer(kPayload));
    for (int i = 0; i < kBatch; ++i) {
      buffer.clear();
      client.ws.read(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

// The time shown is for one iteration, not one message: 5 ms in a row with 100 round trips means
// 50 µs for each.
BENCHMARK(BM_PlainBeast_round_trip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transport_round_trip)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transport_round_trip_256k)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBeast_pipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transport_pipelined)->UseRealTime()->Unit(benchmark::kMillisecond);
