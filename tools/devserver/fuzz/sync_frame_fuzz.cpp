// Feeds arbitrary bytes to the sync socket's frame reader, and every entry of a push to the
// checks that run before the server looks anything up. An entry the checks let through must
// hold what they promise (an operation, the signed-in user or its own client as its user,
// no id with a zero byte, no empty own id, bounded texts and size), and logged under the
// signed-in user it must encode to bytes that decode to the same entry. Routing the
// operation must not fail, whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "op_checks.hpp"
#include "op_routing.hpp"

#include <op_schema/codec.hpp>
#include <op_schema/op_texts.hpp>

namespace {

constexpr std::string_view kUser = "a0000000-0000-4000-8000-000000000001";

bool is_bounded(std::string_view field) {
  return field != "value_json" && field != "config_json" && field != "thumbnail_url" && field != "thumbnail_dark_url";
}

void check_accepted(const op_schema::LogEntry& entry) {
  using namespace devserver;
  if (entry.op_id.empty() || !entry.op || !entry.op->op) std::abort();
  if (!entry.user_id.empty() && entry.user_id != kUser && entry.user_id != entry.client_id) std::abort();
  if (entry.encoded_len() > op_checks::kMaxEntryBytes) std::abort();
  for (const auto* text : {&entry.op_id, &entry.client_id, &entry.undo_group_id, &entry.user_id}) {
    if (!op_schema::is_key_safe_id(*text) || op_checks::char_count(*text) > op_checks::kMaxTextChars) std::abort();
  }
  const auto& op = *entry.op->op;
  op_schema::for_each_text(op, [](std::string_view field, const std::string& text) {
    if (op_schema::names_an_id(field) && !op_schema::is_key_safe_id(text)) std::abort();
    if (field == "id" && text.empty()) std::abort();
    if (is_bounded(field) && op_checks::char_count(text) > op_checks::kMaxTextChars) std::abort();
  });

  const auto logged = op_checks::as_logged(entry, kUser);
  if (logged.user_id != kUser) std::abort();
  const auto bytes = logged.encode();
  auto again = op_schema::LogEntry::decode(bytes);
  if (!again || *again != logged) std::abort();
}

void route(const op_schema::op::Variant& op) {
  using namespace devserver;
  const auto found = route_of(op);
  if (found.by != Route::By::Unroutable && found.key.empty()) std::abort();
  for (const auto& created : created_entities(op)) {
    if (created.id.empty()) std::abort();
  }
  (void)references_of(op);
  (void)is_personal(op);
  (void)is_workspace_op(op);
  if (kind_name(op).empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto message = devserver::op_checks::read_frame(std::span<const std::uint8_t>(data, size));
  if (!message || !message->message) return 0;
  const auto* push = std::get_if<op_schema::PushOps>(&*message->message);
  if (push == nullptr) return 0;
  for (const auto& entry : push->ops) {
    if (entry.op && entry.op->op) route(*entry.op->op);
    const auto refused = devserver::op_checks::check_entry(entry, kUser);
    if (!refused) {
      check_accepted(entry);
    } else if (refused->detail.empty() || (refused->reason != devserver::op_checks::kInvalidOp &&
                                          refused->reason != devserver::op_checks::kPermissionDenied)) {
      std::abort();
    }
  }
  return 0;
}
