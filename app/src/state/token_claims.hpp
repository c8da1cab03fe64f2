// The claims of an access token, read without checking its signature: that is the server's business, and nothing
// here trusts a claim beyond naming the local user or timing a refresh.
#pragma once

#include <optional>
#include <string_view>

#include <base/json_reader.hpp>

namespace app::state::auth_manager {

// The JSON object that the payload of header.payload.signature holds as unpadded base64url: the part between the
// first two dots (anything past the second dot, further dots too, is the signature). None for anything else.
std::optional<base::json::Document> token_claims(std::string_view access_token);

}  // namespace app::state::auth_manager
