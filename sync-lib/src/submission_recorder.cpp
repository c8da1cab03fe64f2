/*
 * Keeps a per-thread chain of recorders linked through outer_, where note reaches just the
 * innermost one; they must be destroyed in reverse order of construction.
 */
#include "sync_lib/submission_recorder.hpp"

namespace sync_lib {
namespace {

thread_local SubmissionRecorder* innermost_recorder = nullptr;

}  // namespace

SubmissionRecorder::SubmissionRecorder() : outer_(innermost_recorder) { innermost_recorder = this; }

SubmissionRecorder::~SubmissionRecorder() { innermost_recorder = outer_; }

void SubmissionRecorder::note(const std::string& undo_group_id, const op_schema::Op& op) {
  if (innermost_recorder != nullptr) innermost_recorder->submissions_.push_back({undo_group_id, op});
}

}  // namespace sync_lib
