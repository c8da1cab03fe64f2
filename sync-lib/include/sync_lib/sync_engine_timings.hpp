// The sync engine's waits, apart from the engine so that whoever builds one (the sync
// client's options) can name them.
#pragma once

#include <chrono>

namespace sync_lib {

// The connection loop's waits. The defaults are the product's; tests shorten them. The
// back-off counts in steps of `backoff_step` (1, 2, 4 … 60 steps, 5 at most while the
// server is unreachable), and its log line names the steps as seconds whatever a step
// lasts.
struct SyncEngineTimings {
  // How long the server has to answer the resume.
  std::chrono::nanoseconds first_answer_limit = std::chrono::seconds(10);
  // A receive that waits longer pushes the pending entries (the push cadence).
  std::chrono::nanoseconds receive_window = std::chrono::milliseconds(500);
  std::chrono::nanoseconds backoff_step = std::chrono::seconds(1);
  // How long stop waits for the loop to end once it has been told.
  std::chrono::nanoseconds stop_wait = std::chrono::seconds(5);
};

}  // namespace sync_lib
