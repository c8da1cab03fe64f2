// Who submitted what: a recorder set up on a thread hears of every operation that
// LocalStore::submit_op logs on that same thread while the recorder lives, whichever
// builder or controller submitted it. The assistant's tool thread wraps each tool call in
// one, so that the call's changes can be named and taken back later without every tool
// having to report the undo groups its store calls drew.
//
// Thread-safety: a recorder belongs to the thread that made it and hears only that
// thread's submissions; recorders nest (the innermost hears).
#pragma once

#include <string>
#include <vector>

#include "op_schema/records.hpp"

namespace sync_lib {

struct RecordedSubmission {
  std::string undo_group_id;
  op_schema::Op op;
};

class SubmissionRecorder {
 public:
  SubmissionRecorder();
  ~SubmissionRecorder();
  SubmissionRecorder(const SubmissionRecorder&) = delete;
  SubmissionRecorder& operator=(const SubmissionRecorder&) = delete;

  // The operations logged so far, in the order they were logged.
  const std::vector<RecordedSubmission>& submissions() const { return submissions_; }

  // Called by the store after an entry was logged.
  static void note(const std::string& undo_group_id, const op_schema::Op& op);

 private:
  SubmissionRecorder* outer_ = nullptr;
  std::vector<RecordedSubmission> submissions_;
};

}  // namespace sync_lib
