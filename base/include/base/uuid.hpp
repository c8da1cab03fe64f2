// Random identifiers for operations, clients and new records.
// Thread-safety: safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// A random (version 4, variant 1) UUID in its 36-character lower-case text form,
// e.g. "1b4e28ba-2fa1-41d2-a883-8f8e1c5e2a01".
std::string new_uuid_v4();

// True for the 8-4-4-4-12 hexadecimal text form (either case).
bool is_uuid_text(std::string_view text);

}  // namespace base
