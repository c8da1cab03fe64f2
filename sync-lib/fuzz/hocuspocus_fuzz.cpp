// Feeds arbitrary bytes to the readers of the server's collaboration frames: the frame
// head, the routing of sync and awareness payloads, and the sync sub-message reader.
// Whatever reads must stay inside the input, and writing what was read must read back
// to the same values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "sync_lib/hocuspocus.hpp"

namespace {

namespace hocuspocus = sync_lib::hocuspocus;

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_sync_message(std::span<const std::uint8_t> bytes, const std::string& name) {
  const auto message = hocuspocus::read_sync_message(bytes);
  if (!message) return;
  if (!inside(message->content, bytes)) std::abort();
  if (message->step > 0x7f) return;  // we write steps as one byte
  const auto frame = hocuspocus::encode_sync_message(name, static_cast<std::uint8_t>(message->step), message->content);
  const auto header = hocuspocus::decode_header(frame);
  if (!header || header->document_name != name || header->message_type != 0) std::abort();
  const auto again = hocuspocus::read_sync_message(header->payload);
  if (!again || again->step != message->step ||
      !std::equal(again->content.begin(), again->content.end(), message->content.begin(), message->content.end()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_sync_message(input, "fuzz");

  const auto header = hocuspocus::decode_header(input);
  if (!header) return 0;
  const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(header->document_name.data()),
                                           header->document_name.size());
  if (!inside(name, input) || !inside(header->payload, input)) std::abort();
  if (header->payload.size() > input.size() - name.size() - 2) std::abort();

  const auto sync = hocuspocus::sync_document_message(header->payload);
  if (sync.size() != header->payload.size() + 1 || sync[0] != hocuspocus::kSyncDocumentMessage) std::abort();
  const auto awareness = hocuspocus::awareness_document_message(header->payload);
  if (awareness.empty() || awareness.size() > header->payload.size() + 1 ||
      awareness[0] != hocuspocus::kAwarenessDocumentMessage)
    std::abort();
  check_sync_message(header->payload, std::string(header->document_name));

  // The awareness frame that carries the routed presence reads back to it.
  const std::span<const std::uint8_t> presence(awareness.data() + 1, awareness.size() - 1);
  const auto written = hocuspocus::encode_awareness_message(header->document_name, presence);
  const auto reread = hocuspocus::decode_header(written);
  if (!reread || reread->document_name != header->document_name || reread->message_type != 1) std::abort();
  if (hocuspocus::awareness_document_message(reread->payload) != awareness) std::abort();
  return 0;
}
