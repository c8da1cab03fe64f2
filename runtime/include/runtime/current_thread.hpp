// Whether the calling thread is one of a runtime's own: for code that blocks its thread
// until a task of the runtime ends, which must not run where no other thread could run
// that task.
// Thread-safety: answers for the calling thread; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>

namespace runtime {

// On one of a runtime's own threads (a worker, or the thread inside block_on of a
// single-threaded runtime): that runtime's number of worker threads, 0 for a
// single-threaded one. None on every other thread, one that only entered a runtime
// (Handle::enter) included.
std::optional<std::size_t> own_runtime_workers();

}  // namespace runtime
