/*
 * Maps the channels' error kinds to fixed phrases; each view refers to a string literal, so it
 * stays valid for the whole run.
 */
#include <runtime/broadcast.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/oneshot.hpp>

namespace runtime {

std::string_view mpsc::describe(TrySendErrorKind kind) {
  switch (kind) {
    case TrySendErrorKind::Full:
      return "no available capacity";
    case TrySendErrorKind::Closed:
      return "channel closed";
  }
  // Reached when `kind` matches no case above; without it control would run off the end of a
  // non-void function, which is undefined.
  return "channel closed";
}

std::string_view broadcast::describe(TrySendErrorKind kind) {
  switch (kind) {
    case TrySendErrorKind::Closed:
      return "channel closed";
    case TrySendErrorKind::NoActiveReceiver:
      return "no active receiver";
    case TrySendErrorKind::Full:
      return "no available capacity";
  }
  return "channel closed";
}

std::string_view broadcast::describe(SendErrorKind kind) {
  return kind == SendErrorKind::NoActiveReceiver ? "no active receiver" : "channel closed";
}

std::string_view oneshot::describe(RecvError) { return "channel closed"; }

}  // namespace runtime
